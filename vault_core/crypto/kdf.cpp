/*
 * Turns a password into a key with Argon2id and picks how costly that should be. Every derivation
 * goes through deriveKey, which refuses settings outside the accepted range before any memory is
 * spent. Calibration times real derivations on the current machine, lowering memory first and then
 * setting the number of passes.
 */
#include "vault_core/crypto/kdf.h"

#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "vault_core/common/core_error.h"

namespace core::crypto {
namespace {

constexpr uint64_t kMaxMemLimit = 4ULL << 30;
constexpr uint64_t kMaxOpsLimit = 64;

// Times one full derivation with a throwaway password and salt; p must be usable, or deriveKey
// throws.
double secondsFor(const KdfParams& p) {
    const std::vector<uint8_t> salt(kKdfSaltSize, 0x5a);
    const auto start = std::chrono::steady_clock::now();
    SecretBytes k = deriveKey("calibration", salt, p);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

KdfParams interactiveParams() {
    return {crypto_pwhash_ALG_ARGON2ID13, crypto_pwhash_OPSLIMIT_INTERACTIVE,
            crypto_pwhash_MEMLIMIT_INTERACTIVE};
}

KdfParams minimumParams() {
    return {crypto_pwhash_ALG_ARGON2ID13, crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN};
}

// The upper limits keep a damaged record from demanding endless time or memory.
bool isUsable(const KdfParams& p) {
    return p.algorithm == crypto_pwhash_ALG_ARGON2ID13 &&
           p.opsLimit >= crypto_pwhash_OPSLIMIT_MIN && p.opsLimit <= kMaxOpsLimit &&
           p.memLimit >= crypto_pwhash_MEMLIMIT_MIN && p.memLimit <= kMaxMemLimit;
}

KdfParams atLeastInteractive(const KdfParams& p) {
    const KdfParams floor = interactiveParams();
    return {floor.algorithm, std::max(p.opsLimit, floor.opsLimit),
            std::max(p.memLimit, floor.memLimit)};
}

KdfParams calibrate(double targetSeconds) {
    ensureInitialized();
    const KdfParams floor = interactiveParams();
    // Memory is what makes guessing expensive on GPUs, so start with a generous
    // amount and only give it up on a machine too slow to afford it.
    KdfParams p{floor.algorithm, floor.opsLimit, 256ULL << 20};
    double t = secondsFor(p);
    // With a target of 0.5 s, memory is halved while a run takes over 0.7 s, for instance 256 to
    // 128 to 64 MiB, and never drops below the floor.
    while (t > targetSeconds * 1.4 && p.memLimit > floor.memLimit) {
        p.memLimit = std::max(p.memLimit / 2, floor.memLimit);
        t = secondsFor(p);
    }
    // Time grows about linearly with the number of passes.
    const double perPass = t / static_cast<double>(p.opsLimit);
    // If 2 passes took 0.2 s, one takes 0.1 s and a 0.5 s target gives 5. The 1e-6 keeps the
    // division away from zero.
    const auto passes =
        static_cast<uint64_t>(std::llround(targetSeconds / std::max(perPass, 1e-6)));
    // However fast or slow the machine, the result stays between the floor and 16 passes, inside
    // what isUsable accepts.
    p.opsLimit = std::clamp<uint64_t>(passes, floor.opsLimit, 16);
    return p;
}

SecretBytes deriveKey(std::string_view password, std::span<const uint8_t> salt,
                      const KdfParams& params) {
    ensureInitialized();
    if (!isUsable(params) || salt.size() != kKdfSaltSize) {
        throw CoreError::corrupted("the stored key-derivation settings are not valid");
    }
    SecretBytes key(kKeySize);
    if (crypto_pwhash(key.data(), key.size(), password.data(), password.size(), salt.data(),
                      params.opsLimit, static_cast<size_t>(params.memLimit),
                      params.algorithm) != 0) {
        throw CoreError::internal("key derivation failed: not enough memory");
    }
    return key;
}

}  // namespace core::crypto
