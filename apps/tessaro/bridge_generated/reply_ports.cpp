#include "apps/tessaro/bridge_generated/reply_ports.h"

#include <QDebug>
#include <mutex>
#include <unordered_map>

namespace bridge {
namespace {

// Which ReplyPorts owns which port: the high 32 bits of a port are its owner's
// id. Never destroyed, so a core thread posting during exit finds it intact.
struct Owners {
    std::mutex mutex;
    std::unordered_map<uint32_t, ReplyPorts*> byId;
    uint32_t nextId = 1;
};

Owners& owners() {
    static auto* o = new Owners;
    return *o;
}

}  // namespace

ReplyPorts::ReplyPorts() {
    Owners& o = owners();
    std::lock_guard lock(o.mutex);
    _id = o.nextId++;
    o.byId.emplace(_id, this);
}

// Posts still queued for this object are discarded with it by Qt; the calls
// still open never complete.
ReplyPorts::~ReplyPorts() {
    Owners& o = owners();
    std::lock_guard lock(o.mutex);
    o.byId.erase(_id);
}

ReplyPorts::Opened ReplyPorts::open() {
    if (++_nextPort == 0)
        _nextPort = 1;
    const int64_t port = static_cast<int64_t>((static_cast<uint64_t>(_id) << 32) | _nextPort);
    auto reply = std::make_shared<PendingReply>();
    _open.insert(port, reply);
    return {port, std::move(reply)};
}

bool ReplyPorts::post(int64_t port, const uint8_t* message, size_t length) noexcept {
    try {
        QByteArray bytes(reinterpret_cast<const char*>(message), static_cast<qsizetype>(length));
        Owners& o = owners();
        std::lock_guard lock(o.mutex);
        const auto it = o.byId.find(static_cast<uint32_t>(static_cast<uint64_t>(port) >> 32));
        if (it == o.byId.end())
            return false;
        ReplyPorts* owner = it->second;
        return QMetaObject::invokeMethod(
            owner,
            [owner, port, bytes = std::move(bytes)]() mutable {
                owner->deliver(port, std::move(bytes));
            },
            Qt::QueuedConnection);
    } catch (...) {
        return false;
    }
}

void ReplyPorts::deliver(int64_t port, QByteArray message) {
    const auto reply = _open.take(port);
    if (!reply) {
        qWarning("[Tessaro] reply to closed port %lld dropped", static_cast<long long>(port));
        return;
    }
    reply->message = std::move(message);
    // Nothing of this object is touched after the resume: the call's code may end its UI instance.
    if (reply->waiter)
        reply->waiter.resume();
}

}  // namespace bridge
