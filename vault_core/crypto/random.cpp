/*
 * Produces random bytes, UUIDs and tokens from libsodium's generator, starting the library first
 * if needed.
 */
#include "vault_core/crypto/random.h"

#include <sodium.h>

#include "vault_core/crypto/secret_bytes.h"

namespace core::crypto {

std::vector<uint8_t> randomBytes(size_t n) {
    ensureInitialized();
    std::vector<uint8_t> out(n);
    if (n > 0)
        randombytes_buf(out.data(), n);
    return out;
}

std::string randomUuid() {
    auto b = randomBytes(16);
    // Keeps the low four bits and forces the high ones to 4, the version: 0xAB becomes 0x4B.
    b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);
    // Sets the top two bits to 10, so this byte's first digit is 8, 9, a or b.
    b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);
    static const char* hex = "0123456789abcdef";
    std::string out;
    out.reserve(36);
    for (size_t i = 0; i < 16; ++i) {
        // Dashes before these bytes give groups of 8, 4, 4, 4 and 12 digits.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out.push_back('-');
        out.push_back(hex[b[i] >> 4]);
        out.push_back(hex[b[i] & 0x0F]);
    }
    return out;
}

std::string randomToken(size_t n) {
    ensureInitialized();
    static const char* alphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string out;
    out.reserve(n);
    // randombytes_uniform picks each of the 36 characters equally often, which a plain remainder
    // would not.
    for (size_t i = 0; i < n; ++i)
        out.push_back(alphabet[randombytes_uniform(36)]);
    return out;
}

}  // namespace core::crypto
