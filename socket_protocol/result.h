#pragma once

#include <string>
#include <utility>
#include <variant>

#include "socket_protocol/reply_error.h"

namespace ipc {

// A failure: its text, as shown, and what it means. A text the client makes of its own (a
// connection or a parse that failed) means nothing more than it says (ReplyCode::other).
struct Failure {
    std::string text;
    ReplyError reason;
};

inline Failure fail(std::string text) {
    return Failure{std::move(text), {}};
}

// A failure of a known meaning, with its wire text.
inline Failure fail(ReplyError reason) {
    std::string text = reply_error_text(reason);
    return Failure{std::move(text), std::move(reason)};
}

// The failure text of a reply, read once for its meaning.
inline Failure reply_failure(std::string text) {
    ReplyError reason = read_reply_error(text);
    return Failure{std::move(text), std::move(reason)};
}

// Either a value or one failure: what every socket operation returns.
template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : _v(std::in_place_index<0>, std::move(value)) {}
    Result(Failure failure) : _v(std::in_place_index<1>, std::move(failure)) {}

    bool ok() const { return _v.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(_v); }
    const T& value() const& { return std::get<0>(_v); }
    T&& value() && { return std::get<0>(std::move(_v)); }
    const std::string& error() const { return std::get<1>(_v).text; }
    // The failure's meaning: switch on failure().reason.code, never on its text.
    const Failure& failure() const& { return std::get<1>(_v); }
    Failure&& failure() && { return std::get<1>(std::move(_v)); }
    ReplyCode code() const { return std::get<1>(_v).reason.code; }

private:
    std::variant<T, Failure> _v;
};

}  // namespace ipc
