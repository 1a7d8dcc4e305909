/*
 * Moves length-prefixed bodies over a descriptor and reports failures as text or as a ReadError.
 * Single frames use write_frame and read_frame, with a limit chosen by the caller; replies use
 * write_reply and read_reply, which split and rejoin long bodies by means of the top bit of the
 * prefix. The pairs are not interchangeable for long replies, as read_frame takes that bit as part
 * of the length.
 */
#include "socket_protocol/frame.h"

#include <algorithm>

#include "base/io.h"

namespace ipc::frame {

std::array<char, 4> length_prefix(std::uint32_t length) {
    // Shifting the value rather than copying its memory gives the same bytes on any host: 258
    // (0x0102) becomes 02 01 00 00.
    return {static_cast<char>(length & 0xff), static_cast<char>((length >> 8) & 0xff),
            static_cast<char>((length >> 16) & 0xff), static_cast<char>((length >> 24) & 0xff)};
}

std::uint32_t decode_length(const char bytes[4]) {
    const auto b = [&](int i) {
        // The step through unsigned char matters where char is signed: a byte 0x80 would otherwise
        // widen to 0xffffff80 and overwrite the higher bytes in the OR below.
        return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i]));
    };
    return b(0) | (b(1) << 8) | (b(2) << 16) | (b(3) << 24);
}

std::string framed(std::string_view body) {
    const auto prefix = length_prefix(static_cast<std::uint32_t>(body.size()));
    std::string out(prefix.data(), prefix.size());
    out += body;
    return out;
}

std::optional<std::string> write_all(int fd, std::string_view bytes) {
    if (const auto error = base::write_all(fd, bytes))
        return base::write_error_text(*error);
    return std::nullopt;
}

std::optional<std::string> read_exact(int fd, char* buffer, std::size_t size) {
    if (const auto error = base::read_exact(fd, buffer, size))
        return base::read_error_text(*error);
    return std::nullopt;
}

std::optional<std::string> write_frame(int fd, std::string_view body) {
    const auto prefix = length_prefix(static_cast<std::uint32_t>(body.size()));
    if (auto error = write_all(fd, std::string_view(prefix.data(), prefix.size())))
        return error;
    return write_all(fd, body);
}

std::optional<ReadError> read_frame(int fd, std::uint32_t max_body, std::string& body) {
    char length_bytes[4];
    if (auto error = read_exact(fd, length_bytes, 4))
        return ReadError{ReadError::Stage::Length, std::move(*error), 0};
    const std::uint32_t length = decode_length(length_bytes);
    // Checked before the buffer is sized, so an announced length cannot cause an allocation above
    // max_body. A length equal to the limit is accepted.
    if (length > max_body)
        return ReadError{ReadError::Stage::TooLarge, {}, length};
    body.assign(length, '\0');
    if (auto error = read_exact(fd, body.data(), length))
        return ReadError{ReadError::Stage::Body, std::move(*error), length};
    return std::nullopt;
}

std::optional<std::string> write_reply(int fd, std::string_view body) {
    if (body.size() <= kMaxReplyBody) {
        // Prefix and body in one write, as a reader that reads the prefix
        // alone and then waits for the body has always seen it.
        std::string frame = framed(body);
        return write_all(fd, frame);
    }
    while (!body.empty()) {
        const std::size_t n = std::min<std::size_t>(body.size(), kMaxReplyBody);
        const bool last = n == body.size();
        // A part is at most 0x400000 bytes, so its length never reaches the flag bit. A 9 MiB body
        // goes out as 4 MiB and 4 MiB with the flag set, then 1 MiB without it.
        const auto prefix = length_prefix(static_cast<std::uint32_t>(n) | (last ? 0 : kContinued));
        if (auto error = write_all(fd, std::string_view(prefix.data(), prefix.size())))
            return error;
        if (auto error = write_all(fd, body.substr(0, n)))
            return error;
        body.remove_prefix(n);
    }
    return std::nullopt;
}

std::optional<ReadError> read_reply(int fd, std::string& body) {
    body.clear();
    while (true) {
        char length_bytes[4];
        if (auto error = read_exact(fd, length_bytes, 4))
            return ReadError{ReadError::Stage::Length, std::move(*error), 0};
        const std::uint32_t word = decode_length(length_bytes);
        const std::uint32_t length = word & ~kContinued;
        // Both limits are tested before the buffer grows: the part on its own, then the total with
        // what has already been joined.
        if (length > kMaxReplyBody || body.size() + length > kMaxJoinedReply) {
            // The first frame reports what it announced, as a single frame did.
            const std::size_t shown = body.empty() ? word : body.size() + length;
            return ReadError{ReadError::Stage::TooLarge,
                             {},
                             static_cast<std::uint32_t>(std::min<std::size_t>(shown, UINT32_MAX))};
        }
        const std::size_t at = body.size();
        if (at == 0 && (word & kContinued)) {
            // A long reply: room for sixteen parts at once, so that joining
            // them does not copy what arrived each time the buffer grows.
            body.reserve(std::min<std::size_t>(kMaxJoinedReply, std::size_t{16} * kMaxReplyBody));
        }
        // Grows by exactly this part and reads straight into the new space. If that read fails,
        // body still holds the earlier parts and a partly filled tail, so its content counts only
        // on success.
        body.resize(at + length);
        if (auto error = read_exact(fd, body.data() + at, length))
            return ReadError{ReadError::Stage::Body, std::move(*error), length};
        if (!(word & kContinued))
            return std::nullopt;
    }
}

}  // namespace ipc::frame
