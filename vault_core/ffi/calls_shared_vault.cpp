// The shared_vault module: sharing identities, pins, shared vaults and their
// members. Constant arguments App always sends (profileExtra absent,
// verified true, the empty account id of getSelfIdentity) are read and
// not otherwise used.

#include "vault_core/ffi/calls.h"
#include "vault_core/ffi/wire_types.h"
#include "vault_core/sharing/shared_content.h"
#include "vault_core/sharing/shared_vaults.h"

namespace ffi {
namespace {

using core::sharing::SharedVaults;

// Serves the bridge's calls about shared vaults, their members and the sharing identities by
// passing them to the core's SharedVaults. Listing and creating do one thing more: the vaults they
// return are first given to SharedContent, so that each has its local vault before the App hears
// of it. The master password is an argument of the calls that need it and is not kept here. No
// call leaves state in this class.
class SharedVaultCalls {
public:
    explicit SharedVaultCalls(const CoreParts& core) : _core(core) {}

    // The core's shared vaults, kept where the active vault syncs to.
    SharedVaults& sharing() { return _core.sharedVaults; }
    // A second part of the core, apart from sharing(): that one answers for vaults and members,
    // this one for the local vaults that hold the shared items.
    core::sharing::SharedContent& sharedContent() { return _core.sharedContent; }

    // A vault this account was added to becomes a vault of its own here, whose items the App
    // lists and edits.
    std::vector<SharedVaultSummary> listMySharedVaults() {
        auto vaults = sharing().listMySharedVaults();
        // Runs before the reply, so the App can open a vault from the list at once. If it throws,
        // the caller gets the error and no list.
        sharedContent().ensureLocalVaults(vaults);
        return vaults;
    }

    std::vector<MemberInfo> listSharedMembers(const std::string& vaultId) {
        return sharing().listSharedMembers(vaultId);
    }

    SharedVaultSummary createSharedVault(const std::string& userId,
                                         const std::string& masterPassword,
                                         const std::string& name) {
        auto vault = sharing().createSharedVault(userId, masterPassword, name);
        // A list of one, holding a copy, so vault is still whole for the return. Without this step
        // the new vault would have to wait for the next listMySharedVaults to be set up here.
        sharedContent().ensureLocalVaults({vault});
        return vault;
    }

    // The unnamed last parameter has to stay in the signature, because typed works from it and the
    // App still sends that argument.
    IdentityInfo enableSharing(const std::string& userId, const std::string& masterPassword,
                               const std::optional<std::string>& displayName,
                               const std::optional<std::string>& /*profileExtra*/) {
        return sharing().enableSharing(userId, masterPassword, displayName);
    }

    // The two public keys are both plain strings, X25519 (key agreement) before Ed25519
    // (signatures). A swap would compile, so keep the order here and in the call below.
    MemberInfo addSharedMember(const std::string& userId, const std::string& masterPassword,
                               const std::string& vaultId, const std::string& memberAccountId,
                               const std::string& memberX25519PublicKey,
                               const std::string& memberEd25519PublicKey, const std::string& role,
                               bool /*verified*/) {
        return sharing().addSharedMember(userId, masterPassword, vaultId, memberAccountId,
                                         memberX25519PublicKey, memberEd25519PublicKey, role);
    }

    // The caller decides with rotateKey whether the removal also asks for a new key; no default is
    // put in here.
    void removeSharedMember(const std::string& userId, const std::string& masterPassword,
                            const std::string& vaultId, const std::string& memberAccountId,
                            bool rotateKey) {
        sharing().removeSharedMember(userId, masterPassword, vaultId, memberAccountId, rotateKey);
    }

    // Asks for another account's identity by its id and returns it by value, so a failure can't
    // come back as an empty result as it can from getSelfIdentity.
    IdentityInfo fetchRemoteIdentity(const std::string& accountId) {
        return sharing().fetchRemoteIdentity(accountId);
    }

    // The answer is always this device's identity, whatever the argument.
    std::optional<IdentityInfo> getSelfIdentity(const std::string& /*accountId*/) {
        // Empty when the core has no identity to give, which the caller must be ready for.
        return sharing().getSelfIdentity();
    }

    void publishSelfIdentity(const std::string& masterPassword) {
        sharing().publishSelfIdentity(masterPassword);
    }

    // Returns the identity that results, while publishSelfIdentity returns nothing; a caller that
    // shows the identity can take it from this reply.
    IdentityInfo rotateSelfIdentity(const std::string& masterPassword) {
        return sharing().rotateSelfIdentity(masterPassword);
    }

    void clearIdentityPin(const std::string& accountId) { sharing().clearIdentityPin(accountId); }

private:
    // A copy of CoreParts, so the argument of the constructor may end before this object. The
    // parts it refers to may not.
    const CoreParts _core;
};

}  // namespace

void registerSharedVaultCalls(Registry& r, const CoreParts& core) {
    // One instance serves the whole module; its methods share no changing members of their own.
    const auto calls = std::make_shared<SharedVaultCalls>(core);
    r.add(fn::shared_vault::listMySharedVaults,
          typed(calls, &SharedVaultCalls::listMySharedVaults));
    r.add(fn::shared_vault::listSharedMembers, typed(calls, &SharedVaultCalls::listSharedMembers));
    r.add(fn::shared_vault::createSharedVault, typed(calls, &SharedVaultCalls::createSharedVault));
    r.add(fn::shared_vault::enableSharing, typed(calls, &SharedVaultCalls::enableSharing));
    r.add(fn::shared_vault::addSharedMember, typed(calls, &SharedVaultCalls::addSharedMember));
    r.add(fn::shared_vault::removeSharedMember,
          typed(calls, &SharedVaultCalls::removeSharedMember));
    r.add(fn::shared_vault::fetchRemoteIdentity,
          typed(calls, &SharedVaultCalls::fetchRemoteIdentity));
    r.add(fn::shared_vault::getSelfIdentity, typed(calls, &SharedVaultCalls::getSelfIdentity));
    r.add(fn::shared_vault::publishSelfIdentity,
          typed(calls, &SharedVaultCalls::publishSelfIdentity));
    r.add(fn::shared_vault::rotateSelfIdentity,
          typed(calls, &SharedVaultCalls::rotateSelfIdentity));
    r.add(fn::shared_vault::clearIdentityPin, typed(calls, &SharedVaultCalls::clearIdentityPin));
}

}  // namespace ffi
