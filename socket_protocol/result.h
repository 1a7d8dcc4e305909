#pragma once

#include <string>
#include <utility>
#include <variant>

namespace ipc {

// A failure as one owned text.
struct Failure {
    std::string text;
};

inline Failure fail(std::string text) {
    return Failure{std::move(text)};
}

// Either a value or one error text: what every socket operation returns.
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

private:
    std::variant<T, Failure> _v;
};

}  // namespace ipc
