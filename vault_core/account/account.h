#pragma once

// The account of one data folder: its key hierarchy, its lock
// state, the vaults it holds, and re-keying.
//
//   master password --Argon2id--> password key --wraps--> account key
//   recovery key ----keyed hash--> recovery key --wraps--> account key (second copy)
//   account key --wraps--> each vault's key --seals--> that vault's rows
//
// Every operation is thread-safe. Operations that need the keys fail with
// notUnlocked while locked; the ones that must work on the lock screen
// (accountExists, anyVaultExists, isUnlocked, masterPasswordHint,
// accountFingerprint, newVaultId, currentVaultId, setActiveVault, unlock,
// createVault, resetMasterPasswordWithRecoveryKey, resetLocalData,
// isBiometricEnabled, disableBiometricUnlock, unlockWithBiometric) do not.
// Failures are CoreError with the variants the bridge reports.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "vault_core/account/account_options.h"
#include "vault_core/account/dto.h"
#include "vault_core/account/portable_keys.h"
#include "vault_core/account/session.h"
#include "vault_core/common/core_error.h"
#include "vault_core/store/store.h"

namespace core {

struct AccountRecord;

class Account {
public:
    // The id of the first vault, which cannot be deleted.
    static constexpr const char* kDefaultVaultId = "default";
    // The stored name of the first vault (the UI shows it localised).
    static constexpr const char* kDefaultVaultName = "默认保险库";

    explicit Account(AccountOptions options = {});
    ~Account();
    Account(const Account&) = delete;
    Account& operator=(const Account&) = delete;

    // --- account, lock, master password
    bool accountExists();
    bool anyVaultExists();
    // Whether the keys are at hand: after an unlock here, or for a grant from the phone.
    bool isUnlocked() const { return _unlocked.load(); }
    // Whether the user unlocked here (the windows show the vault only then): not while the keys
    // are at hand only for a grant from the phone.
    bool isUnlockedHere() const { return _unlocked.load() && !_forGrant.load(); }
    // Whether the keys are at hand only for a grant from the phone.
    bool isOpenForGrant() const { return _unlocked.load() && _forGrant.load(); }
    // Opens the keys with the account key a phone of this account handed over for a grant: the
    // socket server reads what the grant covers while the windows stay locked. False (nothing
    // changed) when the user has unlocked here meanwhile; invalidCredentials for a key that is
    // not this account's. Any unlock here later turns it into an ordinary unlock.
    bool openForGrant(crypto::SecretBytes accountKey);
    // Locks, when the keys are at hand only for a grant; an unlock here stays as it is.
    void closeGrant();
    // Creates the account and its "default" vault and leaves them unlocked.
    // alreadyExists when this folder holds an account with a vault; for an
    // account without vault, only its own master password is accepted.
    CreateVaultOutput createVault(const std::string& masterPassword);
    void unlock(const std::string& masterPassword);
    // Forgets every key. Locking a locked core succeeds.
    void lockVault();
    // Re-wraps the account key under the new password (no item is re-encrypted),
    // then locks.
    void changeMasterPassword(const std::string& currentPassword, const std::string& newPassword);
    // Checks the master password without changing anything (the unlocked
    // state stays as it is); invalidCredentials when it is not this account's.
    void verifyMasterPassword(const std::string& masterPassword);
    std::optional<std::string> masterPasswordHint();
    void setMasterPasswordHint(const std::optional<std::string>& hint);
    // A new recovery key, in force at once; any earlier one stops working.
    std::string setupRecoveryKey();
    // The same in two steps, so a caller can keep the old key until the new
    // one is safely written down: prepare makes a key that is not yet in
    // force; commit puts it in force (the old one stops working then). Locking
    // drops a prepared key.
    std::string prepareRecoveryKey();
    void commitRecoveryKey(const std::string& recoveryKey);
    // Sets a new master password with the recovery key; keeps all data and
    // leaves the core locked.
    void resetMasterPasswordWithRecoveryKey(const std::string& recoveryKey,
                                            const std::string& newPassword);
    // Erases the account and every vault of this folder; locks.
    void resetLocalData();
    VaultInfoDto getVaultInfo();
    // Items of a live vault that are not in the trash.
    uint32_t vaultItemCount(const std::string& vaultId);

    // --- vaults
    std::optional<std::string> accountFingerprint();
    // `unused` is a value every caller sends empty; it is accepted and ignored.
    VaultRef createNamedVault(const std::string& id, const std::string& name,
                              const std::string& unused);
    std::string currentVaultId();
    void deleteVault(const std::string& id);
    std::vector<DeletedVault> listDeletedVaults();
    std::vector<VaultRef> listVaults();
    std::string newVaultId();
    void purgeDeletedVault(const std::string& id);
    void renameVault(const std::string& id, const std::string& name);
    std::string restoreDeletedVault(const std::string& id);
    void setActiveVault(const std::string& id);

    // --- re-key
    // New password, new account key and new vault keys; every sealed row
    // re-encrypted in one transaction; the recovery key cleared (it wrapped
    // the old account key). Locks afterwards.
    RotateKeysResult changeMasterPasswordAndRotateKeys(const std::string& currentPassword,
                                                       const std::string& newPassword);

    // --- keys shared through a sync location (rekey.cpp)
    // The stored facts of the key hierarchy; works while locked. notFound
    // without an account.
    PortableKeys portableKeys();
    // The account key of `keys`, opened with the master password;
    // invalidCredentials when it does not open.
    static crypto::SecretBytes openPortableKeys(const PortableKeys& keys,
                                                const std::string& masterPassword);
    // Creates the account of this folder from keys found at a sync location,
    // with its first vault "default" holding `vault`'s key, and leaves it
    // unlocked. `alsoInTransaction` joins the transaction that creates them.
    // alreadyExists when this folder holds an account or a vault.
    void joinAccount(
        const PortableKeys& keys, crypto::SecretBytes accountKey, PortableVault vault,
        const std::function<void(store::Database&, const Session&)>& alsoInTransaction);
    // Puts a copy of the store made with VACUUM INTO back in its place and
    // locks: undoes a takeover found wrong after its commit.
    void restoreDatabase(const std::filesystem::path& copy);
    // Makes `keys` the key hierarchy of this folder: another account's (an
    // adoption) or this account's after a rotation elsewhere (a rejoin). The
    // new account key wraps every vault's key, `vaultKeys` replaces the keys
    // of the vaults it names, every sealed value is re-encrypted, the
    // recovery key and the biometric copies are dropped; all in one
    // transaction that `alsoInTransaction` joins (with the new keys). The
    // core stays unlocked, with the new keys. Needs the unlocked state; on a
    // failure nothing changes.
    void takeOverKeys(
        const PortableKeys& keys, crypto::SecretBytes accountKey,
        std::map<std::string, crypto::SecretBytes> vaultKeys,
        const std::function<void(store::Database&, const Session&)>& alsoInTransaction);

    // --- biometric unlock, per vault (the active one when `vaultId` is absent)
    // Whether it is on for the vault. Works while locked; false without an
    // account or without biometric storage.
    bool isBiometricEnabled(const std::optional<std::string>& vaultId);
    // A fresh wrapper key; the account key wrapped by it is kept for this vault
    // only, replacing the vault's earlier one. unavailable without biometric
    // storage; needs the unlocked state.
    BiometricEnableOutput enableBiometricUnlock(const std::optional<std::string>& vaultId);
    // Drops the vault's wrapped copy. Idempotent and works while locked (the
    // lock screen turns a broken set-up off).
    void disableBiometricUnlock(const std::optional<std::string>& vaultId);
    // Unlocks with the wrapper key of the vault; invalidCredentials for a key
    // that does not open its copy, or when none is kept.
    void unlockWithBiometric(const std::string& wrapperKey,
                             const std::optional<std::string>& vaultId);

    // --- for the code that stores vault contents
    store::Store& store() { return _store; }
    int64_t now() const;
    // Runs `f(const Session&)` while the keys cannot go away; notUnlocked when
    // locked. Do not nest: call store() inside, not withSession.
    template <class F>
    auto withSession(F&& f) {
        std::shared_lock lock(_sessionMutex);
        if (!_session)
            throw CoreError::notUnlocked();
        return std::forward<F>(f)(static_cast<const Session&>(*_session));
    }
    // The vault an operation acts on: `vaultId`, or the active vault when
    // absent. notFound when it is not a live vault.
    std::string resolveVaultId(const std::optional<std::string>& vaultId);

    // Runs `listener` on every lock (lockVault, a password change, a key
    // rotation, resetLocalData), after the keys are gone and before any
    // operation can use a new session: for code that keeps decrypted data in
    // memory. It runs with the session held exclusively, so it must not call
    // back into the account. Returns a token for removeLockListener.
    int addLockListener(std::function<void()> listener);
    void removeLockListener(int token);
    // Runs `listener` after every unlock, once the new session is in place,
    // on the unlocking thread: it must only start work, not do it.
    int addUnlockListener(std::function<void()> listener);
    void removeUnlockListener(int token);
    // Runs `listener(true)` when an unlock by password begins deriving its
    // key while locked, and `listener(false)` when that unlock then fails
    // (a success is told to the unlock listeners): for work that needs no key
    // and can go on during the key derivation, such as reading sealed rows.
    // On the unlocking thread: it must only start or stop work.
    int addUnlockAttemptListener(std::function<void(bool started)> listener);
    void removeUnlockAttemptListener(int token);

private:
    struct RecoveryDraft;

    AccountRecord requireAccount();
    crypto::KdfParams paramsForNewWrap(const AccountRecord* existing) const;
    crypto::SecretBytes accountKeyFromPassword(const AccountRecord& record,
                                               const std::string& password) const;
    void replacePasswordWrap(const AccountRecord& record, const crypto::SecretBytes& accountKey,
                             const std::string& newPassword);
    std::unique_ptr<Session> openSession(const AccountRecord& record,
                                         crypto::SecretBytes accountKey);
    void installSession(std::unique_ptr<Session> session, bool forGrant = false);
    void tellUnlockAttempt(bool started);
    // Forgets every key; the caller holds _sessionMutex exclusively.
    void clearSessionLocked();
    RecoveryDraft makeRecoveryDraft(const Session& session) const;
    void writeRecoveryDraft(const RecoveryDraft& draft);

    AccountOptions _options;
    store::Store _store;
    // Serialises the operations that verify or change the key hierarchy, so a
    // password change cannot interleave with an unlock or a rotation.
    std::mutex _accountMutex;
    // Shared by operations that use the keys, exclusive for lock/unlock/re-key.
    std::shared_mutex _sessionMutex;
    std::unique_ptr<Session> _session;
    std::unique_ptr<RecoveryDraft> _recoveryDraft;  // guarded by _sessionMutex
    std::atomic<bool> _unlocked{false};
    std::atomic<bool> _forGrant{false};  // set with _sessionMutex held exclusively
    std::mutex _listenerMutex;
    std::map<int, std::function<void()>> _lockListeners;         // guarded by _listenerMutex
    std::map<int, std::function<void()>> _unlockListeners;       // guarded by _listenerMutex
    std::map<int, std::function<void(bool)>> _attemptListeners;  // guarded by _listenerMutex
    int _nextListener = 0;
};

}  // namespace core
