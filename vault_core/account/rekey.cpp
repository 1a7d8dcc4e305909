// Key rotation: a new master password, a new account key and a new key for
// every vault, with every sealed value re-encrypted, all in one transaction.
// A crash at any point leaves either the old keys (and password) or the new
// ones in force, never a mix. The same re-encryption takes over a key
// hierarchy found at a sync location (adopting another account's vault, or
// rejoining this account's after a rotation elsewhere); joining creates the
// account from one.

#include <sodium.h>

#include <map>

#include "vault_core/account/account.h"
#include "vault_core/account/account_record.h"
#include "vault_core/account/test_hooks.h"
#include "vault_core/crypto/random.h"
#include "vault_core/crypto/recovery_key.h"
#include "vault_core/store/database.h"
#include "vault_core/store/schema.h"

namespace core {

using crypto::SecretBytes;
using store::Database;

#ifdef TESSARO_TEST_HOOKS
namespace test_hooks {
namespace {
// A function-local static, so the hook exists before its first use, whatever the order in which
// other files set up their globals.
RekeyHook& rekeyHook() {
    static RekeyHook hook;
    return hook;
}
}  // namespace
void setRekeyHook(RekeyHook hook) {
    rekeyHook() = std::move(hook);
}
// An empty hook is skipped, so a test that sets none runs the plain path.
void runRekeyHook(RekeyStage stage, uint32_t resealed) {
    if (rekeyHook())
        rekeyHook()(stage, resealed);
}
}  // namespace test_hooks
#define TESSARO_REKEY_HOOK(stage, n) test_hooks::runRekeyHook(test_hooks::RekeyStage::stage, n)
#else
// The arguments vanish with the call in this form, so they must not have side effects the code
// relies on.
#define TESSARO_REKEY_HOOK(stage, n) ((void)0)
#endif

namespace {

using KeyMap = std::map<std::string, SecretBytes, std::less<>>;

// Holds references only: the two account keys and both maps must outlive it and stay unchanged
// while columns are resealed.
struct Keys {
    const SecretBytes& oldAccount;
    const SecretBytes& newAccount;
    const KeyMap& oldVaults;
    const KeyMap& newVaults;
};

// `resealed` counts values, the other two count only values of columns tallied as such. An item
// with three sealed columns, one of them tallied as items, adds 3 to `resealed` and 1 to `items`.
struct Progress {
    uint32_t resealed = 0;
    uint32_t items = 0;
    uint32_t attachments = 0;
};

// Re-encrypts every value of one sealed column under the new keys. Rows of a
// vault whose key is gone are left as they are: nothing can read them anyway.
void resealColumn(Database& db, const store::SealedColumn& c, const Keys& keys, Progress& p) {
    const std::string table(c.table), column(c.column);
    std::vector<int64_t> rowids;
    {
        // The row ids are collected before the first update, so that the scan never runs over a
        // table that is being changed under it.
        auto s = db.prepare("SELECT rowid FROM " + table + " WHERE " + column + " IS NOT NULL");
        while (s.step())
            rowids.push_back(s.int64(0));
    }
    auto select = db.prepare("SELECT " + std::string(c.idColumn) + ", " +
                             std::string(c.vaultColumn) + ", " + std::string(c.versionColumn) +
                             ", " + column + " FROM " + table + " WHERE rowid = ?");
    auto update = db.prepare("UPDATE " + table + " SET " + column + " = ? WHERE rowid = ?");
    for (const int64_t rowid : rowids) {
        select.bind(1, rowid);
        // A row id that no longer yields a row is passed over; the statement still has to be reset
        // before it can be bound again.
        if (!select.step()) {
            select.reset();
            continue;
        }
        const std::string id = select.text(0);
        const std::string vault = select.text(1);
        // The same binding opens the old value and seals the new one. Only the key changes: id,
        // vault and version stay as stored, so later reads build a matching binding from the
        // untouched row.
        const crypto::RowBinding row{c.table, c.column, id, vault,
                                     static_cast<uint64_t>(select.int64(2))};
        const std::vector<uint8_t> sealed = select.blob(3);
        // Everything needed has been copied out by now, so the read is finished before the same
        // row is written, and the `continue` below leaves nothing open.
        select.reset();

        const SecretBytes* oldKey = &keys.oldAccount;
        const SecretBytes* newKey = &keys.newAccount;
        // Columns of any other scope keep the account keys chosen above. For vault scope both maps
        // must know the vault; they are filled in pairs, and a vault without a key wrap is in
        // neither.
        if (c.scope == store::KeyScope::vault) {
            const auto o = keys.oldVaults.find(vault);
            const auto n = keys.newVaults.find(vault);
            if (o == keys.oldVaults.end() || n == keys.newVaults.end())
                continue;
            oldKey = &o->second;
            newKey = &n->second;
        }
        auto plain = crypto::open(*oldKey, row, sealed);
        // One unreadable value stops the whole change. Skipping it would leave it sealed under a
        // key that is about to be dropped. The exception leaves through the write callback, so the
        // transaction is not completed.
        if (!plain) {
            // NOLINTNEXTLINE(performance-inefficient-string-concatenation): once, on the way out
            throw CoreError::corrupted("a stored value (" + table + "." + column + " of " + id +
                                       ") failed to decrypt; the keys were not changed");
        }
        update.bindAll(crypto::seal(*newKey, row, *plain), rowid);
        // The decrypted text is wiped once its new sealed form is bound, so it does not linger in
        // freed memory while the remaining rows are worked through.
        sodium_memzero(plain->data(), plain->size());
        update.run();
        update.reset();

        ++p.resealed;
        if (c.tally == store::Tally::items)
            ++p.items;
        if (c.tally == store::Tally::attachments)
            ++p.attachments;
        TESSARO_REKEY_HOOK(rowResealed, p.resealed);
    }
}

// Digests keyed under the old vault keys would name nothing under the new
// ones: they are forgotten, to be made again when the rows are next opened.
void clearKeyedColumns(Database& db) {
    for (const auto& c : store::keyedColumns()) {
        // The WHERE clause spares rows that hold no digest from a needless write.
        db.run("UPDATE " + std::string(c.table) + " SET " + std::string(c.column) +
               " = NULL WHERE " + std::string(c.column) + " IS NOT NULL");
    }
}

}  // namespace

// Proves the current password by unwrapping the account key with it, prepares the new record in
// memory, then swaps everything in one write. On success the session is cleared, so the vault has
// to be unlocked again with the new password.
RotateKeysResult Account::changeMasterPasswordAndRotateKeys(const std::string& currentPassword,
                                                            const std::string& newPassword) {
    requireNonEmpty(newPassword, "new master password");
    RotateKeysResult result;
    {
        // The account mutex is taken before the session mutex, here as in takeOverKeys and
        // restoreDatabase. Taking them the other way round could deadlock.
        std::lock_guard guard(_accountMutex);
        const auto record = requireAccount();
        const SecretBytes oldAccountKey = accountKeyFromPassword(record, currentPassword);

        AccountRecord next = record;
        // The generation is part of every key wrap's binding. Going from 3 to 4, a wrap sealed for
        // 3 no longer opens where 4 is expected, even with the right key.
        next.keyGeneration = record.keyGeneration + 1;
        next.kdf = paramsForNewWrap(&record);
        next.kdfSalt = crypto::randomBytes(crypto::kKdfSaltSize);
        const SecretBytes newAccountKey = SecretBytes::random(crypto::kKeySize);
        {
            // The new password only wraps the random account key; vault data is never sealed with
            // it directly. The derivation is slow by design and runs before the session lock is
            // taken, so readers are not held up by it.
            const SecretBytes kek = crypto::deriveKey(newPassword, next.kdfSalt, next.kdf);
            next.passwordWrap = crypto::seal(
                kek, passwordWrapBinding(next.accountId, next.keyGeneration), newAccountKey.span());
        }
        next.fingerprint = crypto::accountFingerprint(newAccountKey);
        // The recovery key wrapped the old account key; it cannot open the new one.
        next.recoverySalt.reset();
        next.recoveryWrap.reset();
        // Read from the old record, because the wrap in `next` is already gone.
        result.recoveryKeyCleared = record.recoveryWrap.has_value();

        // Nothing reads or writes vault contents while every key changes.
        std::unique_lock lock(_sessionMutex);
        Progress progress;
        _store.write([&](Database& db) {
            // The record was read before this transaction began. If the stored wrap or generation
            // has changed since, the password was checked against outdated data and the old
            // account key may not fit the vault keys.
            const auto stored = loadAccount(db);
            if (!stored || stored->passwordWrap != record.passwordWrap ||
                stored->keyGeneration != record.keyGeneration) {
                throw CoreError::invalidCredentials();
            }
            KeyMap oldVaults, newVaults;
            // Deleted vaults are included: as long as their key is kept they can be restored, so
            // they must move to the new keys too.
            for (const auto& v : loadVaults(db, VaultState::any)) {
                if (!v.keyWrap)
                    continue;  // a deleted vault whose key is gone stays so
                auto old = crypto::openSecret(
                    oldAccountKey, vaultKeyBinding(v.id, record.keyGeneration), *v.keyWrap);
                if (!old) {
                    throw CoreError::corrupted("the key of vault " + v.id +
                                               " failed to decrypt; the keys were not changed");
                }
                SecretBytes fresh = SecretBytes::random(crypto::kKeySize);
                // The new wrap is written at once, but the old key stays in memory until the
                // columns below are resealed. Nothing else could open their values after this
                // update.
                db.run("UPDATE vaults SET key_wrap = ? WHERE id = ?",
                       crypto::seal(newAccountKey, vaultKeyBinding(v.id, next.keyGeneration),
                                    fresh.span()),
                       v.id);
                oldVaults.emplace(v.id, std::move(*old));
                newVaults.emplace(v.id, std::move(fresh));
            }
            const Keys keys{oldAccountKey, newAccountKey, oldVaults, newVaults};
            for (const auto& column : store::sealedColumns()) {
                resealColumn(db, column, keys, progress);
            }
            clearKeyedColumns(db);
            // The biometric copies wrap the old account key, and their wrapper
            // keys live outside the core: they cannot be resealed, only dropped.
            db.run("DELETE FROM biometric_keys");
            // Salt, KDF settings, wrap, generation and fingerprint must change together. A new
            // wrap beside the old salt, for example, could not be opened with either password.
            db.run(
                "UPDATE account SET key_generation = ?, kdf_algorithm = ?, kdf_opslimit = ?, "
                "kdf_memlimit = ?, kdf_salt = ?, password_wrap = ?, recovery_salt = NULL, "
                "recovery_wrap = NULL, fingerprint = ? WHERE singleton = 1",
                next.keyGeneration, next.kdf.algorithm, next.kdf.opsLimit, next.kdf.memLimit,
                next.kdfSalt, next.passwordWrap, next.fingerprint);
            TESSARO_REKEY_HOOK(beforeCommit, progress.resealed);
        });
        TESSARO_REKEY_HOOK(afterCommit, progress.resealed);
        // The keys in memory are the old ones: drop them before anyone can
        // seal another value with them.
        clearSessionLocked();
        result.rotatedItems = progress.items;
        result.rotatedAttachments = progress.attachments;
    }
    return result;
}

// Works from the stored record alone and unwraps nothing; the account key leaves only in its
// password-sealed form.
PortableKeys Account::portableKeys() {
    const auto record = requireAccount();
    return {record.accountId, record.keyGeneration, record.kdf,
            record.kdfSalt,   record.passwordWrap,  record.fingerprint};
}

SecretBytes Account::openPortableKeys(const PortableKeys& keys, const std::string& masterPassword) {
    // These settings come from outside this device and decide how much memory and time the
    // derivation takes, so they are checked before it starts.
    if (!crypto::isUsable(keys.kdf))
        throw CoreError::corrupted("the key file at the sync location has unusable key settings");
    const SecretBytes kek = crypto::deriveKey(masterPassword, keys.kdfSalt, keys.kdf);
    auto key = crypto::openSecret(kek, passwordWrapBinding(keys.accountId, keys.keyGeneration),
                                  keys.passwordWrap);
    // A wrong password and an account id or generation that differs from the sealed one look alike
    // here: both make the unwrap fail.
    if (!key)
        throw CoreError::invalidCredentials();
    // The fingerprint travels beside the wrap, not inside it, so a successful unwrap says nothing
    // about it and it is compared separately.
    if (crypto::accountFingerprint(*key) != keys.fingerprint) {
        throw CoreError::corrupted(
            "integrity check failed: the key file at the sync location names another "
            "account key than the one it holds");
    }
    return std::move(*key);
}

void Account::joinAccount(const PortableKeys& keys, SecretBytes accountKey, PortableVault vault,
                          const std::function<void(Database&, const Session&)>& alsoInTransaction) {
    std::lock_guard guard(_accountMutex);
    // Recovery salt, recovery wrap and hint stay absent: the portable keys carry none of them.
    AccountRecord r;
    r.accountId = keys.accountId;
    r.createdAt = now();
    r.keyGeneration = keys.keyGeneration;
    r.kdf = keys.kdf;
    r.kdfSalt = keys.kdfSalt;
    r.passwordWrap = keys.passwordWrap;
    r.fingerprint = keys.fingerprint;
    r.activeVaultId = kDefaultVaultId;
    // The session gets copies, because the account key and the vault key are still needed to seal
    // the vault row below.
    auto session = std::make_unique<Session>(r.accountId, r.keyGeneration,
                                             SecretBytes::copyOf(accountKey.span()));
    session->addVault(kDefaultVaultId, SecretBytes::copyOf(vault.key.span()));
    _store.write([&](Database& db) {
        // Even a deleted vault row counts as existing data and refuses the join.
        if (loadAccount(db) || !loadVaults(db, VaultState::any).empty())
            throw CoreError::alreadyExists();
        insertAccount(db, r);
        insertVault(db, newVaultRow(kDefaultVaultId, vault.name, 0, r.createdAt, accountKey,
                                    r.keyGeneration, vault.key));
        // The callback sees the new session before it is installed. If it throws, the session is
        // discarded with the failed write.
        if (alsoInTransaction)
            alsoInTransaction(db, *session);
    });
    installSession(std::move(session));
}

// Moves this device's data to an account key and generation made elsewhere. It needs an unlocked
// session, since the old account key is taken from there and not from a password.
void Account::takeOverKeys(
    const PortableKeys& keys, SecretBytes accountKey, std::map<std::string, SecretBytes> vaultKeys,
    const std::function<void(Database&, const Session&)>& alsoInTransaction) {
    std::lock_guard guard(_accountMutex);
    const auto record = requireAccount();
    std::unique_lock lock(_sessionMutex);
    if (!_session)
        throw CoreError::notUnlocked();
    auto next = std::make_unique<Session>(keys.accountId, keys.keyGeneration,
                                          SecretBytes::copyOf(accountKey.span()));
    _store.write([&](Database& db) {
        const auto stored = loadAccount(db);
        if (!stored || stored->passwordWrap != record.passwordWrap)
            throw CoreError::invalidCredentials();
        KeyMap oldVaults, newVaults;
        for (const auto& v : loadVaults(db, VaultState::any)) {
            if (!v.keyWrap)
                continue;
            // Opened under the local generation, sealed again under the incoming one: with 2 here
            // and 5 at the location, the old wrap is bound to 2 and the new one to 5.
            auto old = crypto::openSecret(_session->accountKey(),
                                          vaultKeyBinding(v.id, record.keyGeneration), *v.keyWrap);
            if (!old) {
                throw CoreError::corrupted("the key of vault " + v.id +
                                           " failed to decrypt; nothing was changed");
            }
            const auto given = vaultKeys.find(v.id);
            // A vault without a given key keeps its own. With local vaults A and B and a key for A
            // only, A's values move to the given key, while B's are sealed again under the same
            // key.
            SecretBytes fresh = given != vaultKeys.end() ? std::move(given->second)
                                                         : SecretBytes::copyOf(old->span());
            db.run(
                "UPDATE vaults SET key_wrap = ? WHERE id = ?",
                crypto::seal(accountKey, vaultKeyBinding(v.id, keys.keyGeneration), fresh.span()),
                v.id);
            // A deleted vault is rewrapped and resealed like the others but stays out of the
            // session. The copy has to be made before `fresh` is moved into the map.
            if (!v.deletedAt)
                next->addVault(v.id, SecretBytes::copyOf(fresh.span()));
            oldVaults.emplace(v.id, std::move(*old));
            newVaults.emplace(v.id, std::move(fresh));
        }
        Progress progress;
        // Refers to the key inside the current session, so that session may be replaced only after
        // the write has ended.
        const Keys rekeyed{_session->accountKey(), accountKey, oldVaults, newVaults};
        for (const auto& column : store::sealedColumns())
            resealColumn(db, column, rekeyed, progress);
        clearKeyedColumns(db);
        db.run("DELETE FROM biometric_keys");
        // Unlike a rotation, this also replaces the account id, which the incoming password wrap
        // is bound to.
        db.run(
            "UPDATE account SET account_id = ?, key_generation = ?, kdf_algorithm = ?, "
            "kdf_opslimit = ?, kdf_memlimit = ?, kdf_salt = ?, password_wrap = ?, "
            "recovery_salt = NULL, recovery_wrap = NULL, fingerprint = ? WHERE singleton = 1",
            keys.accountId, keys.keyGeneration, keys.kdf.algorithm, keys.kdf.opsLimit,
            keys.kdf.memLimit, keys.kdfSalt, keys.passwordWrap, keys.fingerprint);
        if (alsoInTransaction)
            alsoInTransaction(db, *next);
    });
    // What was kept in memory under the old keys goes, as on a lock; the new
    // keys are in force before anyone can ask again.
    clearSessionLocked();
    _session = std::move(next);
    _unlocked = true;
}

// Puts a database copy in place of the current file. The copy is renamed, not duplicated, so it is
// gone from its old path afterwards. The store is left closed and the session cleared, also when
// the rename fails.
void Account::restoreDatabase(const std::filesystem::path& copy) {
    std::lock_guard guard(_accountMutex);
    std::unique_lock lock(_sessionMutex);
    clearSessionLocked();
    _store.close();
    const auto db = _store.databasePath();
    std::error_code ec;
    // SQLite's side files belong to the database being replaced; a leftover log could be applied
    // to the restored one. A file that does not exist is no error for this call.
    std::filesystem::remove(db.string() + "-wal", ec);
    std::filesystem::remove(db.string() + "-shm", ec);
    std::filesystem::rename(copy, db, ec);
    if (ec)
        throw CoreError::io("the backup " + copy.string() +
                            " could not be put back: " + ec.message());
}

}  // namespace core
