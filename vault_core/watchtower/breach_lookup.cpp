/*
 * Hashes a password with OpenSSL's one-shot digest and spells the result in upper-case hex, the
 * key form used by BreachLookup; a digest failure throws.
 */
#include "vault_core/watchtower/breach_lookup.h"

#include <openssl/evp.h>

#include "vault_core/common/core_error.h"

namespace core::watchtower {

std::string sha1Hex(std::string_view password) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!EVP_Digest(password.data(), password.size(), digest, &length, EVP_sha1(), nullptr)) {
        throw CoreError::internal("SHA-1 is unavailable");
    }
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        // High half first: byte 0xAF becomes "AF".
        out.push_back(hex[digest[i] >> 4]);
        out.push_back(hex[digest[i] & 15]);
    }
    return out;
}

}  // namespace core::watchtower
