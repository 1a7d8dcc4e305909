#pragma once

// Keyed digests of short texts, for finding a sealed value by equality
// without storing the value (a blind index): under one key, equal texts give
// equal digests; without the key, a digest tells nothing about its text.

#include <cstdint>
#include <string_view>

#include "vault_core/crypto/secret_bytes.h"

namespace core::crypto {

class TagKey {
public:
    // The key for one `purpose` (exactly 8 characters) derived from `parent`
    // (a 32-byte key), so that a digest never reveals anything the parent
    // key protects elsewhere.
    TagKey(const SecretBytes& parent, std::string_view purpose);

    // BLAKE2b under this key of `text` in the name of `domain` (what the
    // digest is kept for), its first 8 bytes: digests of one text for two
    // domains differ.
    uint64_t digest(std::string_view domain, std::string_view text) const;

private:
    SecretBytes _key;
};

}  // namespace core::crypto
