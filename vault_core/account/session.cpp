/*
 * Keeps the opened keys of one account in memory and seals or opens row values with them. Vault
 * operations pick their key by the vault id inside the row binding, so callers pass no key. Vault
 * ids sit in two collections, one for opened keys and one for ids whose key could not be read; a
 * lookup tries them in that order and then answers notFound. Nothing here takes a lock, so callers
 * must keep changes to the vaults apart from their use.
 */
#include "vault_core/account/session.h"

#include "vault_core/common/core_error.h"
#include "vault_core/crypto/kdf.h"

namespace core {

// Does not return; the open methods dereference their result right after calling it.
void throwUnreadable(const crypto::RowBinding& row) {
    throw CoreError::corrupted("a stored value (" + std::string(row.table) + "." +
                               std::string(row.column) + " of " + std::string(row.rowId) +
                               ") failed to decrypt; the vault file may be damaged");
}

Session::Session(std::string accountId, uint64_t keyGeneration, crypto::SecretBytes accountKey)
    : _accountId(std::move(accountId)),
      _keyGeneration(keyGeneration),
      _accountKey(std::move(accountKey)) {}

bool Session::hasVault(std::string_view vaultId) const {
    return _vaultKeys.contains(vaultId);
}

// The reference points into the stored entry and ends when that vault is removed.
const crypto::SecretBytes& Session::vaultKey(std::string_view vaultId) const {
    if (auto it = _vaultKeys.find(vaultId); it != _vaultKeys.end())
        return it->second.key;
    if (_unreadable.contains(vaultId)) {
        throw CoreError::corrupted("the key of vault " + std::string(vaultId) +
                                   " failed to decrypt; the vault file may be damaged");
    }
    throw CoreError::notFound();
}

const crypto::TagKey& Session::vaultTagKey(std::string_view vaultId) const {
    const auto it = _vaultKeys.find(vaultId);
    if (it == _vaultKeys.end())
        vaultKey(vaultId);  // throws notFound or corrupted
    // Reached with an entry only when the vault is known, so missing tags mean that addVault was
    // given a key of another size.
    if (it == _vaultKeys.end() || !it->second.tags) {
        throw CoreError::corrupted("the key of vault " + std::string(vaultId) +
                                   " has the wrong size; the vault file may be damaged");
    }
    return *it->second.tags;
}

std::vector<uint8_t> Session::sealForVault(const crypto::RowBinding& row,
                                           std::span<const uint8_t> plaintext) const {
    return crypto::seal(vaultKey(row.vaultId), row, plaintext);
}

std::vector<uint8_t> Session::sealForVault(const crypto::RowBinding& row,
                                           std::string_view plaintext) const {
    return crypto::seal(vaultKey(row.vaultId), row, plaintext);
}

std::string Session::openForVault(const crypto::RowBinding& row,
                                  std::span<const uint8_t> sealed) const {
    auto plain = crypto::open(vaultKey(row.vaultId), row, sealed);
    if (!plain)
        throwUnreadable(row);
    return std::move(*plain);
}

std::vector<uint8_t> Session::sealForAccount(const crypto::RowBinding& row,
                                             std::string_view plaintext) const {
    return crypto::seal(_accountKey, row, plaintext);
}

std::string Session::openForAccount(const crypto::RowBinding& row,
                                    std::span<const uint8_t> sealed) const {
    auto plain = crypto::open(_accountKey, row, sealed);
    if (!plain)
        throwUnreadable(row);
    return std::move(*plain);
}

void Session::addVault(const std::string& vaultId, crypto::SecretBytes key) {
    _unreadable.erase(vaultId);
    std::optional<crypto::TagKey> tags;
    // The tag key is derived while `key` is still whole, since the next statement moves it away. A
    // key of the wrong size is stored without tags.
    if (key.size() == crypto::kKeySize)
        tags.emplace(key, "rowtags1");
    _vaultKeys.insert_or_assign(vaultId, VaultKeys{std::move(key), std::move(tags)});
}

void Session::addUnreadableVault(const std::string& vaultId) {
    // A key added earlier is kept and still wins in vaultKey, which looks there first.
    _unreadable.insert(vaultId);
}

// An id found in neither collection is ignored.
void Session::removeVault(std::string_view vaultId) {
    if (auto it = _vaultKeys.find(vaultId); it != _vaultKeys.end())
        _vaultKeys.erase(it);
    if (auto it = _unreadable.find(vaultId); it != _unreadable.end())
        _unreadable.erase(it);
}

}  // namespace core
