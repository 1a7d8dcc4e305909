#pragma once

// Failures of the bridge itself. A core function's own error arrives as
// FfiError (ffi_error.h); everything else that can end a call is one of these.
//
//   StateError       the bridge is used before init, or init runs twice, or the
//                    core was built from another interface (content hash differs)
//   ArgumentError    the core's entry points are not in the library searched
//   CallFailure      base of the failures of one call:
//     CorePanic        the core function panicked; carries its message
//     ClosedStream     the core closed a result stream
//     DecodingFailure  the reply could not be read (short, malformed UTF-8, an
//                      enum index out of range, an unknown union tag)
//     UnexpectedReply  an error reply to a function without error decoder (carries
//                      the raw reply), or an action this bridge does not know

#include <QByteArray>
#include <QString>
#include <stdexcept>

namespace bridge {

class StateError : public std::logic_error {
public:
    explicit StateError(const QString& message) : std::logic_error(message.toStdString()) {}
};

class ArgumentError : public std::invalid_argument {
public:
    explicit ArgumentError(const QString& message) : std::invalid_argument(message.toStdString()) {}
};

class CallFailure : public std::runtime_error {
public:
    explicit CallFailure(const QString& message) : std::runtime_error(message.toStdString()) {}
};

class CorePanic : public CallFailure {
public:
    explicit CorePanic(QString message);
    // The core's panic text as it sent it.
    const QString& message() const { return _message; }

private:
    QString _message;
};

class ClosedStream : public CallFailure {
public:
    ClosedStream()
        : CallFailure(QStringLiteral("the core closed the result stream of this call")) {}
};

class DecodingFailure : public CallFailure {
public:
    // An unknown union tag gives an "unimplemented" failure with an empty message.
    static DecodingFailure unimplemented() { return DecodingFailure(QString(), true); }
    static DecodingFailure malformed(const QString& message) {
        return DecodingFailure(message, false);
    }

    bool isUnimplemented() const { return _unimplemented; }

private:
    DecodingFailure(const QString& message, bool unimplemented)
        : CallFailure(message), _unimplemented(unimplemented) {}
    bool _unimplemented;
};

class UnexpectedReply : public CallFailure {
public:
    UnexpectedReply(const QString& message, QByteArray rawReply)
        : CallFailure(message), _raw(std::move(rawReply)) {}
    // The whole reply message, action byte included.
    const QByteArray& rawReply() const { return _raw; }

private:
    QByteArray _raw;
};

}  // namespace bridge
