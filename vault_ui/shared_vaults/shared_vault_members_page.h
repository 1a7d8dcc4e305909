#pragma once

// One shared vault's page ("/settings/shared-vaults/:id"): its id, its members with their roles
// and fingerprints, adding a member, and taking a member's access away: stop sharing (they leave
// the member list and get nothing new) or revoke completely (the vault's key is replaced and its
// content sealed again for the remaining members), each after its confirmation and the user's
// own user ID and master password. Whether the user may do either is the core's decision.

#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include "app_core/models/service_records.h"
#include "app_core/state/state.h"

class QVBoxLayout;
class VeltoOverlay;

namespace tessaro::ui {

enum class RevokeKind { stopSharing, revokeCompletely };

// The confirmation of one kind of revocation for `accountId` (tests drive it).
VeltoOverlay* openRevokeConfirmation(QWidget* context, RevokeKind kind, const QString& accountId);
// The dialog that takes the user's own user ID and master password (a map of both on "Revoke").
VeltoOverlay* openRevokeCredentials(QWidget* context);

class SharedVaultMembersPage : public QWidget {
    Q_OBJECT
public:
    SharedVaultMembersPage(state::ProviderContainer& ref, QString vaultId,
                           QWidget* parent = nullptr);

    const QString& vaultId() const { return _vaultId; }
    QCoro::Task<void> addMember();
    // The More button of a member row: the menu, then the chosen revocation.
    QCoro::Task<void> revokeMenu(SharedMember member, QWidget* anchor);
    QCoro::Task<void> revoke(SharedMember member, RevokeKind kind);
    void retry();

protected:
    void changeEvent(QEvent* event) override;

private:
    void build();
    void rebuild();
    QWidget* membersCard(const QList<SharedMember>& members);
    QWidget* errorCard(const std::exception_ptr& error);

    state::ProviderContainer& _ref;
    QString _vaultId;
    QWidget* _frame = nullptr;
    QVBoxLayout* _section = nullptr;
    QWidget* _shown = nullptr;
};

}  // namespace tessaro::ui
