/*
 * Does the part of a core call that doesn't depend on its result type. start() encodes the request
 * into core memory, opens a reply port and dispatches; once the reply is in, checkAction() lets a
 * result pass and turns anything else into an exception.
 */
#include "apps/tessaro/bridge_generated/call_handler.h"

#include <new>

#include "apps/tessaro/bridge_generated/ffi_error.h"

namespace bridge {
namespace {

constexpr size_t kInitialCapacity = 8;

// Lists bytes as unsigned decimals for an error text: 01 FF gives [1, 255].
QString byteList(const QByteArray& bytes) {
    QString out = QStringLiteral("[");
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (i > 0)
            out += QStringLiteral(", ");
        out += QString::number(static_cast<uint8_t>(bytes.at(i)));
    }
    return out + u']';
}

}  // namespace

std::shared_ptr<PendingReply> CallHandler::start(int32_t number,
                                                 const std::function<void(wire::Writer&)>& encode) {
    // A failed allocation throws straight from the call, before any task exists.
    uint8_t* buffer = _wire.vecAlloc(kInitialCapacity);
    if (buffer == nullptr)
        throw std::bad_alloc();
    const TessaroVecResizeFn resize = _wire.vecResize;
    // The writer may replace the buffer as it grows, so later code uses w.data() and w.capacity(),
    // not the first pointer.
    wire::Writer w(buffer, kInitialCapacity,
                   [resize](uint8_t* old, size_t oldCapacity, size_t newCapacity) {
                       uint8_t* grown = resize(old, oldCapacity, newCapacity);
                       if (grown == nullptr)
                           throw std::bad_alloc();
                       return grown;
                   });
    try {
        encode(w);
    } catch (...) {
        resize(w.data(), w.capacity(), 0);  // never dispatched: give the buffer back
        throw;
    }
    // The port is opened only after encoding has succeeded, so a throwing encoder leaves none
    // open.
    ReplyPorts::Opened opened = _ports.open();
    // From here the buffer belongs to the core.
    _wire.dispatch(number, opened.port, w.data(), w.capacity(), w.size());
    return std::move(opened.reply);
}

// The empty check must come first: the action is read from byte 0, and size minus 1 would wrap for
// an empty reply.
void CallHandler::checkAction(const QByteArray& reply, ErrorDecoder errors) {
    if (reply.isEmpty())
        throw DecodingFailure::malformed(QStringLiteral("the core sent an empty reply"));
    const auto action = static_cast<uint8_t>(reply.at(0));
    wire::Reader payload(reinterpret_cast<const uint8_t*>(reply.constData()) + 1,
                         static_cast<size_t>(reply.size()) - 1);
    switch (static_cast<wire::abi::Action>(action)) {
        case wire::abi::Action::result:
            return;
        case wire::abi::Action::error:
            // Only fallible functions have their error payload decoded; a payload that can't be
            // read becomes a DecodingFailure instead.
            if (errors == ErrorDecoder::ffiError)
                throw decodeOrFail([&] { return FfiError::decode(payload); });
            throw UnexpectedReply(
                QStringLiteral("An error message arrived for a core function without an error "
                               "decoder: ") +
                    byteList(reply),
                reply);
        case wire::abi::Action::closedStream:
            throw ClosedStream();
        case wire::abi::Action::panic:
            throw CorePanic(decodeOrFail([&] { return readText(payload); }));
    }
    // Reached for action values without a case, since the switch has no default.
    throw UnexpectedReply(
        QStringLiteral("The core sent a reply with the unsupported action %1").arg(action), reply);
}

}  // namespace bridge
