#pragma once

// The header of the desktop sidebar: the product logo, the active vault's name and its sync
// state; a click opens the vault menu (switch, create, rename, delete). Also the one procedure
// that makes a vault the active one.

#include <QPointer>
#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app_core/state/state.h"
#include "design_system/controls/velto_pressable.h"

class SyncStatusBadge;
class VeltoLabel;
class VeltoOverlay;

namespace tessaro {

// Makes `vaultId` the active vault: in the core, in the preferences, in the item list (which
// reloads), with the sidebar back on All Items and every vault-dependent value read again. A
// failure of the first three steps reaches the caller; the later steps then do not run.
QCoro::Task<void> activateVault(state::ProviderContainer& container, QString vaultId);

enum class VaultActionKind { switchTo, create, rename, deleteVault };

struct VaultAction {
    VaultActionKind kind = VaultActionKind::switchTo;
    QString vaultId;
    QString vaultName;
    bool operator==(const VaultAction&) const = default;
};

// "1 item" / "N items".
QString itemCountPhrase(int count);

class VaultSwitcher : public VeltoPressable {
    Q_OBJECT
public:
    explicit VaultSwitcher(QWidget* parent = nullptr);

    bool isInteractive() const override { return true; }
    QString shownName() const;
    SyncStatusBadge* syncBadge() const { return _badge; }

    // The menu and its operations; each completes when the chosen operation has finished.
    QCoro::Task<void> openMenu();
    QCoro::Task<void> switchTo(QString vaultId);
    QCoro::Task<void> createVault();
    QCoro::Task<void> renameCurrent();
    QCoro::Task<void> deleteCurrent();

    // The two dialogs; the trimmed name, or none when cancelled.
    static VeltoOverlay* openCreateDialog(QWidget* context);
    static VeltoOverlay* openRenameDialog(QWidget* context, const QString& currentName);

protected:
    void onTap() override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent*) override;

private:
    void refresh();

    VeltoLabel* _name;
    SyncStatusBadge* _badge;
    bool _subscribed = false;
};

}  // namespace tessaro
