#pragma once

// The devices paired with this desktop's LAN server. Each holds a random
// token; only a digest of it is kept (sealed in the store), so the store
// never holds a token that would let a copy of it sync.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "vault_core/account/account.h"
#include "wire_codec/schema/std_side.h"
#include "wire_codec/schema/sync_types.h"

namespace core::lan {

using LanDevice = wire::schema::LanDeviceDto<wire::schema::StdSide>;

class DeviceRegistry {
public:
    explicit DeviceRegistry(Account& account);

    // Reads the pairings (needs the unlocked state).
    void load();
    struct Paired {
        std::string deviceId;
        std::string token;
    };
    // A new pairing for a device of this name.
    Paired pair(const std::string& name);
    // The device the token belongs to (its last-seen time is brought up to date).
    std::optional<std::string> authenticate(const std::string& token);
    std::vector<LanDevice> list();
    bool revoke(const std::string& deviceId);

private:
    Account& _account;
    std::mutex _mutex;
    // digest (hex) -> device id, of the pairings in force
    std::map<std::string, std::string> _byVerifier;
};

}  // namespace core::lan
