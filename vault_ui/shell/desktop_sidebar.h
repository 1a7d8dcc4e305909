#pragma once

// The fixed left column of the window in the tablet and desktop layouts: the vault switcher,
// the navigation entries under Vault, Tools, Security and Categories with live counts from the
// vault service, and a footer with Settings and Lock.

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app_core/models/item_kind.h"
#include "design_system/icons/velto_icons.h"
#include "vault_ui/shell/sidebar_selection.h"

class QVBoxLayout;
class VeltoLabel;

namespace tessaro {

class AppLocalizations;
class VaultService;
class VaultSwitcher;

inline constexpr int kDesktopSidebarWidth = 188;

// What the entries are computed from: counts of the vault service and the router's location.
struct SidebarFacts {
    int total = 0;
    int favoriteCount = 0;
    int pwnedCount = 0;
    int weakCount = 0;
    int reusedCount = 0;
    int noTwoFactorCount = 0;
    int expiringCount = 0;
    int expiredCount = 0;
    int passkeyCount = 0;
    int aiReadableCount = 0;
    int archivedCount = 0;
    int trashCount = 0;
    QMap<ItemKind, int> kindCounts;
    int deletedVaults = 0;
    int dueReminders = 0;
    bool aiEntrySeen = false;
    QString location;
    SidebarSelection selection;

    // The counts of the service's current list.
    static SidebarFacts countsOf(const VaultService& service);
};

struct SidebarEntryModel {
    QString key;  // stable across refreshes: "group:vault", "all", "category:login", ...
    bool isGroupLabel = false;
    VeltoIcons icon = VeltoIcons::all;
    QString label;
    std::optional<int> count;  // drawn only above 0
    bool selected = false;
    bool alert = false;
    bool dot = false;
    std::optional<SidebarSelection> selects;  // a vault entry: go "/" and select this
    std::optional<QString> goesTo;            // a tool entry: go to this path
};

// The entries in their order, shown ones only.
QList<SidebarEntryModel> sidebarEntries(const SidebarFacts& facts, const AppLocalizations& l10n);

class SidebarEntryRow;

class DesktopSidebar : public QWidget {
    Q_OBJECT
public:
    explicit DesktopSidebar(QWidget* parent = nullptr);

    // The rows shown now, in order (for tests and the screens program).
    QList<QWidget*> rows() const;
    QWidget* rowFor(const QString& key) const;
    VaultSwitcher* switcher() const { return _switcher; }

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent* event) override;

private:
    void scheduleRefresh();
    void refresh();
    void activate(const SidebarEntryModel& entry);
    QCoro::Task<void> lockVault();

    VaultSwitcher* _switcher;
    QWidget* _list;
    QVBoxLayout* _listLayout;
    QWidget* _footer;
    QWidget* _settingsButton;
    QWidget* _lockButton;
    QHash<QString, QWidget*> _rows;
    QList<QString> _order;
    bool _refreshPending = false;
    bool _subscribed = false;
};

}  // namespace tessaro
