#pragma once

// Errors of the service defaults. what() is the exact message; screens and logs show it.

#include <QString>
#include <stdexcept>

namespace tessaro {

// An operation this implementation does not offer ("SyncService not wired to FFI").
class UnsupportedOperation : public std::runtime_error {
public:
    explicit UnsupportedOperation(const QString& message)
        : std::runtime_error(message.toStdString()) {}
};

// An operation called in a state that does not allow it ("remote approval not available").
class StateError : public std::runtime_error {
public:
    explicit StateError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// A web service answered with an HTTP status of 400 or more; what() is "<status> <reason>".
class HttpStatusError : public std::runtime_error {
public:
    HttpStatusError(int status, const QString& message)
        : std::runtime_error(message.toStdString()), _status(status) {}
    int status() const { return _status; }

private:
    int _status;
};

class InvalidArgument : public std::invalid_argument {
public:
    explicit InvalidArgument(const QString& message)
        : std::invalid_argument(message.toStdString()) {}
};

}  // namespace tessaro
