/*
 * Serves the sync store to paired devices over encrypted channels. An acceptor thread hands each
 * socket to admit, which starts one thread per connection; serve does the handshake and then
 * passes requests to answer one at a time. A connection can reach the store only after pairOffer
 * and pairConfirm, or auth, has set its deviceId. _mutex guards the connection list and the
 * pairing window (_code, _codeExpiresAt, _offers, _windowOpen), which all connections share.
 */
#include "vault_core/lan/lan_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sodium.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "vault_core/common/core_error.h"
#include "vault_core/lan/lan_pairing.h"
#include "vault_core/lan/lan_protocol.h"
#include "vault_core/sync_stores/wait_readable.h"
#include "wire_codec/wire_codec.h"

namespace core::lan {

namespace {

constexpr auto kIdle = std::chrono::minutes(2);
constexpr size_t kMaxErrorText = 400;

std::vector<uint8_t> status(Status s) {
    wire::Writer w;
    w.u8(static_cast<uint8_t>(s));
    return w.toVector();
}

std::vector<uint8_t> failure(const CoreError& e) {
    wire::Writer w;
    w.u8(static_cast<uint8_t>(Status::error));
    w.i32(static_cast<int32_t>(e.kind()));
    w.text(e.message().substr(0, kMaxErrorText));
    return w.toVector();
}

}  // namespace

// Owned jointly by the server's list and the connection's own thread. The flags authenticated and
// done are atomic because serve sets them without the lock while others read them.
struct LanServer::Connection {
    std::unique_ptr<LanChannel> channel;
    uint32_t address = 0;                    // IPv4, network order
    // Written under _mutex because disconnect reads it from other threads; its own thread may read
    // it without the lock.
    std::optional<std::string> deviceId;     // set by its own thread
    std::atomic<bool> authenticated{false};  // deviceId is set
    bool letGo = false;                      // guarded by the server's _mutex
    std::atomic<bool> done{false};
    std::unique_ptr<PairingExchange> pairing;  // between pairOffer and pairConfirm
    // Means something only while pairing is set; pairConfirm checks that first.
    std::array<uint8_t, kPairingProof> expectedProof{};
    std::thread thread;
};

// _fingerprint and _store are built from _identity and _folder, so the class must declare those
// two before them.
LanServer::LanServer(Settings settings, LanIdentity identity, std::filesystem::path folder,
                     DeviceRegistry& devices, std::function<int64_t()> now)
    : _settings(std::move(settings)),
      _identity(std::move(identity)),
      _fingerprint(fingerprintOf(_identity.publicKey)),
      _folder(std::move(folder)),
      _store(_folder),
      _devices(devices),
      _now(std::move(now)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    if (::inet_pton(AF_INET, _settings.bindAddress.c_str(), &addr.sin_addr) != 1)
        throw CoreError::invalidInput("the LAN server's address is not an IPv4 address");
    _listenFd.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const int one = 1;
    ::setsockopt(_listenFd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    auto bindTo = [&](uint16_t port) {
        addr.sin_port = htons(port);
        return ::bind(_listenFd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    };
    // The port paired devices know, else any free one.
    if ((!bindTo(_settings.port) && (_settings.port == 0 || !bindTo(0))) ||
        ::listen(_listenFd.get(), 16) != 0) {
        // Saved at once, because building the message may change errno.
        const int error = errno;
        throw CoreError::io(std::string("the LAN server cannot listen: ") + std::strerror(error));
    }
    // Asks for the port really bound, which differs from the setting after the fallback.
    socklen_t len = sizeof addr;
    ::getsockname(_listenFd.get(), reinterpret_cast<sockaddr*>(&addr), &len);
    _port = ntohs(addr.sin_port);
    _stopFd.reset(::eventfd(0, EFD_CLOEXEC));
    _acceptor = std::thread([this] { acceptLoop(); });
}

LanServer::~LanServer() {
    const uint64_t one = 1;
    (void)!::write(_stopFd.get(), &one, sizeof one);
    // The acceptor ends first, so no connection can be added while the list is emptied.
    _acceptor.join();
    std::list<std::shared_ptr<Connection>> connections;
    {
        std::lock_guard lock(_mutex);
        for (auto& c : _connections)
            c->channel->shutdown();
        connections = std::move(_connections);
    }
    // Joined without the lock: a thread still answering a request may need _mutex before it can
    // end.
    for (auto& c : connections)
        c->thread.join();
}

std::string LanServer::openPairing() {
    crypto::ensureInitialized();
    std::string code = std::to_string(randombytes_uniform(1000000));
    // Pads to six digits: 4271 has four, so two zeros go in front and the code is "004271".
    code.insert(code.begin(), 6 - code.size(), '0');
    std::lock_guard lock(_mutex);
    _code = code;
    // The lifetime's count is multiplied by 1000 to match the unit of _now(): a count of 120 adds
    // 120000.
    _codeExpiresAt = _now() + static_cast<int64_t>(_settings.pairingLifetime.count()) * 1000;
    // A new window replaces the former code and starts with its full number of tries.
    _offers = 0;
    _windowOpen = true;
    return code;
}

void LanServer::closePairing() {
    std::lock_guard lock(_mutex);
    _windowOpen = false;
    sodium_memzero(_code.data(), _code.size());
    _code.clear();
}

bool LanServer::pairingOpen() {
    std::lock_guard lock(_mutex);
    // No timer closes the window; expiry is noticed when someone asks. The code still counts at
    // the exact moment of _codeExpiresAt.
    if (_windowOpen && _now() > _codeExpiresAt)
        _windowOpen = false;
    return _windowOpen;
}

std::string LanServer::pairingCode() {
    std::lock_guard lock(_mutex);
    return _windowOpen && _now() <= _codeExpiresAt ? _code : std::string();
}

// A request is judged by its connection's deviceId and not by the registry, so revoking a pairing
// does not end an open connection; this does. Revoke first, or the device can log in again with
// its token.
void LanServer::disconnect(const std::string& deviceId) {
    std::lock_guard lock(_mutex);
    for (auto& c : _connections) {
        if (c->deviceId == deviceId)
            c->channel->shutdown();
    }
}

size_t LanServer::waitingConnections() {
    std::lock_guard lock(_mutex);
    return static_cast<size_t>(std::count_if(_connections.begin(), _connections.end(), [](auto& c) {
        // Connections already told to go are left out, though their threads may still be running.
        return !c->authenticated && !c->letGo && !c->done;
    }));
}

void LanServer::acceptLoop() {
    for (;;) {
        if (!sync::readableBeforeStop(_listenFd.get(), _stopFd.get()))
            return;
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        base::UniqueFd fd(
            ::accept4(_listenFd.get(), reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC));
        if (!fd)
            continue;
        admit(std::move(fd), peer.sin_addr.s_addr);
    }
}

void LanServer::admit(base::UniqueFd fd, uint32_t address) {
    std::lock_guard lock(_mutex);
    // Connections that ended are collected here.
    std::erase_if(_connections, [](const auto& c) {
        if (!c->done.load())
            return false;
        // done is the last thing serve sets, and it takes no lock afterwards, so joining here
        // under _mutex cannot deadlock.
        c->thread.join();
        return true;
    });
    // A connection that has not proved a pairing yet takes the place of the
    // oldest such one of its address, or of any address when there are too
    // many: whoever comes gets the chance to prove itself.
    auto letOldestGo = [&](auto&& matches, size_t limit) {
        size_t n = 0;
        std::shared_ptr<Connection> oldest;
        for (auto& c : _connections) {
            if (c->authenticated || c->letGo || c->done || !matches(*c))
                continue;
            // New connections are appended, so the first match in the list is the oldest.
            if (n++ == 0)
                oldest = c;
        }
        // Makes room before the newcomer is added: with a limit of 4 and 4 waiting, one goes and
        // the newcomer brings the count back to 4.
        if (n >= limit && oldest) {
            // Marked at once because its thread takes time to end; the second pass below then
            // neither counts it nor picks it again.
            oldest->letGo = true;
            oldest->channel->shutdown();
        }
    };
    letOldestGo([&](const Connection& c) { return c.address == address; }, kMaxWaitingPerAddress);
    letOldestGo([](const Connection&) { return true; }, kMaxWaiting);
    auto c = std::make_shared<Connection>();
    c->channel = std::make_unique<LanChannel>(std::move(fd), std::chrono::seconds(30), &_frames);
    c->address = address;
    _connections.push_back(c);
    // The thread holds its own reference to the connection. _mutex is still held, so nobody who
    // goes through the list sees it before its thread is set.
    c->thread = std::thread([this, c] { serve(c); });
}

void LanServer::serve(const std::shared_ptr<Connection>& c) {
    try {
        // Set before the handshake, so that the handshake and the proof of a pairing share one
        // time limit. It is lifted once the device has proved itself.
        c->channel->setDeadline(std::chrono::steady_clock::now() + _settings.authDeadline);
        c->channel->handshakeAsServer(_identity);
        for (;;) {
            // Read once per round, so the wait and the size limit for a request follow the state
            // before that request was answered.
            const bool authenticated = c->authenticated;
            const auto idle =
                authenticated ? std::chrono::milliseconds(kIdle) : c->channel->waitLeft(kIdle);
            if (idle.count() <= 0 || !c->channel->waitReadable(_stopFd.get(), idle))
                break;
            const auto request =
                c->channel->receive(authenticated ? kMaxMessage : kMaxUnauthenticatedMessage);
            c->channel->send(answer(*c, request));
            // pairConfirm or auth has just set deviceId. The connection counts as authenticated
            // only after the answer is sent, so sending that answer still falls under the
            // deadline.
            if (!authenticated && c->deviceId) {
                c->channel->setDeadline(std::nullopt);
                c->authenticated = true;
            }
        }
    } catch (const std::exception&) {
        // A device that goes away or speaks nonsense only loses its own connection.
    }
    c->channel->shutdown();
    // Must stay last: admit joins this thread and drops the connection once it sees done.
    c->done = true;
}

std::vector<uint8_t> LanServer::pairOffer(Connection& c, wire::Reader& r) {
    const std::vector<uint8_t> clientElement = r.bytes();
    {
        std::lock_guard lock(_mutex);
        if (_windowOpen && _now() > _codeExpiresAt)
            _windowOpen = false;
        if (!_windowOpen)
            return status(Status::rejected);
        // Each offer tests one code: a window takes kMaxCodeTries of them.
        if (++_offers >= kMaxCodeTries + 1) {
            _windowOpen = false;
            return status(Status::rejected);
        }
        // Built under the lock because it reads _code. A second offer on this connection replaces
        // the first.
        c.pairing = std::make_unique<PairingExchange>(_code, c.channel->binding());
    }
    const auto serverElement = c.pairing->element();
    // Fails for an element of the wrong size or one that is not a valid point; the try stays
    // counted.
    if (!c.pairing->complete(clientElement, serverElement, false)) {
        c.pairing.reset();
        return status(Status::rejected);
    }
    c.expectedProof = c.pairing->clientProof();
    wire::Writer w;
    w.u8(static_cast<uint8_t>(Status::ok));
    w.bytes(serverElement);
    w.bytes(c.pairing->serverProof());
    return w.toVector();
}

std::vector<uint8_t> LanServer::pairConfirm(Connection& c, wire::Reader& r) {
    const std::vector<uint8_t> proof = r.bytes();
    const std::string name = r.text();
    const bool offered = c.pairing != nullptr;
    // Dropped whatever the outcome, so each confirmation needs an offer of its own.
    c.pairing.reset();
    bool accepted = false;
    {
        std::lock_guard lock(_mutex);
        // The window is checked again because it may have expired, been closed or been used by
        // another device since the offer. Without offered, the proof would be compared with one
        // that is stale or was never set.
        if (offered && _windowOpen && _now() <= _codeExpiresAt &&
            PairingExchange::same(proof, c.expectedProof)) {
            accepted = true;
            _windowOpen = false;  // one pairing per window
        } else if (_windowOpen && _offers >= kMaxCodeTries) {
            _windowOpen = false;
        }
    }
    if (!accepted) {
        // Slept without the lock, so only this connection is held up.
        std::this_thread::sleep_for(_settings.wrongCodeDelay);
        return status(Status::rejected);
    }
    // Writes to the database, so it runs outside _mutex. The window is already closed: if this
    // fails, the device needs a new code.
    const auto paired = _devices.pair(name);
    std::lock_guard lock(_mutex);
    c.deviceId = paired.deviceId;
    wire::Writer w;
    w.u8(static_cast<uint8_t>(Status::ok));
    w.text(paired.token);
    w.text(paired.deviceId);
    return w.toVector();
}

std::vector<uint8_t> LanServer::answer(Connection& c, std::span<const uint8_t> request) {
    try {
        wire::Reader r(request);
        const auto op = static_cast<Op>(r.u8());
        if (op == Op::pair) {
            return failure(CoreError::invalidInput(
                "this desktop pairs only with devices that prove the code without sending it; "
                "update Tessaro on the device that joins and pair again"));
        }
        if (op == Op::pairOffer)
            return pairOffer(c, r);
        if (op == Op::pairConfirm)
            return pairConfirm(c, r);
        if (op == Op::auth) {
            // Done before taking _mutex, as it updates the last-seen time in the database.
            const auto device = _devices.authenticate(r.text());
            if (!device)
                return status(Status::unpaired);
            std::lock_guard lock(_mutex);
            // A paired device always gets in: past the limit, the oldest
            // connection of a paired device is let go (it connects again when
            // it needs to).
            size_t held = 0;
            std::shared_ptr<Connection> oldest;
            for (auto& other : _connections) {
                if (!other->authenticated || other->letGo || other->done)
                    continue;
                if (held++ == 0)
                    oldest = other;
            }
            // This connection is normally not yet marked authenticated and so not counted: with a
            // limit of 3 and 3 held, the oldest goes and this one becomes the third.
            if (held >= _settings.maxConnections && oldest) {
                oldest->letGo = true;
                oldest->channel->shutdown();
            }
            c.deviceId = device;
            return status(Status::ok);
        }
        // The gate to the store: everything below needs a pairing, and an unpaired client gets
        // this answer even for an unknown operation.
        if (!c.deviceId)
            return status(Status::unpaired);
        wire::Writer w;
        switch (op) {
            case Op::get: {
                const auto blob = _store.get(r.text());
                w.u8(static_cast<uint8_t>(Status::ok));
                w.boolean(blob.has_value());
                // A missing blob still sends empty bytes and an empty etag, so the answer has the
                // same fields in both cases.
                w.bytes(blob ? std::span<const uint8_t>(blob->data) : std::span<const uint8_t>{});
                w.text(blob ? blob->etag : std::string());
                return w.toVector();
            }
            case Op::put: {
                const std::string name = r.text();
                const std::vector<uint8_t> data = r.bytes();
                const uint8_t kind = r.u8();
                const std::string etag = r.text();
                sync::Precondition p;
                // Kind 1 requires that the name does not exist yet, kind 2 that its etag matches;
                // any other value leaves p as constructed.
                if (kind == 1)
                    p = sync::Precondition::absent();
                else if (kind == 2)
                    p = sync::Precondition::matches(etag);
                try {
                    // The status is written only after put returns, so on a failed precondition
                    // the writer is still empty and takes that status as its first byte.
                    const std::string tag = _store.put(name, data, p);
                    w.u8(static_cast<uint8_t>(Status::ok));
                    w.text(tag);
                } catch (const sync::PreconditionFailed&) {
                    w.u8(static_cast<uint8_t>(Status::preconditionFailed));
                }
                return w.toVector();
            }
            case Op::list: {
                const auto names = _store.list(r.text());
                w.u8(static_cast<uint8_t>(Status::ok));
                // The count goes first so the reader knows how many names follow.
                w.count(names.size());
                for (const auto& n : names)
                    w.text(n);
                return w.toVector();
            }
            case Op::remove:
                _store.remove(r.text());
                return status(Status::ok);
            case Op::flush:
                _store.flush();
                return status(Status::ok);
            default:
                return failure(CoreError::invalidInput("an operation this desktop does not know"));
        }
    } catch (const CoreError& e) {
        // Errors turned into an answer keep the connection open; an exception of another type
        // reaches serve and ends it.
        return failure(e);
    } catch (const wire::DecodeError&) {
        return failure(CoreError::invalidInput("a request this desktop cannot read"));
    }
}

}  // namespace core::lan
