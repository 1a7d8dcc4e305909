#pragma once

// The core's one error type, on App's side of the bridge. Its variants,
// payloads, wire layout and text form are the bridge's error union
// (wire_codec/schema/error_union.h), shared with the core. The text form is an
// interface: screens choose their messages by looking for substrings of it.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <exception>

#include "apps/tessaro/bridge_generated/wire_types.h"
#include "wire_codec/schema/error_union.h"

namespace bridge {

// A handler that must be given: omitting one from the patterns below does not compile.
using wire::Required;

// One handler per variant (`notUnlocked`, ..., `internal`), each called with its
// variant's payload fields in wire order.
template <class R>
using FfiErrorPatterns = wire::schema::ErrorPatterns<QtSide, R>;

class FfiError : public std::exception, public wire::schema::ErrorUnion<QtSide, FfiError> {
    using Union = wire::schema::ErrorUnion<QtSide, FfiError>;
    friend Union;

public:
    // Wire tags, in declared order.
    using Variant = wire::schema::ErrorKind;

    Variant variant() const { return kind(); }
    // The text payload of corrupted, invalidInput, io, unavailable and internal.
    const QString& field0Text() const { return text(); }
    // The number payload of unsupportedSchema, schemaTooOld and remoteIndexLost.
    uint64_t field0Number() const { return number(); }

    // "FfiError.<variant>(<field>: <value>, ...)".
    QString toString() const;
    const char* what() const noexcept override { return _what.constData(); }

    bool operator==(const FfiError& o) const { return Union::operator==(o); }
    size_t hash() const;

    static const char* variantName(Variant v) { return kindName(v); }

private:
    explicit FfiError(Payload payload);

    QByteArray _what;
};

}  // namespace bridge
