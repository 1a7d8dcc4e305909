// The vault module's account calls: the account, the lock, the master
// password and its recovery, and facts about the open vault.

#include "vault_core/account/account.h"
#include "vault_core/ffi/calls.h"
#include "vault_core/ffi/wire_types.h"

namespace ffi {
namespace {

using core::Account;
using core::CoreError;
using OptionalText = std::optional<std::string>;

class AccountCalls {
public:
    explicit AccountCalls(Account& account) : _account(account) {}

    Account& account() { return _account; }

    // The trailing vault selector of the account calls: the key hierarchy is the
    // account's, so a named vault only has to exist.
    void requireVault(const OptionalText& vaultId) {
        if (vaultId)
            account().resolveVaultId(vaultId);
    }

    bool accountExists() { return account().accountExists(); }

    bool anyVaultExists() { return account().anyVaultExists(); }

    // The windows' question: keys opened only for a grant from the phone leave them locked.
    bool isUnlocked() { return account().isUnlockedHere(); }

    CreateVaultOutput createVault(const std::string& masterPassword, const OptionalText& vaultId) {
        if (vaultId && *vaultId != Account::kDefaultVaultId) {
            throw CoreError::invalidInput("the first vault of an account is always \"default\"");
        }
        return account().createVault(masterPassword);
    }

    void unlock(const std::string& masterPassword, const OptionalText& vaultId) {
        requireVault(vaultId);
        account().unlock(masterPassword);
    }

    void lockVault() { account().lockVault(); }

    void changeMasterPassword(const std::string& currentPassword, const std::string& newPassword,
                              const OptionalText& vaultId) {
        requireVault(vaultId);
        account().changeMasterPassword(currentPassword, newPassword);
    }

    OptionalText masterPasswordHint() { return account().masterPasswordHint(); }

    void setMasterPasswordHint(const OptionalText& hint) { account().setMasterPasswordHint(hint); }

    std::string setupRecoveryKey() { return account().setupRecoveryKey(); }

    // A replacement key in two steps: the old one stays in force until the user
    // has saved the new one (its emergency kit) and the caller commits it.
    std::string prepareRecoveryKey() { return account().prepareRecoveryKey(); }

    void commitRecoveryKey(const std::string& recoveryKey) {
        account().commitRecoveryKey(recoveryKey);
    }

    void resetMasterPasswordWithRecoveryKey(const std::string& recoveryKey,
                                            const std::string& newPassword) {
        account().resetMasterPasswordWithRecoveryKey(recoveryKey, newPassword);
    }

    void resetLocalData() { account().resetLocalData(); }

    VaultInfoDto getVaultInfo() { return account().getVaultInfo(); }

    uint32_t vaultItemCount(const std::string& vaultId) {
        return account().vaultItemCount(vaultId);
    }

    // Confirms a sensitive action on a machine without biometrics; changes nothing, locked or not.
    void verifyMasterPassword(const std::string& masterPassword) {
        account().verifyMasterPassword(masterPassword);
    }

private:
    Account& _account;
};

}  // namespace

void registerVaultAccountCalls(Registry& registry, const CoreParts& core) {
    const auto calls = std::make_shared<AccountCalls>(core.account);
    registry.add(fn::vault::accountExists, typed(calls, &AccountCalls::accountExists));
    registry.add(fn::vault::anyVaultExists, typed(calls, &AccountCalls::anyVaultExists));
    registry.add(fn::vault::isUnlocked, typed(calls, &AccountCalls::isUnlocked));
    registry.add(fn::vault::createVault, typed(calls, &AccountCalls::createVault));
    registry.add(fn::vault::unlock, typed(calls, &AccountCalls::unlock));
    registry.add(fn::vault::lockVault, typed(calls, &AccountCalls::lockVault));
    registry.add(fn::vault::changeMasterPassword,
                 typed(calls, &AccountCalls::changeMasterPassword));
    registry.add(fn::vault::masterPasswordHint, typed(calls, &AccountCalls::masterPasswordHint));
    registry.add(fn::vault::setMasterPasswordHint,
                 typed(calls, &AccountCalls::setMasterPasswordHint));
    registry.add(fn::vault::setupRecoveryKey, typed(calls, &AccountCalls::setupRecoveryKey));
    registry.add(fn::vault::prepareRecoveryKey, typed(calls, &AccountCalls::prepareRecoveryKey));
    registry.add(fn::vault::commitRecoveryKey, typed(calls, &AccountCalls::commitRecoveryKey));
    registry.add(fn::vault::resetMasterPasswordWithRecoveryKey,
                 typed(calls, &AccountCalls::resetMasterPasswordWithRecoveryKey));
    registry.add(fn::vault::resetLocalData, typed(calls, &AccountCalls::resetLocalData));
    registry.add(fn::vault::getVaultInfo, typed(calls, &AccountCalls::getVaultInfo));
    registry.add(fn::vault::vaultItemCount, typed(calls, &AccountCalls::vaultItemCount));
    registry.add(fn::vault::verifyMasterPassword,
                 typed(calls, &AccountCalls::verifyMasterPassword));
}

}  // namespace ffi
