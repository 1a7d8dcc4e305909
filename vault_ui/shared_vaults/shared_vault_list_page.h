#pragma once

// The shared vaults sub-page ("/settings/shared-vaults"): what sharing does, the shared vaults
// this account belongs to (each opens its members page), turning sharing on with the first
// vault, further vaults, and in an advanced section the rotation of this account's identity.

#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include "app_core/models/service_records.h"
#include "app_core/state/state.h"

class QVBoxLayout;

namespace tessaro::ui {

class AppLocalizations;

// "Owner · 3 members · v2" / "所有者 · 3 位成员 · v2".
QString sharedVaultSubtitle(const AppLocalizations& l10n, const SharedVaultSummary& vault);

class SharedVaultListPage : public QWidget {
    Q_OBJECT
public:
    SharedVaultListPage(state::ProviderContainer& ref, QWidget* parent = nullptr);

    // "Turn on & create": sharing first when this account has no identity, then the vault.
    QCoro::Task<void> enableAndCreate();
    QCoro::Task<void> createOnly();
    QCoro::Task<void> rotate();
    // The identity published again (the result cards of turning sharing on and of a rotation
    // send the user here once sync is set up).
    QCoro::Task<void> publishAgain();
    void openVault(const QString& id);
    void retry();

protected:
    void changeEvent(QEvent* event) override;

private:
    void build();
    void rebuild();
    QWidget* vaultList(const QList<SharedVaultSummary>& vaults);
    QWidget* emptyCard();
    QWidget* errorCard(const std::exception_ptr& error);

    state::ProviderContainer& _ref;
    QWidget* _frame = nullptr;
    QVBoxLayout* _section = nullptr;
    QWidget* _shown = nullptr;
};

}  // namespace tessaro::ui
