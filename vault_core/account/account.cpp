/*
 * Manages the key hierarchy of one data folder and the in-memory session that holds its opened
 * keys. A password or recovery key yields a wrapping key that opens the account key; openSession
 * then opens the live vaults' keys with it, and installSession publishes the result. Checking or
 * replacing the password wrap happens under _accountMutex, while the session, the recovery draft
 * and the state flags change under _sessionMutex. Where locks nest, the order is _accountMutex,
 * _sessionMutex, _listenerMutex. Replacing a password or recovery wrap is conditional on values
 * read earlier, so a change by another process is detected instead of overwritten.
 */
#include "vault_core/account/account.h"

#include <chrono>
#include <cstdlib>
#include <string_view>

#include "vault_core/account/account_record.h"
#include "vault_core/account/test_hooks.h"
#include "vault_core/crypto/random.h"
#include "vault_core/crypto/recovery_key.h"
#include "vault_core/store/database.h"

namespace core {

using crypto::SecretBytes;
using store::Database;

// A generated recovery key together with the sealed copy of the account key it opens. `display` is
// the text handed to the user; `canonical` is the normalised form the wrapping key is derived
// from. `keyGeneration` ties `wrap` to the account key it holds, so a draft made before a rotation
// cannot be stored after it.
struct Account::RecoveryDraft {
    std::string display;
    std::string canonical;
    std::vector<uint8_t> salt;
    std::vector<uint8_t> wrap;
    uint64_t keyGeneration = 0;
};

AccountOptions AccountOptions::fromEnvironment() {
    AccountOptions o;
#ifdef TESSARO_TEST_HOOKS
    // Only the exact value "1" counts; unset, "0" or "true" leave `kdf` empty, and the usual
    // choice in paramsForNewWrap applies.
    if (const char* v = std::getenv("TESSARO_TEST_FAST_KDF");
        v != nullptr && std::string_view(v) == "1") {
        o.kdf = crypto::minimumParams();
    }
#endif
    return o;
}

// _store must be built from _options, not from the parameter, which has already been moved from.
// This relies on _options being declared before _store.
Account::Account(AccountOptions options) : _options(std::move(options)), _store(_options.dataDir) {}

// Defined here because RecoveryDraft is incomplete in the header, and the unique_ptr to it needs
// the full type to destroy it.
Account::~Account() = default;

int64_t Account::now() const {
    if (_options.now)
        return _options.now();
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Reads the row afresh on each call. The result is a snapshot that may be stale by the time a
// caller writes, which is why replacePasswordWrap compares again.
AccountRecord Account::requireAccount() {
    auto record = _store.read([](Database& db) { return loadAccount(db); });
    if (!record)
        throw CoreError::notFound();
    return std::move(*record);
}

// A fixed setting wins. Otherwise an existing account keeps its own settings, passed through
// atLeastInteractive, and calibration runs only for a new account.
crypto::KdfParams Account::paramsForNewWrap(const AccountRecord* existing) const {
    if (_options.kdf)
        return *_options.kdf;
    if (existing != nullptr)
        return crypto::atLeastInteractive(existing->kdf);
    return crypto::calibrate(0.5);
}

// No password check value is consulted: a wrong password shows only as a wrap that does not open.
// The binding must equal the one given to seal in createVault and replacePasswordWrap, or the
// right password would fail too.
SecretBytes Account::accountKeyFromPassword(const AccountRecord& record,
                                            const std::string& password) const {
    const SecretBytes kek = crypto::deriveKey(password, record.kdfSalt, record.kdf);
    auto key = crypto::openSecret(kek, passwordWrapBinding(record.accountId, record.keyGeneration),
                                  record.passwordWrap);
    if (!key)
        throw CoreError::invalidCredentials();
    // The wrap opened, so the password was right; a mismatch here is reported as corruption and
    // not as a bad password.
    verifyFingerprint(record, *key);
    return std::move(*key);
}

// The account key and its generation stay the same, so vault keys and the recovery wrap remain
// valid. The slow key derivation is finished before the write begins, so it does not hold up the
// database.
void Account::replacePasswordWrap(const AccountRecord& record, const SecretBytes& accountKey,
                                  const std::string& newPassword) {
    const auto params = paramsForNewWrap(&record);
    const auto salt = crypto::randomBytes(crypto::kKdfSaltSize);
    const SecretBytes kek = crypto::deriveKey(newPassword, salt, params);
    const auto wrap = crypto::seal(kek, passwordWrapBinding(record.accountId, record.keyGeneration),
                                   accountKey.span());
    _store.write([&](Database& db) {
        // Matching the old wrap bytes makes this a compare-and-swap: if the row changed since
        // `record` was read, no row matches and changes() is 0.
        db.run(
            "UPDATE account SET kdf_algorithm = ?, kdf_opslimit = ?, kdf_memlimit = ?, "
            "kdf_salt = ?, password_wrap = ? "
            "WHERE singleton = 1 AND password_wrap = ? AND key_generation = ?",
            params.algorithm, params.opsLimit, params.memLimit, salt, wrap, record.passwordWrap,
            record.keyGeneration);
        // Another process changed the password meanwhile: ours is no longer current.
        if (db.changes() != 1)
            throw CoreError::invalidCredentials();
    });
}

// Builds a session without publishing it. The session takes over the account key first, so the
// loop borrows it back through session->accountKey().
std::unique_ptr<Session> Account::openSession(const AccountRecord& record, SecretBytes accountKey) {
    auto session =
        std::make_unique<Session>(record.accountId, record.keyGeneration, std::move(accountKey));
    const auto vaults = _store.read([](Database& db) { return loadVaults(db, VaultState::live); });
    for (const auto& v : vaults) {
        std::optional<SecretBytes> key;
        // A row without a wrap and a wrap that does not open both leave `key` empty, and the vault
        // is then listed as unreadable.
        if (v.keyWrap) {
            key = crypto::openSecret(session->accountKey(),
                                     vaultKeyBinding(v.id, record.keyGeneration), *v.keyWrap);
        }
        // One damaged vault must not lock the user out of the others.
        if (key) {
            session->addVault(v.id, std::move(*key));
        } else {
            session->addUnreadableVault(v.id);
        }
    }
    return session;
}

// Replaces any session already in place, for example when an ordinary unlock follows a grant.
void Account::installSession(std::unique_ptr<Session> session, bool forGrant) {
    {
        std::unique_lock lock(_sessionMutex);
        _session = std::move(session);
        // A prepared recovery key belongs to the session it was made from and does not outlive it.
        _recoveryDraft.reset();
        // Set before _unlocked: isUnlockedHere reads _unlocked first and takes no lock, so the
        // other order could briefly show a grant as an ordinary unlock.
        _forGrant = forGrant;
        _unlocked = true;
    }
    // The session lock is released by now, so a listener may use withSession. It must not add or
    // remove listeners, because _listenerMutex is held and is not recursive.
    std::lock_guard guard(_listenerMutex);
    for (const auto& [token, listener] : _unlockListeners)
        listener();
}

bool Account::accountExists() {
    return _store.read([](Database& db) {
        auto s = db.prepare("SELECT EXISTS (SELECT 1 FROM account)");
        s.step();
        return s.int64(0) != 0;
    });
}

// Deleted vaults do not count, so an account with only deleted vaults gives false.
bool Account::anyVaultExists() {
    return _store.read([](Database& db) { return anyLiveVault(db); });
}

// Either adds a vault to an account that has no live one, or creates account and vault together.
// _accountMutex is held throughout, so no unlock or password change in this process comes between
// the checks and the new session.
CreateVaultOutput Account::createVault(const std::string& masterPassword) {
    requireNonEmpty(masterPassword, "master password");
    std::lock_guard guard(_accountMutex);
    auto existing = _store.read([](Database& db) { return loadAccount(db); });

    if (existing) {
        // An account whose vaults live elsewhere: a new vault joins it, under
        // its own master password.
        if (anyVaultExists())
            throw CoreError::alreadyExists();
        SecretBytes accountKey = accountKeyFromPassword(*existing, masterPassword);
        std::string vaultId;
        _store.write([&](Database& db) {
            // Asked again inside the write, since another process may have added a vault during
            // the key derivation.
            if (anyLiveVault(db))
                throw CoreError::alreadyExists();
            // loadVault also finds deleted rows, so the default id may still be taken; the new
            // vault then gets a fresh id.
            vaultId = loadVault(db, kDefaultVaultId) ? newVaultId() : kDefaultVaultId;
            SecretBytes vaultKey = SecretBytes::random(crypto::kKeySize);
            insertVault(db, newVaultRow(vaultId, kDefaultVaultName, nextVaultPosition(db), now(),
                                        accountKey, existing->keyGeneration, vaultKey));
            db.run("UPDATE account SET active_vault_id = ? WHERE singleton = 1", vaultId);
        });
        // openSession reads the vaults back from the store, so it must run after the write to
        // include the new one.
        installSession(openSession(*existing, std::move(accountKey)));
        return {vaultId, existing->accountId};
    }

    const auto params = paramsForNewWrap(nullptr);
    AccountRecord r;
    r.accountId = crypto::randomUuid();
    r.createdAt = now();
    r.keyGeneration = 1;
    r.kdf = params;
    r.kdfSalt = crypto::randomBytes(crypto::kKdfSaltSize);
    SecretBytes accountKey = SecretBytes::random(crypto::kKeySize);
    {
        // The block ends the wrapping key's life as soon as the wrap is sealed.
        const SecretBytes kek = crypto::deriveKey(masterPassword, r.kdfSalt, params);
        r.passwordWrap = crypto::seal(kek, passwordWrapBinding(r.accountId, 1), accountKey.span());
    }
    r.fingerprint = crypto::accountFingerprint(accountKey);
    r.activeVaultId = kDefaultVaultId;
    SecretBytes vaultKey = SecretBytes::random(crypto::kKeySize);
    // The row is sealed before the transaction and before the keys are moved into the session
    // below.
    const auto vault =
        newVaultRow(kDefaultVaultId, kDefaultVaultName, 0, r.createdAt, accountKey, 1, vaultKey);
    _store.write([&](Database& db) {
        // Vault rows without an account cannot be read by anyone; never build over them.
        if (loadAccount(db) || !loadVaults(db, VaultState::any).empty()) {
            throw CoreError::alreadyExists();
        }
        insertAccount(db, r);
        insertVault(db, vault);
    });
    // Both keys are still in memory, so the session is filled directly without reading and opening
    // the rows again.
    auto session = std::make_unique<Session>(r.accountId, 1, std::move(accountKey));
    session->addVault(kDefaultVaultId, std::move(vaultKey));
    installSession(std::move(session));
    return {kDefaultVaultId, r.accountId};
}

void Account::unlock(const std::string& masterPassword) {
    std::lock_guard guard(_accountMutex);
    // Comes before the attempt is announced, so a missing account throws without any listener
    // being told.
    const auto record = requireAccount();
    // Remembered once, so each `true` is matched by a `false` on failure. With keys already at
    // hand, even for a grant, no attempt is announced.
    const bool attempt = !_unlocked;
    if (attempt)
        tellUnlockAttempt(true);
    try {
        SecretBytes accountKey = accountKeyFromPassword(record, masterPassword);
        installSession(openSession(record, std::move(accountKey)));
    } catch (...) {
        // Covers a wrong password as well as a failure while reading the vaults; the error itself
        // goes on to the caller unchanged.
        if (attempt)
            tellUnlockAttempt(false);
        throw;
    }
}

// The fingerprint is compared before the lock state is looked at, so a foreign key is refused even
// when the account is already unlocked.
bool Account::openForGrant(SecretBytes accountKey) {
    std::lock_guard guard(_accountMutex);
    const auto record = requireAccount();
    // A key from afar: one that is not this account's is refused as a wrong password is.
    const std::string fingerprint = crypto::accountFingerprint(accountKey);
    if (!crypto::constantTimeEqual(bytesOf(fingerprint), bytesOf(record.fingerprint)))
        throw CoreError::invalidCredentials();
    if (isUnlockedHere())
        return false;
    if (_unlocked)
        return true;  // a grant that follows another keeps its keys
    installSession(openSession(record, std::move(accountKey)), true);
    return true;
}

void Account::closeGrant() {
    // Both flags are tested under the exclusive lock, so an ordinary unlock cannot replace the
    // grant between the test and the clearing.
    std::unique_lock lock(_sessionMutex);
    if (_unlocked && _forGrant)
        clearSessionLocked();
}

void Account::tellUnlockAttempt(bool started) {
    std::lock_guard guard(_listenerMutex);
    for (const auto& [token, listener] : _attemptListeners)
        listener(started);
}

void Account::verifyMasterPassword(const std::string& masterPassword) {
    std::lock_guard guard(_accountMutex);
    const auto record = requireAccount();
    // The returned key is dropped at once; only whether the call throws matters. It costs a full
    // key derivation.
    accountKeyFromPassword(record, masterPassword);
}

// Also runs the lock listeners when nothing was unlocked, so they must tolerate repeated calls.
void Account::clearSessionLocked() {
    _session.reset();  // wipes every key
    _recoveryDraft.reset();
    _unlocked = false;
    _forGrant = false;
    std::lock_guard guard(_listenerMutex);
    for (const auto& [token, listener] : _lockListeners)
        listener();
}

int Account::addLockListener(std::function<void()> listener) {
    std::lock_guard guard(_listenerMutex);
    // One counter serves the three listener maps. Tokens start at 1 and are never shared between
    // kinds, so passing one to the wrong remove method erases nothing.
    const int token = ++_nextListener;
    _lockListeners.emplace(token, std::move(listener));
    return token;
}

// Waits for a notification round in progress, so once it returns the listener will not run again.
// Calling it from inside a listener would deadlock.
void Account::removeLockListener(int token) {
    std::lock_guard guard(_listenerMutex);
    _lockListeners.erase(token);
}

int Account::addUnlockListener(std::function<void()> listener) {
    std::lock_guard guard(_listenerMutex);
    const int token = ++_nextListener;
    _unlockListeners.emplace(token, std::move(listener));
    return token;
}

void Account::removeUnlockListener(int token) {
    std::lock_guard guard(_listenerMutex);
    _unlockListeners.erase(token);
}

int Account::addUnlockAttemptListener(std::function<void(bool started)> listener) {
    std::lock_guard guard(_listenerMutex);
    const int token = ++_nextListener;
    _attemptListeners.emplace(token, std::move(listener));
    return token;
}

void Account::removeUnlockAttemptListener(int token) {
    std::lock_guard guard(_listenerMutex);
    _attemptListeners.erase(token);
}

void Account::lockVault() {
    std::unique_lock lock(_sessionMutex);
    clearSessionLocked();
}

// The current password is checked against the stored wrap even when a session is open. If that
// check or the write throws, the session stays as it was.
void Account::changeMasterPassword(const std::string& currentPassword,
                                   const std::string& newPassword) {
    requireNonEmpty(newPassword, "new master password");
    {
        std::lock_guard guard(_accountMutex);
        const auto record = requireAccount();
        const SecretBytes accountKey = accountKeyFromPassword(record, currentPassword);
        replacePasswordWrap(record, accountKey, newPassword);
    }
    // No caller (socket clients included) keeps reading under the old password.
    lockVault();
}

// Gives nullopt both when there is no account and when the account has no hint.
std::optional<std::string> Account::masterPasswordHint() {
    return _store.read([](Database& db) -> std::optional<std::string> {
        auto s = db.prepare("SELECT hint FROM account WHERE singleton = 1");
        if (!s.step())
            return std::nullopt;
        return s.optionalText(0);
    });
}

void Account::setMasterPasswordHint(const std::optional<std::string>& hint) {
    std::optional<std::string> stored;
    if (hint) {
        std::string trimmed = trimmedText(*hint, "hint", kMaxHintChars);
        // A hint of blanks only is stored as NULL, the same as no hint.
        if (!trimmed.empty())
            stored = std::move(trimmed);
    }
    // The session is not used; withSession demands the unlocked state and keeps a lock from
    // happening during the write.
    withSession([&](const Session&) {
        _store.write([&](Database& db) {
            db.run("UPDATE account SET hint = ? WHERE singleton = 1", stored);
        });
    });
}

std::string Account::setupRecoveryKey() {
    std::unique_lock lock(_sessionMutex);
    if (!_session)
        throw CoreError::notUnlocked();
    const RecoveryDraft draft = makeRecoveryDraft(*_session);
    writeRecoveryDraft(draft);
    // Drops a key prepared earlier, so that a later commit cannot displace the one just put in
    // force.
    _recoveryDraft.reset();
    return draft.display;
}

std::string Account::prepareRecoveryKey() {
    std::unique_lock lock(_sessionMutex);
    if (!_session)
        throw CoreError::notUnlocked();
    // A second call replaces the earlier draft, so only the key returned last can be committed.
    _recoveryDraft = std::make_unique<RecoveryDraft>(makeRecoveryDraft(*_session));
    return _recoveryDraft->display;
}

void Account::commitRecoveryKey(const std::string& recoveryKey) {
    std::unique_lock lock(_sessionMutex);
    if (!_session)
        throw CoreError::notUnlocked();
    if (!_recoveryDraft) {
        throw CoreError::invalidInput("no new recovery key is waiting; make a new one");
    }
    // Normalised the same way as the draft's `canonical`, so the comparison is between canonical
    // forms and not the raw text typed.
    const auto canonical = crypto::normalizeRecoveryKey(recoveryKey);
    if (!canonical ||
        !crypto::constantTimeEqual(bytesOf(*canonical), bytesOf(_recoveryDraft->canonical))) {
        throw CoreError::invalidCredentials();
    }
    writeRecoveryDraft(*_recoveryDraft);
    // Reached only after a successful write; a mistyped key or a failed write keeps the draft for
    // another try.
    _recoveryDraft.reset();
}

Account::RecoveryDraft Account::makeRecoveryDraft(const Session& session) const {
    RecoveryDraft d;
    d.display = crypto::generateRecoveryKey();
    d.canonical = *crypto::normalizeRecoveryKey(d.display);
    d.salt = crypto::randomBytes(crypto::kRecoverySaltSize);
    d.keyGeneration = session.keyGeneration();
    // Derived from the canonical form, because the reset normalises what the user types and must
    // arrive at the same wrapping key.
    const SecretBytes kek = crypto::recoveryWrappingKey(d.canonical, d.salt);
    d.wrap = crypto::seal(kek, recoveryWrapBinding(session.accountId(), d.keyGeneration),
                          session.accountKey().span());
    return d;
}

// Writes only while the account is still at the draft's generation; after a rotation the wrap
// would hold an outdated account key.
void Account::writeRecoveryDraft(const RecoveryDraft& d) {
    _store.write([&](Database& db) {
        db.run(
            "UPDATE account SET recovery_salt = ?, recovery_wrap = ? "
            "WHERE singleton = 1 AND key_generation = ?",
            d.salt, d.wrap, d.keyGeneration);
        if (db.changes() != 1) {
            throw CoreError::invalidInput(
                "the account keys changed meanwhile; make a new recovery key");
        }
    });
}

void Account::resetMasterPasswordWithRecoveryKey(const std::string& recoveryKey,
                                                 const std::string& newPassword) {
    requireNonEmpty(newPassword, "new master password");
    {
        std::lock_guard guard(_accountMutex);
        const auto record = requireAccount();
        const auto canonical = crypto::normalizeRecoveryKey(recoveryKey);
        // An unparsable key and an account without a recovery key give the same error as a wrong
        // key.
        if (!canonical || !record.recoveryWrap || !record.recoverySalt) {
            throw CoreError::invalidCredentials();
        }
        const SecretBytes kek = crypto::recoveryWrappingKey(*canonical, *record.recoverySalt);
        auto accountKey = crypto::openSecret(
            kek, recoveryWrapBinding(record.accountId, record.keyGeneration), *record.recoveryWrap);
        if (!accountKey)
            throw CoreError::invalidCredentials();
        verifyFingerprint(record, *accountKey);
        // The recovery columns are not touched, so the same recovery key still works after the
        // reset.
        replacePasswordWrap(record, *accountKey, newPassword);
    }
    lockVault();
}

// Holds both mutexes across clearing and erasing, so no unlock and no operation using the keys can
// run between the two.
void Account::resetLocalData() {
    std::lock_guard guard(_accountMutex);
    std::unique_lock lock(_sessionMutex);
    clearSessionLocked();
    _store.erase();
}

}  // namespace core
