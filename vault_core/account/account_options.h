#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "vault_core/crypto/kdf.h"

namespace core {

struct AccountOptions {
    // Empty: $TESSARO_DATA_DIR, else $XDG_DATA_HOME/tessaro, else ~/.local/share/tessaro.
    std::filesystem::path dataDir;
    // Fixed key-derivation settings for every new password wrap, instead of
    // calibrating at account creation (tests and benchmarks).
    std::optional<crypto::KdfParams> kdf;
    // The clock, in ms since the epoch; the system clock when empty.
    std::function<int64_t()> now;
    // Whether the device has biometric storage for wrapper keys. None exists
    // here yet, so turning biometric unlock on is refused (as on a Mac without
    // Touch ID); a backend that keeps the keys sets it.
    bool biometricStorage = false;

    // The settings of a program's core. In builds with test hooks,
    // TESSARO_TEST_FAST_KDF=1 selects the cheapest key derivation so that
    // end-to-end tests do not spend seconds per unlock.
    static AccountOptions fromEnvironment();
};

}  // namespace core
