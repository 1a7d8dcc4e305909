/*
 * Runs the desktop's LAN server for one account and offers the calls a joining device needs.
 * start() loads or makes the identity kept sealed in the database, builds a server and then a
 * discovery responder for a folder, and returns the pairing code and address to show. _mutex
 * guards the server, the responder and the list of stopping threads. Locking the account takes the
 * server and the responder away and ends them on a separate thread, which the destructor joins.
 * discover() and pair() use the options alone, so they work with no server running.
 */
#include "vault_core/lan/lan_service.h"

#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <thread>

#include "vault_core/common/core_error.h"
#include "vault_core/store/database.h"

namespace core::lan {

using store::Database;

namespace {

// Gives no value for an unset, empty or malformed variable, so the caller keeps its default. The
// whole text must be a number from 0 to 65535: "8080" and "0" pass, "80x" and "70000" do not. A
// number too large for long comes back as LONG_MAX and fails the range check.
std::optional<uint16_t> portFrom(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr || *v == 0)
        return std::nullopt;
    char* end = nullptr;
    const long p = std::strtol(v, &end, 10);
    if (end == nullptr || *end != 0 || p < 0 || p > 65535)
        return std::nullopt;
    return static_cast<uint16_t>(p);
}

// identity() seals and opens the secret key with this same binding, so a change here also affects
// rows already stored.
crypto::RowBinding identityBinding() {
    return {"lan_identity", "secret_key", "lan", "", 1};
}

std::string lower(std::string s) {
    // tolower is undefined for negative values, which a plain char above 127 can be, hence the
    // cast.
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

LanOptions LanOptions::fromEnvironment() {
    LanOptions o;
    if (const char* v = std::getenv("TESSARO_LAN_BIND_ADDRESS"); v != nullptr && *v != 0)
        o.bindAddress = v;
    if (auto p = portFrom("TESSARO_LAN_PORT"))
        o.port = *p;
    if (auto p = portFrom("TESSARO_LAN_DISCOVERY_PORT"))
        o.discoveryPort = *p;
    // The last byte is kept out of the call and stays zero, so even a host name cut short is
    // terminated. On failure the device name stays empty.
    char host[256] = {0};
    if (::gethostname(host, sizeof host - 1) == 0)
        o.deviceName = host;
    return o;
}

LanService::LanService(Account& account, LanOptions options)
    : _account(account), _options(std::move(options)), _devices(account) {
    // The lock holds the keys exclusively: the server is stopped on another
    // thread, since its connections may be waiting for them.
    _lockListener = _account.addLockListener([this] {
        std::unique_ptr<LanServer> server;
        std::unique_ptr<DiscoveryResponder> responder;
        {
            // Taken out under the mutex, so other calls see no server from here on, although it
            // may still be shutting down.
            std::lock_guard lock(_mutex);
            server = std::move(_server);
            responder = std::move(_responder);
        }
        if (server || responder) {
            std::lock_guard lock(_mutex);
            // The thread owns both objects and ends the responder first, so discovery stops
            // announcing a server that is going away. It stays in _stopping until the destructor
            // joins it.
            _stopping.emplace_back([s = std::move(server), r = std::move(responder)]() mutable {
                r.reset();
                s.reset();
            });
        }
    });
}

// The listener goes first, so that no lock can add another stopping thread. The threads must be
// joined before the members go, since the servers they end hold a reference to _devices.
LanService::~LanService() {
    _account.removeLockListener(_lockListener);
    stop();
    std::vector<std::thread> stopping;
    {
        std::lock_guard lock(_mutex);
        stopping = std::move(_stopping);
    }
    for (auto& t : stopping)
        t.join();
}

LanIdentity LanService::identity() {
    return _account.withSession([&](const Session& s) {
        // Lookup and insert share one write: the first call makes the key pair, later ones return
        // the stored one, so paired devices keep seeing the same fingerprint. A new row has a NULL
        // port, which start() reads as none kept.
        return _account.store().write([&](Database& db) {
            auto q =
                db.prepare("SELECT public_key, secret_key FROM lan_identity WHERE singleton = 1");
            if (q.step()) {
                LanIdentity id;
                id.publicKey = q.blob(0);
                const std::string secret = s.openForAccount(identityBinding(), q.blob(1));
                id.secretKey = crypto::SecretBytes::copyOf(
                    std::span(reinterpret_cast<const uint8_t*>(secret.data()), secret.size()));
                return id;
            }
            LanIdentity id = LanIdentity::generate();
            db.run(
                "INSERT INTO lan_identity (singleton, public_key, secret_key, port) VALUES "
                "(1, ?, ?, NULL)",
                id.publicKey,
                s.sealForAccount(identityBinding(), std::string_view(reinterpret_cast<const char*>(
                                                                         id.secretKey.data()),
                                                                     id.secretKey.size())));
            return id;
        });
    });
}

// Reads only the public key, which is stored unsealed, so no session is needed and status() can
// call it while locked. Empty until identity() has made the row.
std::optional<std::string> LanService::storedFingerprint() {
    return _account.store().read([](Database& db) -> std::optional<std::string> {
        auto q = db.prepare("SELECT public_key FROM lan_identity WHERE singleton = 1");
        if (!q.step())
            return std::nullopt;
        return fingerprintOf(q.blob(0));
    });
}

LanServerInfo LanService::start(const std::filesystem::path& folder) {
    // Done before _mutex is taken: the lock listener wants _mutex while the lock holds the keys,
    // so waiting for the keys with _mutex held could deadlock.
    LanIdentity id = identity();
    _devices.load();
    const auto stored = _account.store().read([](Database& db) -> std::optional<uint16_t> {
        auto q = db.prepare("SELECT port FROM lan_identity WHERE singleton = 1");
        if (q.step() && !q.isNull(0))
            return static_cast<uint16_t>(q.int64(0));
        return std::nullopt;
    });
    std::lock_guard lock(_mutex);
    // A server already serving this folder is kept with its port and connections, and only gets a
    // new pairing window.
    if (!_server || _server->folder() != folder) {
        // The old server goes before the new one is built, so that its port is free again. If the
        // new one throws, no server is left and status() reports it as stopped.
        _responder.reset();
        _server.reset();
        LanServer::Settings settings;
        settings.bindAddress = _options.bindAddress;
        // A configured 0 stays 0 and ignores the kept port. Otherwise the kept port wins: with
        // 47825 configured and 50000 stored, 50000 is asked for.
        settings.port = _options.port == 0 ? 0 : stored.value_or(_options.port);
        settings.pairingLifetime = _options.pairingLifetime;
        settings.wrongCodeDelay = _options.wrongCodeDelay;
        _server = std::make_unique<LanServer>(settings, std::move(id), folder, _devices,
                                              [this] { return _account.now(); });
        // An empty optional differs from every port, so the first start writes the row too; later
        // ones write only when the port changed.
        if (_options.port != 0 && stored != _server->port()) {
            const uint16_t port = _server->port();
            _account.store().write([&](Database& db) {
                db.run("UPDATE lan_identity SET port = ? WHERE singleton = 1", port);
            });
        }
        // Built after the server because it announces the port the server really got.
        _responder = std::make_unique<DiscoveryResponder>(
            _options.bindAddress, _options.discoveryPort,
            LanPeer{_options.deviceName, "", _server->port(), _server->fingerprint()});
    }
    const std::string code = _server->openPairing();
    const std::string address =
        _options.bindAddress == "0.0.0.0" ? localNetworkAddress() : _options.bindAddress;
    return {true, _server->port(), code, _server->fingerprint(), address};
}

void LanService::stop() {
    // Both are destroyed on return, after the mutex is released and in reverse order: the
    // responder, then the server. Unlike the lock listener, this makes the caller wait for the
    // shutdown.
    std::unique_ptr<LanServer> server;
    std::unique_ptr<DiscoveryResponder> responder;
    {
        std::lock_guard lock(_mutex);
        server = std::move(_server);
        responder = std::move(_responder);
    }
}

LanServerInfo LanService::status() {
    {
        std::lock_guard lock(_mutex);
        if (_server) {
            const std::string address =
                _options.bindAddress == "0.0.0.0" ? localNetworkAddress() : _options.bindAddress;
            return {true, _server->port(), _server->pairingCode(), _server->fingerprint(), address};
        }
    }
    // Reached without _mutex, so the database is not read while holding it.
    return {false, 0, "", storedFingerprint().value_or(""), ""};
}

bool LanService::pairingOpen() {
    std::lock_guard lock(_mutex);
    return _server && _server->pairingOpen();
}

void LanService::closePairing() {
    std::lock_guard lock(_mutex);
    if (_server)
        _server->closePairing();
}

std::vector<LanDevice> LanService::devices() {
    return _devices.list();
}

bool LanService::revoke(const std::string& deviceId) {
    // The registry comes first, so a device that reconnects right after being disconnected is no
    // longer paired.
    const bool removed = _devices.revoke(deviceId);
    std::lock_guard lock(_mutex);
    if (_server)
        _server->disconnect(deviceId);
    return removed;
}

std::optional<std::filesystem::path> LanService::servedFolder() {
    std::lock_guard lock(_mutex);
    if (!_server)
        return std::nullopt;
    return _server->folder();
}

std::vector<LanPeer> LanService::discover(uint32_t milliseconds) {
    if (milliseconds > 30000)
        throw CoreError::invalidInput("discovery listens for at most 30 seconds");
    auto peers = discoverPeers(_options.discoveryPort, milliseconds);
    // Finding nobody is an error only when this machine has no local address; otherwise the empty
    // list is returned.
    if (peers.empty() && localNetworkAddress().empty()) {
        throw CoreError::unavailable(
            "lan_no_wifi: this device is not on a local network; join the same network as the "
            "other computer");
    }
    return peers;
}

LanPaired LanService::pair(const std::string& host, uint16_t port, const std::string& fingerprint,
                           const std::string& code) {
    if (host.empty() || port == 0 || fingerprint.empty())
        throw CoreError::invalidInput(
            "the computer to pair with needs an address, a port and a fingerprint");
    // The fingerprint is used and returned in lower case, so "AB12" and "ab12" name the same
    // computer.
    const auto paired = pairWith({host, port, lower(fingerprint)}, code, _options.deviceName);
    return {paired.token, lower(fingerprint)};
}

}  // namespace core::lan
