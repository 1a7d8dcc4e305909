/*
 * Computes a time-based code from a seed. generateTotp parses the text and takes the given time or
 * the system clock; totpAt turns the time into a step counter, runs HMAC over it with the seed's
 * digest, and cuts the result to decimal digits.
 */
#include "vault_core/totp/totp.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <chrono>

#include "vault_core/common/core_error.h"

namespace core::totp {
namespace {

const EVP_MD* digestOf(OtpAlgorithm a) {
    switch (a) {
        case OtpAlgorithm::sha1:
            return EVP_sha1();
        case OtpAlgorithm::sha256:
            return EVP_sha256();
        case OtpAlgorithm::sha512:
            return EVP_sha512();
    }
    return EVP_sha1();
}

uint64_t nowSeconds() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(now).count());
}

}  // namespace

TotpCode totpAt(const OtpSeed& seed, uint64_t unixSeconds) {
    // All seconds of a step share one counter: with period 30, 59 gives 1 and 60 gives 2. The
    // period must not be 0, which parseOtpSeed ensures.
    const uint64_t counter = unixSeconds / seed.period;
    // HMAC reads the counter as eight bytes, highest first.
    uint8_t message[8];
    for (int i = 0; i < 8; ++i)
        message[i] = static_cast<uint8_t>(counter >> (8 * (7 - i)));

    uint8_t mac[EVP_MAX_MD_SIZE];
    unsigned int macLength = 0;
    // The offset below can be 15 and four bytes are read from it, so index 18 must exist; 20 bytes
    // cover that.
    if (!HMAC(digestOf(seed.algorithm), seed.secret.data(), static_cast<int>(seed.secret.size()),
              message, sizeof message, mac, &macLength) ||
        macLength < 20) {
        throw CoreError::internal("the one-time-password HMAC failed");
    }
    // Dynamic truncation: four bytes at the offset named by the last nibble.
    const unsigned offset = mac[macLength - 1] & 0x0f;
    const uint32_t binary = (static_cast<uint32_t>(mac[offset] & 0x7f) << 24) |
                            (static_cast<uint32_t>(mac[offset + 1]) << 16) |
                            (static_cast<uint32_t>(mac[offset + 2]) << 8) | mac[offset + 3];
    // Powers of ten up to nine digits fit uint32_t; parsed seeds have 6 to 8.
    uint32_t modulus = 1;
    for (uint32_t i = 0; i < seed.digits; ++i)
        modulus *= 10;

    std::string code = std::to_string(binary % modulus);
    // Puts back leading zeros: 81804 with six digits becomes 081804.
    code.insert(0, seed.digits - code.size(), '0');
    return TotpCode{std::move(code), seed.period - static_cast<uint32_t>(unixSeconds % seed.period),
                    seed.period, seed.digits};
}

TotpCode generateTotp(std::string_view seed, std::optional<uint64_t> unixSeconds) {
    return totpAt(parseOtpSeed(seed), unixSeconds.value_or(nowSeconds()));
}

}  // namespace core::totp
