/*
 * Derives a separate hashing key from a parent key and uses it to turn a domain and a text into a
 * 64-bit number. The constructor does the derivation once, and digest then only reads that key.
 */
#include "vault_core/crypto/keyed_tag.h"

#include <sodium.h>

#include <algorithm>

#include "vault_core/common/core_error.h"

namespace core::crypto {

TagKey::TagKey(const SecretBytes& parent, std::string_view purpose)
    : _key(crypto_generichash_KEYBYTES) {
    if (parent.size() != crypto_kdf_KEYBYTES || purpose.size() != crypto_kdf_CONTEXTBYTES)
        throw CoreError::internal("a tag key needs a 32-byte key and an 8-character purpose");
    // The context is a plain 8-byte array without a terminator; the size check above guarantees
    // that the copy fills it.
    char context[crypto_kdf_CONTEXTBYTES];
    purpose.copy(context, sizeof context);
    if (crypto_kdf_derive_from_key(_key.data(), _key.size(), 1, context, parent.data()) != 0)
        throw CoreError::internal("a tag key could not be derived");
}

uint64_t TagKey::digest(std::string_view domain, std::string_view text) const {
    uint8_t out[8];
    crypto_generichash_state state;
    crypto_generichash_init(&state, _key.data(), _key.size(), sizeof out);
    // The domain's length first: no domain and text run into another pair.
    const auto size = static_cast<uint8_t>(std::min<size_t>(domain.size(), 255));
    // "title" with "github" is hashed as 5, title, github, but "titleg" with "ithub" starts with
    // 6.
    crypto_generichash_update(&state, &size, 1);
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(domain.data()), size);
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(text.data()),
                              text.size());
    crypto_generichash_final(&state, out, sizeof out);
    sodium_memzero(&state, sizeof state);
    uint64_t v = 0;
    // Reads the bytes with out[0] as the lowest, so the number is the same on any byte order.
    for (int i = 7; i >= 0; --i)
        v = v << 8 | out[i];
    return v;
}

}  // namespace core::crypto
