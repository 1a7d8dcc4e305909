#pragma once

// The LAN sync server: serves one folder (the vault's sync folder) to paired
// devices over the encrypted channel. A device that is not paired can only
// ask to pair, and only while the pairing window is open: with the six-digit
// code shown on this desktop, at most kMaxCodeTries wrong codes per window
// (the window closes then, and each wrong code costs the asker a second).
// A pairing closes the window. Every other request needs a token of a device
// still paired; a device removed here is disconnected at once.
//
// Until a connection has paired or proved its pairing it sends small frames
// only, has authDeadline for the handshake and that proof, and each address
// has at most kMaxWaitingPerAddress such connections (a newer one lets the
// oldest go), so idle or hostile peers neither fill the server's memory nor
// take the places of paired devices.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "base/unique_fd.h"
#include "vault_core/lan/lan_channel.h"
#include "vault_core/lan/lan_devices.h"
#include "vault_core/sync_stores/folder_store.h"

namespace wire {
class Reader;
}

namespace core::lan {

inline constexpr int kMaxCodeTries = 5;
inline constexpr size_t kMaxWaitingPerAddress = 4;
inline constexpr size_t kMaxWaiting = 32;

class LanServer {
public:
    struct Settings {
        std::string bindAddress = "0.0.0.0";
        uint16_t port = 0;  // 0: any free port
        std::chrono::seconds pairingLifetime{300};
        // What a wrong pairing code costs the asker.
        std::chrono::milliseconds wrongCodeDelay{1000};
        // Connections of paired devices.
        size_t maxConnections = 16;
        // How long a connection may take to prove its pairing (or pair).
        std::chrono::milliseconds authDeadline{10000};
    };

    // Listens at once; throws CoreError::io when the port cannot be had.
    LanServer(Settings settings, LanIdentity identity, std::filesystem::path folder,
              DeviceRegistry& devices, std::function<int64_t()> now);
    ~LanServer();
    LanServer(const LanServer&) = delete;
    LanServer& operator=(const LanServer&) = delete;

    uint16_t port() const { return _port; }
    const std::filesystem::path& folder() const { return _folder; }
    const std::string& fingerprint() const { return _fingerprint; }

    // A fresh code, valid for the pairing lifetime.
    std::string openPairing();
    void closePairing();
    bool pairingOpen();
    // The code of the open window, or "".
    std::string pairingCode();
    // The connections not yet paired or proved, that are still served.
    size_t waitingConnections();
    // The most the frames being received held in memory at once.
    size_t peakFrameBytes() const { return _frames.peak(); }
    // Ends the connections of a device that is no longer paired.
    void disconnect(const std::string& deviceId);

private:
    struct Connection;

    void acceptLoop();
    void serve(const std::shared_ptr<Connection>& c);
    void admit(base::UniqueFd fd, uint32_t address);
    std::vector<uint8_t> pairOffer(Connection& c, wire::Reader& r);
    std::vector<uint8_t> pairConfirm(Connection& c, wire::Reader& r);
    std::vector<uint8_t> answer(Connection& c, std::span<const uint8_t> request);

    Settings _settings;
    LanIdentity _identity;
    std::string _fingerprint;
    std::filesystem::path _folder;
    sync::FolderStore _store;
    DeviceRegistry& _devices;
    std::function<int64_t()> _now;
    base::UniqueFd _listenFd;
    base::UniqueFd _stopFd;
    uint16_t _port = 0;
    std::thread _acceptor;
    FrameBudget _frames;

    std::mutex _mutex;
    std::list<std::shared_ptr<Connection>> _connections;  // guarded by _mutex
    std::string _code;                                    // guarded by _mutex
    int64_t _codeExpiresAt = 0;
    int _offers = 0;
    bool _windowOpen = false;
};

}  // namespace core::lan
