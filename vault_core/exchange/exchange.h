#pragma once

// Items leaving and entering the vault as files of our own:
//
// - the encrypted bundle (.tqvault): every item of the active vault that is
//   not in the trash, with its files, sealed under a key derived from a
//   password the user chooses (Argon2id); restoring adds the items anew;
// - the share envelope (.tqshare): one item sealed under a fresh random key
//   that travels separately ("TQS1-..."), refused after its expiry.
//
// Both are authenticated before anything inside them is read: a wrong
// password or key fails with invalidCredentials, a file that was altered or
// cut with corrupted, one that is not ours at all with invalidInput, an
// expired envelope with invalidInput saying so.

#include <cstdint>
#include <string>

#include "vault_core/crypto/kdf.h"
#include "vault_core/derivation/costly_derivation.h"
#include "vault_core/items/items.h"
#include "wire_codec/schema/exchange_types.h"
#include "wire_codec/schema/std_side.h"

namespace core::exchange {

// The records this module answers with, as the bridge carries them.
using ShareEnvelopeDto = wire::schema::ShareEnvelopeDto<wire::schema::StdSide>;

// The largest bundle or envelope text read.
inline constexpr size_t kMaxBundleBytes = size_t{1024} * 1024 * 1024;
inline constexpr size_t kMaxEnvelopeBytes = size_t{16} * 1024 * 1024;
// The longest envelope lifetime accepted (a year).
inline constexpr uint64_t kMaxEnvelopeTtlSeconds = 366ull * 24 * 3600;

class Exchange {
public:
    // `bundleKdf` is the key derivation of new bundles (bundles carry theirs,
    // so any stays readable).
    // A bundle's costly key derivation runs through `derivations` (the user's agreement).
    Exchange(Account& account, items::Items& items, derivation::Derivations& derivations,
             crypto::KdfParams bundleKdf);

    std::string exportEncryptedBundle(const std::string& password);
    uint32_t importEncryptedBundle(const std::string& bundle, const std::string& password);

    ShareEnvelopeDto createShareEnvelope(const std::string& itemId, uint64_t ttlSeconds);
    // The item as JSON text (item_json.h); nothing is stored.
    std::string openShareEnvelope(const std::string& envelope, const std::string& key);
    // Stores the item as a new item of the active vault; answers its id.
    std::string importShareEnvelopeToVault(const std::string& envelope, const std::string& key);

    void setBundleKdf(const crypto::KdfParams& p) { _bundleKdf = p; }

private:
    items::ItemInput openEnvelope(const std::string& envelope, const std::string& key);

    Account& _account;
    items::Items& _items;
    derivation::Derivations& _derivations;
    crypto::KdfParams _bundleKdf;
};

// The Argon2id cost of new bundles: libsodium's "moderate" preset, as a
// bundle may be kept anywhere.
crypto::KdfParams defaultBundleKdf();

}  // namespace core::exchange
