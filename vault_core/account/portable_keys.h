#pragma once

// The key hierarchy as a sync location carries it, so that another device of
// the account opens it with the master password: the account's public facts
// and its account key wrapped by the password (bound to the account id and
// key generation, exactly as this device stores it), and vault keys that
// arrive from there.

#include <cstdint>
#include <string>
#include <vector>

#include "vault_core/crypto/kdf.h"
#include "vault_core/crypto/secret_bytes.h"

namespace core {

struct PortableKeys {
    std::string accountId;
    uint64_t keyGeneration = 1;
    crypto::KdfParams kdf;
    std::vector<uint8_t> kdfSalt;
    std::vector<uint8_t> passwordWrap;
    std::string fingerprint;
};

// A vault whose key came from a sync location.
struct PortableVault {
    std::string name;
    crypto::SecretBytes key;
};

}  // namespace core
