/*
 * Wraps libsodium's generic hash and key derivation, with crypto::ensureInitialized() run before
 * each libsodium call. Plain digests leave as hex text through toHex, while keyed digests and
 * derived keys stay raw bytes.
 */
#include "vault_core/sync_stores/digest.h"

#include <sodium.h>

namespace core::sync {

std::string toHex(std::span<const uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) {
        // High half first, so the byte 0x3f becomes "3f".
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 15]);
    }
    return out;
}

std::string digestHex(std::span<const uint8_t> data, size_t bytes) {
    crypto::ensureInitialized();
    std::vector<uint8_t> out(bytes);
    // BLAKE2b takes the output length into the hash itself, so digests made with different `bytes`
    // are unrelated, not prefixes of each other.
    crypto_generichash(out.data(), out.size(), data.data(), data.size(), nullptr, 0);
    return toHex(out);
}

std::vector<uint8_t> keyedDigest(const crypto::SecretBytes& key, std::span<const uint8_t> data,
                                 size_t bytes) {
    crypto::ensureInitialized();
    std::vector<uint8_t> out(bytes);
    // Only the first crypto_generichash_KEYBYTES_MAX bytes of a longer key take part in the
    // digest.
    crypto_generichash(out.data(), out.size(), data.data(), data.size(), key.data(),
                       std::min<size_t>(key.size(), crypto_generichash_KEYBYTES_MAX));
    return out;
}

crypto::SecretBytes subkey(const crypto::SecretBytes& key, uint64_t id, const char context[8]) {
    crypto::ensureInitialized();
    crypto::SecretBytes out(crypto_kdf_KEYBYTES);
    // No key length is passed: libsodium reads crypto_kdf_KEYBYTES bytes, so `key` must hold at
    // least that many.
    crypto_kdf_derive_from_key(out.data(), out.size(), id, context, key.data());
    return out;
}

}  // namespace core::sync
