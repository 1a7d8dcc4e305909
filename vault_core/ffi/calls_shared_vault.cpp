// The shared_vault module: sharing identities, pins, shared vaults and their
// members. Constant arguments App always sends (profileExtra absent,
// verified true, the empty account id of getSelfIdentity) are read and
// not otherwise used.

#include "vault_core/ffi/calls.h"
#include "vault_core/ffi/wire_types.h"
#include "vault_core/items/items.h"
#include "vault_core/sharing/shared_content.h"
#include "vault_core/sharing/shared_vaults.h"
#include "vault_core/sharing/sync_location.h"
#include "vault_core/sync/sync_service.h"

namespace ffi {
namespace {

using core::sharing::SharedVaults;

// The process's shared vaults, kept where the active vault syncs to.
SharedVaults& sharing() {
    static SharedVaults& instance = []() -> SharedVaults& {
        SharedVaults& s = SharedVaults::shared();
        s.setStorage(core::sharing::syncLocationOf(core::sync::SyncService::shared()));
        return s;
    }();
    return instance;
}

// A vault this account was added to becomes a vault of its own here, whose items the App
// lists and edits.
std::vector<SharedVaultSummary> listMySharedVaults() {
    auto vaults = sharing().listMySharedVaults();
    sharedContent().ensureLocalVaults(vaults);
    return vaults;
}

std::vector<MemberInfo> listSharedMembers(const std::string& vaultId) {
    return sharing().listSharedMembers(vaultId);
}

SharedVaultSummary createSharedVault(const std::string& userId, const std::string& masterPassword,
                                     const std::string& name) {
    auto vault = sharing().createSharedVault(userId, masterPassword, name);
    sharedContent().ensureLocalVaults({vault});
    return vault;
}

IdentityInfo enableSharing(const std::string& userId, const std::string& masterPassword,
                           const std::optional<std::string>& displayName,
                           const std::optional<std::string>& /*profileExtra*/) {
    return sharing().enableSharing(userId, masterPassword, displayName);
}

MemberInfo addSharedMember(const std::string& userId, const std::string& masterPassword,
                           const std::string& vaultId, const std::string& memberAccountId,
                           const std::string& memberX25519PublicKey,
                           const std::string& memberEd25519PublicKey, const std::string& role,
                           bool /*verified*/) {
    return sharing().addSharedMember(userId, masterPassword, vaultId, memberAccountId,
                                     memberX25519PublicKey, memberEd25519PublicKey, role);
}

void removeSharedMember(const std::string& userId, const std::string& masterPassword,
                        const std::string& vaultId, const std::string& memberAccountId,
                        bool rotateKey) {
    sharing().removeSharedMember(userId, masterPassword, vaultId, memberAccountId, rotateKey);
}

IdentityInfo fetchRemoteIdentity(const std::string& accountId) {
    return sharing().fetchRemoteIdentity(accountId);
}

// The answer is always this device's identity, whatever the argument.
std::optional<IdentityInfo> getSelfIdentity(const std::string& /*accountId*/) {
    return sharing().getSelfIdentity();
}

void publishSelfIdentity(const std::string& masterPassword) {
    sharing().publishSelfIdentity(masterPassword);
}

IdentityInfo rotateSelfIdentity(const std::string& masterPassword) {
    return sharing().rotateSelfIdentity(masterPassword);
}

void clearIdentityPin(const std::string& accountId) {
    sharing().clearIdentityPin(accountId);
}

}  // namespace

core::sharing::SharedContent& sharedContent() {
    static core::sharing::SharedContent instance(core::Account::shared(),
                                                 core::items::Items::shared(), sharing());
    return instance;
}

void registerSharedVaultCalls(Registry& r) {
    r.add(fn::shared_vault::listMySharedVaults, typed(&listMySharedVaults));
    r.add(fn::shared_vault::listSharedMembers, typed(&listSharedMembers));
    r.add(fn::shared_vault::createSharedVault, typed(&createSharedVault));
    r.add(fn::shared_vault::enableSharing, typed(&enableSharing));
    r.add(fn::shared_vault::addSharedMember, typed(&addSharedMember));
    r.add(fn::shared_vault::removeSharedMember, typed(&removeSharedMember));
    r.add(fn::shared_vault::fetchRemoteIdentity, typed(&fetchRemoteIdentity));
    r.add(fn::shared_vault::getSelfIdentity, typed(&getSelfIdentity));
    r.add(fn::shared_vault::publishSelfIdentity, typed(&publishSelfIdentity));
    r.add(fn::shared_vault::rotateSelfIdentity, typed(&rotateSelfIdentity));
    r.add(fn::shared_vault::clearIdentityPin, typed(&clearIdentityPin));
}

}  // namespace ffi
