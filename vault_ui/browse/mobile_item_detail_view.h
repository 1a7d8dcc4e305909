#pragma once

// An item opened in the phone layout: a bar of round buttons (back, favourite, edit, more) over
// the item's icon, title and badges, its security hint, its sections (a project's stages, notes,
// fields, the reminder, attachments, times), and a More sheet with every action on the item:
// history, duplicate, share, AI access, move to another vault, the security-check exclusion,
// archive, trash, restore and permanent deletion. Leaving actions (trash, restore, archive,
// permanent deletion, a move out of the list) clear the selection and go back; their toasts are
// shown on the window so they stay on the page below.

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app_core/models/vault_item.h"
#include "app_core/state/state.h"
#include "vault_ui/shell/adaptive_menu.h"

class QScrollArea;

namespace tessaro::ui {

class AppLocalizations;
class ItemFieldsView;
class ProjectDetailSection;

// The More sheet's entries for the item, by key ("history", "duplicate", ...), in order, with
// their labels and icons; `vaultCount` is the vault list as loaded.
QList<AdaptiveMenuItem<QString>> mobileItemMoreItems(const AppLocalizations& l10n,
                                                     const VaultItem& item, int vaultCount,
                                                     bool hasWatchtowerAlert);

class MobileItemDetailView : public QWidget {
    Q_OBJECT
public:
    MobileItemDetailView(state::ProviderContainer& ref, VaultItem item, QWidget* parent = nullptr);

    // Shows a newer state of the item in place.
    void setItem(const VaultItem& item);
    const VaultItem& item() const { return _item; }
    ItemFieldsView* fieldsView() const { return _fields; }
    QScrollArea* scrollArea() const { return _scroll; }
    QList<AdaptiveMenuItem<QString>> moreItems() const;
    // Opens the More sheet and runs the chosen action.
    QCoro::Task<void> showMoreMenu();
    // Runs one action of the More sheet (none: nothing).
    QCoro::Task<void> onMoreAction(std::optional<QString> key);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void buildTopBar();
    void refreshTopBar();
    void rebuildBody();
    void edit();
    void close();

    state::ProviderContainer& _ref;
    VaultItem _item;
    QWidget* _favorite = nullptr;
    QWidget* _edit = nullptr;
    QWidget* _more = nullptr;
    QScrollArea* _scroll = nullptr;
    ItemFieldsView* _fields = nullptr;
    // A project's stages, kept across rebuilds (it caches what the core resolved).
    QPointer<ProjectDetailSection> _project;
};

}  // namespace tessaro::ui
