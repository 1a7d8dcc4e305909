// Biometric unlock: the account key wrapped by a random wrapper key, one copy
// per vault. The wrapper key leaves the core once, to be kept in the device's
// biometric storage; the core keeps only the wrapped copy, so neither half
// alone opens anything.

#include <sodium.h>

#include "vault_core/account/account.h"
#include "vault_core/account/account_record.h"
#include "vault_core/store/database.h"

namespace core {

using crypto::SecretBytes;
using store::Database;

namespace {

constexpr int kWrapperKeyEncoding = sodium_base64_VARIANT_URLSAFE_NO_PADDING;

std::string encodeWrapperKey(const SecretBytes& key) {
    std::string out(sodium_base64_encoded_len(key.size(), kWrapperKeyEncoding), '\0');
    sodium_bin2base64(out.data(), out.size(), key.data(), key.size(), kWrapperKeyEncoding);
    out.resize(out.size() - 1);  // the terminator
    return out;
}

// Absent when the text is not a wrapper key this core made.
std::optional<SecretBytes> decodeWrapperKey(const std::string& text) {
    crypto::ensureInitialized();
    SecretBytes key(crypto::kKeySize);
    size_t length = 0;
    const char* end = nullptr;
    if (sodium_base642bin(key.data(), key.size(), text.data(), text.size(), nullptr, &length, &end,
                          kWrapperKeyEncoding) != 0 ||
        length != key.size() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return key;
}

// The wrapped copy of the vault, when one was made under the current keys.
std::optional<std::vector<uint8_t>> loadWrap(Database& db, const std::string& vaultId,
                                             uint64_t keyGeneration) {
    auto s = db.query(
        "SELECT account_key_wrap FROM biometric_keys WHERE vault_id = ? AND key_generation = ?",
        vaultId, keyGeneration);
    if (!s.step())
        return std::nullopt;
    return s.blob(0);
}

// The live vault the call is about; notFound for one that is not.
std::string liveVaultId(Database& db, const AccountRecord& record,
                        const std::optional<std::string>& vaultId) {
    std::string id = vaultId ? *vaultId : record.activeVaultId;
    const auto v = loadVault(db, id);
    if (!v || v->deletedAt)
        throw CoreError::notFound();
    return id;
}

}  // namespace

bool Account::isBiometricEnabled(const std::optional<std::string>& vaultId) {
    if (!_options.biometricStorage)
        return false;
    return _store.read([&](Database& db) {
        const auto record = loadAccount(db);
        if (!record)
            return false;
        const std::string id = liveVaultId(db, *record, vaultId);
        return loadWrap(db, id, record->keyGeneration).has_value();
    });
}

BiometricEnableOutput Account::enableBiometricUnlock(const std::optional<std::string>& vaultId) {
    if (!_options.biometricStorage)
        throw CoreError::unavailable("biometric unlock is not available on this device");
    return withSession([&](const Session& session) {
        return _store.write([&](Database& db) {
            const auto record = loadAccount(db);
            if (!record)
                throw CoreError::notFound();
            const std::string id = liveVaultId(db, *record, vaultId);
            const SecretBytes wrapperKey = SecretBytes::random(crypto::kKeySize);
            db.run(
                "INSERT OR REPLACE INTO biometric_keys "
                "(vault_id, key_generation, created_at, account_key_wrap) VALUES (?, ?, ?, ?)",
                id, session.keyGeneration(), now(),
                crypto::seal(wrapperKey, biometricWrapBinding(id, session.keyGeneration()),
                             session.accountKey().span()));
            return BiometricEnableOutput{encodeWrapperKey(wrapperKey), id};
        });
    });
}

void Account::disableBiometricUnlock(const std::optional<std::string>& vaultId) {
    _store.write([&](Database& db) {
        std::string id;
        if (vaultId) {
            id = *vaultId;  // a deleted vault's copy may go too
        } else if (const auto record = loadAccount(db)) {
            id = record->activeVaultId;
        } else {
            return;  // no account: nothing is on
        }
        db.run("DELETE FROM biometric_keys WHERE vault_id = ?", id);
    });
}

void Account::unlockWithBiometric(const std::string& wrapperKey,
                                  const std::optional<std::string>& vaultId) {
    if (!_options.biometricStorage)
        throw CoreError::invalidCredentials();
    std::lock_guard guard(_accountMutex);
    const auto record = requireAccount();
    std::string id;
    const auto wrap = _store.read([&](Database& db) {
        id = liveVaultId(db, record, vaultId);
        return loadWrap(db, id, record.keyGeneration);
    });
    const auto key = decodeWrapperKey(wrapperKey);
    if (!wrap || !key)
        throw CoreError::invalidCredentials();
    auto accountKey =
        crypto::openSecret(*key, biometricWrapBinding(id, record.keyGeneration), *wrap);
    if (!accountKey)
        throw CoreError::invalidCredentials();
    verifyFingerprint(record, *accountKey);
    installSession(openSession(record, std::move(*accountKey)));
}

}  // namespace core
