#pragma once

// The value of a future provider: loading, data or error. A reload keeps the last data
// readable (value()) while the new load runs; valueIfData() is the strict reading.

#include <concepts>
#include <exception>
#include <optional>
#include <utility>

#include "app_core/platform/error_text.h"

namespace tessaro::state {

template <class T>
class AsyncValue {
public:
    enum class Status { loading, data, error };

    AsyncValue() = default;  // loading, nothing before

    static AsyncValue loading() { return {}; }
    static AsyncValue data(T v) {
        AsyncValue a;
        a._status = Status::data;
        a._value = std::move(v);
        return a;
    }
    static AsyncValue error(std::exception_ptr e) {
        AsyncValue a;
        a._status = Status::error;
        a._error = std::move(e);
        return a;
    }

    // The same kind of value, keeping the data of `previous` readable.
    AsyncValue keepingValueOf(const AsyncValue& previous) const {
        AsyncValue a = *this;
        if (!a._value)
            a._value = previous._value;
        return a;
    }

    Status status() const { return _status; }
    bool isLoading() const { return _status == Status::loading; }
    bool hasError() const { return _status == Status::error; }
    bool hasData() const { return _status == Status::data; }
    // Loading while an earlier value is still shown.
    bool isRefreshing() const { return isLoading() && _value.has_value(); }

    // The latest data: the current one, or the one from before a reload or failure.
    const std::optional<T>& value() const { return _value; }
    // The data only when this is data.
    std::optional<T> valueIfData() const { return hasData() ? _value : std::nullopt; }

    const std::exception_ptr& error() const { return _error; }
    QString errorText() const { return platform::errorText(_error); }

    bool operator==(const AsyncValue& o) const requires std::equality_comparable<T> {
        return _status == o._status && _value == o._value && _error == o._error;
    }

private:
    Status _status = Status::loading;
    std::optional<T> _value;
    std::exception_ptr _error;
};

}  // namespace tessaro::state
