#pragma once

// The frame of one core call, the same for every function:
//
//   return handler.call<QList<ItemSummary>>(fn::vault::listItems, ItemFilter{});
//
// writes the arguments in wire order into a request buffer in the core's
// memory, opens a one-shot reply port of this UI instance and starts the core
// function, all before it returns; the task then completes on the GUI thread
// with the decoded result (R = void: nothing to decode; trailing bytes are
// ignored). A fallible function (by the function table) fails with FfiError;
// any function can fail with CorePanic, ClosedStream, DecodingFailure or
// UnexpectedReply (bridge_errors.h).

#include <QCoro/QCoroTask>
#include <functional>
#include <memory>
#include <type_traits>

#include "apps/tessaro/bridge_generated/bridge_errors.h"
#include "apps/tessaro/bridge_generated/codec.h"
#include "apps/tessaro/bridge_generated/reply_ports.h"
#include "apps/tessaro/bridge_generated/velto_bridge_wire.h"
#include "wire_codec/function_table.h"

namespace bridge {

namespace fn = wire::fn;

// How an error reply (action 1) is read: as FfiError, or not at all.
enum class ErrorDecoder { none, ffiError };

class CallHandler {
public:
    CallHandler(VeltoBridgeWire wire, ReplyPorts& ports) : _wire(wire), _ports(ports) {}

    template <class R, class... Args>
    QCoro::Task<R> call(const wire::FunctionInfo& function, const Args&... args) {
        return call<R>(function.number,
                       function.fallible ? ErrorDecoder::ffiError : ErrorDecoder::none, args...);
    }

    // A function by number, with its error decoder given (functions outside the table).
    template <class R, class... Args>
    QCoro::Task<R> call(int32_t number, ErrorDecoder errors, const Args&... args) {
        return finish<R>(start(number, [&](wire::Writer& w) { (wire::put(w, args), ...); }),
                         errors);
    }

    // The arguments written by `encode` instead of from values.
    template <class R>
    QCoro::Task<R> callWith(int32_t number, ErrorDecoder errors,
                            const std::function<void(wire::Writer&)>& encode) {
        return finish<R>(start(number, encode), errors);
    }

private:
    std::shared_ptr<PendingReply> start(int32_t number,
                                        const std::function<void(wire::Writer&)>& encode);

    // Throws for every reply but a result.
    static void checkAction(const QByteArray& reply, ErrorDecoder errors);

    // Runs `read`, turning a failure to decode into DecodingFailure.
    template <class F>
    static auto decodeOrFail(F&& read) {
        try {
            return read();
        } catch (const wire::Unimplemented&) {
            throw DecodingFailure::unimplemented();
        } catch (const wire::DecodeError& e) {
            throw DecodingFailure::malformed(QString::fromUtf8(e.what()));
        }
    }

    template <class R>
    static R decodeResult(const QByteArray& reply) {
        wire::Reader r(reinterpret_cast<const uint8_t*>(reply.constData()) + 1,
                       static_cast<size_t>(reply.size()) - 1);
        return decodeOrFail([&] { return wire::get<R>(r); });
    }

    template <class R>
    static QCoro::Task<R> finish(std::shared_ptr<PendingReply> pending, ErrorDecoder errors) {
        // A named awaiter: g++ 12 destroys a temporary one twice.
        ReplyAwaiter awaiter{std::move(pending)};
        const QByteArray reply = co_await awaiter;
        checkAction(reply, errors);
        if constexpr (std::is_void_v<R>) {
            co_return;
        } else {
            co_return decodeResult<R>(reply);
        }
    }

    VeltoBridgeWire _wire;
    ReplyPorts& _ports;
};

}  // namespace bridge
