#pragma once

// The LAN side of sync: this desktop's server (its identity, its pairing
// window, the devices paired with it, discovery) and the joining side
// (discovering, pairing, the sync location of a paired desktop). The server
// runs only while the vault is unlocked: a lock stops it.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "vault_core/account/account.h"
#include "vault_core/lan/lan_client_store.h"
#include "vault_core/lan/lan_devices.h"
#include "vault_core/lan/lan_discovery.h"
#include "vault_core/lan/lan_server.h"

namespace core::lan {

using LanServerInfo = wire::schema::LanServerInfoDto<wire::schema::StdSide>;
using LanPaired = wire::schema::LanPairedDto<wire::schema::StdSide>;

struct LanOptions {
    // Where the server listens (all networks of this machine by default).
    std::string bindAddress = "0.0.0.0";
    // The port the server asks for first; the one it got is kept for next time.
    uint16_t port = 47825;
    uint16_t discoveryPort = 47826;
    // How this device names itself to the others.
    std::string deviceName;
    std::chrono::seconds pairingLifetime{300};
    std::chrono::milliseconds wrongCodeDelay{1000};

    // TESSARO_LAN_BIND_ADDRESS, TESSARO_LAN_PORT and TESSARO_LAN_DISCOVERY_PORT
    // override the defaults; the device name is the host name.
    static LanOptions fromEnvironment();
};

class LanService {
public:
    LanService(Account& account, LanOptions options);
    ~LanService();
    LanService(const LanService&) = delete;
    LanService& operator=(const LanService&) = delete;

    // (Re)starts the server for `folder` with a fresh pairing window.
    LanServerInfo start(const std::filesystem::path& folder);
    void stop();
    // Works while locked.
    LanServerInfo status();
    bool pairingOpen();
    void closePairing();
    std::vector<LanDevice> devices();
    bool revoke(const std::string& deviceId);
    std::optional<std::filesystem::path> servedFolder();

    std::vector<LanPeer> discover(uint32_t milliseconds);
    LanPaired pair(const std::string& host, uint16_t port, const std::string& fingerprint,
                   const std::string& code);

private:
    LanIdentity identity();  // loaded or made (needs the unlocked state)
    std::optional<std::string> storedFingerprint();

    Account& _account;
    LanOptions _options;
    DeviceRegistry _devices;
    int _lockListener = 0;
    std::mutex _mutex;
    std::unique_ptr<LanServer> _server;              // guarded by _mutex
    std::unique_ptr<DiscoveryResponder> _responder;  // guarded by _mutex
    std::vector<std::thread> _stopping;              // servers stopped by a lock
};

}  // namespace core::lan
