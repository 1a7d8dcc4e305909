#include "vault_core/lan/lan_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sodium.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "vault_core/common/core_error.h"
#include "vault_core/lan/lan_protocol.h"
#include "vault_core/sync/wait_readable.h"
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

struct LanServer::Connection {
    std::unique_ptr<LanChannel> channel;
    std::optional<std::string> deviceId;
    std::atomic<bool> done{false};
    std::thread thread;
};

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
    _listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(_listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    auto bindTo = [&](uint16_t port) {
        addr.sin_port = htons(port);
        return ::bind(_listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    };
    // The port paired devices know, else any free one.
    if (!bindTo(_settings.port) && (_settings.port == 0 || !bindTo(0))) {
        const int error = errno;
        ::close(_listenFd);
        throw CoreError::io(std::string("the LAN server cannot listen: ") + std::strerror(error));
    }
    if (::listen(_listenFd, 16) != 0) {
        const int error = errno;
        ::close(_listenFd);
        throw CoreError::io(std::string("the LAN server cannot listen: ") + std::strerror(error));
    }
    socklen_t len = sizeof addr;
    ::getsockname(_listenFd, reinterpret_cast<sockaddr*>(&addr), &len);
    _port = ntohs(addr.sin_port);
    _stopFd = ::eventfd(0, EFD_CLOEXEC);
    _acceptor = std::thread([this] { acceptLoop(); });
}

LanServer::~LanServer() {
    const uint64_t one = 1;
    (void)!::write(_stopFd, &one, sizeof one);
    _acceptor.join();
    std::list<std::shared_ptr<Connection>> connections;
    {
        std::lock_guard lock(_mutex);
        for (auto& c : _connections)
            c->channel->shutdown();
        connections = std::move(_connections);
    }
    for (auto& c : connections)
        c->thread.join();
    ::close(_listenFd);
    ::close(_stopFd);
}

std::string LanServer::openPairing() {
    crypto::ensureInitialized();
    std::string code = std::to_string(randombytes_uniform(1000000));
    code.insert(code.begin(), 6 - code.size(), '0');
    std::lock_guard lock(_mutex);
    _code = code;
    _codeExpiresAt = _now() + static_cast<int64_t>(_settings.pairingLifetime.count()) * 1000;
    _wrongCodes = 0;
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
    if (_windowOpen && _now() > _codeExpiresAt)
        _windowOpen = false;
    return _windowOpen;
}

std::string LanServer::pairingCode() {
    std::lock_guard lock(_mutex);
    return _windowOpen && _now() <= _codeExpiresAt ? _code : std::string();
}

void LanServer::disconnect(const std::string& deviceId) {
    std::lock_guard lock(_mutex);
    for (auto& c : _connections) {
        if (c->deviceId == deviceId)
            c->channel->shutdown();
    }
}

void LanServer::acceptLoop() {
    for (;;) {
        if (!sync::readableBeforeStop(_listenFd, _stopFd))
            return;
        const int fd = ::accept4(_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        std::lock_guard lock(_mutex);
        // Connections that ended are collected here.
        std::erase_if(_connections, [](const auto& c) {
            if (!c->done.load())
                return false;
            c->thread.join();
            return true;
        });
        if (_connections.size() >= _settings.maxConnections) {
            ::close(fd);
            continue;
        }
        auto c = std::make_shared<Connection>();
        c->channel = std::make_unique<LanChannel>(fd);
        _connections.push_back(c);
        c->thread = std::thread([this, c] { serve(c); });
    }
}

void LanServer::serve(const std::shared_ptr<Connection>& c) {
    try {
        c->channel->handshakeAsServer(_identity);
        while (c->channel->waitReadable(_stopFd, kIdle)) {
            const auto request = c->channel->receive();
            c->channel->send(answer(*c, request));
        }
    } catch (const std::exception&) {
        // A device that goes away or speaks nonsense only loses its own connection.
    }
    c->channel->shutdown();
    c->done = true;
}

std::vector<uint8_t> LanServer::answer(Connection& c, std::span<const uint8_t> request) {
    try {
        wire::Reader r(request);
        const auto op = static_cast<Op>(r.u8());
        if (op == Op::pair) {
            const std::string code = r.text();
            const std::string name = r.text();
            bool accepted = false;
            {
                std::lock_guard lock(_mutex);
                if (_windowOpen && _now() <= _codeExpiresAt && code.size() == _code.size() &&
                    sodium_memcmp(code.data(), _code.data(), code.size()) == 0) {
                    accepted = true;
                    _windowOpen = false;  // one pairing per window
                } else if (_windowOpen && ++_wrongCodes >= kMaxCodeTries) {
                    _windowOpen = false;
                }
            }
            if (!accepted) {
                std::this_thread::sleep_for(_settings.wrongCodeDelay);
                return status(Status::rejected);
            }
            const auto paired = _devices.pair(name);
            c.deviceId = paired.deviceId;
            wire::Writer w;
            w.u8(static_cast<uint8_t>(Status::ok));
            w.text(paired.token);
            w.text(paired.deviceId);
            return w.toVector();
        }
        if (op == Op::auth) {
            const auto device = _devices.authenticate(r.text());
            if (!device)
                return status(Status::unpaired);
            c.deviceId = device;
            return status(Status::ok);
        }
        if (!c.deviceId)
            return status(Status::unpaired);
        wire::Writer w;
        switch (op) {
            case Op::get: {
                const auto blob = _store.get(r.text());
                w.u8(static_cast<uint8_t>(Status::ok));
                w.boolean(blob.has_value());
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
                if (kind == 1)
                    p = sync::Precondition::absent();
                else if (kind == 2)
                    p = sync::Precondition::matches(etag);
                try {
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
        return failure(e);
    } catch (const wire::DecodeError&) {
        return failure(CoreError::invalidInput("a request this desktop cannot read"));
    }
}

}  // namespace core::lan
