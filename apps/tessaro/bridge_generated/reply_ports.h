#pragma once

// The one-shot reply ports of one UI instance.
//
// A port is a 64-bit id the core posts exactly one reply message to, from any
// of its threads. The message is queued to the thread that owns the ReplyPorts
// object (the GUI thread) and delivered there through its event loop, where it
// resumes the call waiting on the port. A port closes after its first message;
// anything posted to it later is dropped.

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <coroutine>
#include <cstdint>
#include <memory>
#include <optional>

#include "wire_codec/core_abi.h"

namespace bridge {

// What one port has received, and who waits for it.
struct PendingReply {
    std::optional<QByteArray> message;
    std::coroutine_handle<> waiter;
};

class ReplyPorts : public QObject {
public:
    ReplyPorts();
    ~ReplyPorts() override;

    struct Opened {
        int64_t port;
        std::shared_ptr<PendingReply> reply;
    };
    Opened open();
    qsizetype openCount() const { return _open.size(); }

    // The function the core posts replies with; callable from any thread.
    // Returns false when the port belongs to no living UI instance.
    static bool post(int64_t port, const uint8_t* message, size_t length) noexcept;

private:
    void deliver(int64_t port, QByteArray message);

    uint32_t _id;
    uint32_t _nextPort = 0;
    QHash<int64_t, std::shared_ptr<PendingReply>> _open;
};

// Suspends until the port's message arrives. Await a named awaiter
// (`ReplyAwaiter a{reply}; co_await a;`): g++ 12 destroys a braced temporary
// awaiter twice.
struct ReplyAwaiter {
    std::shared_ptr<PendingReply> reply;

    bool await_ready() const noexcept { return reply->message.has_value(); }
    void await_suspend(std::coroutine_handle<> h) noexcept { reply->waiter = h; }
    QByteArray await_resume() { return std::move(*reply->message); }
};

}  // namespace bridge
