#pragma once

// The core's one error type. Its text form is an interface: screens choose
// their messages by looking for substrings of it, so it is produced exactly.

#include <QString>
#include <cstdint>
#include <exception>
#include <functional>
#include <utility>

#include "wire_codec/typed.h"
#include "wire_codec/wire_codec.h"

namespace bridge {

// A handler that must be given: omitting one from the patterns below does not compile.
using wire::Required;

template <class R>
struct FfiErrorPatterns {
    Required<std::function<R()>> notUnlocked;
    Required<std::function<R()>> invalidCredentials;
    Required<std::function<R()>> notFound;
    Required<std::function<R()>> alreadyExists;
    Required<std::function<R(uint16_t)>> unsupportedSchema;
    Required<std::function<R(uint16_t)>> schemaTooOld;
    Required<std::function<R(uint32_t stored, uint32_t expected)>> versionConflict;
    Required<std::function<R(const QString&)>> corrupted;
    Required<std::function<R()>> syncConflict;
    Required<std::function<R(const QString&)>> invalidInput;
    Required<std::function<R(const QString&)>> io;
    Required<std::function<R(const QString&)>> unavailable;
    Required<std::function<R(uint64_t)>> remoteIndexLost;
    Required<std::function<R()>> foreignVault;
    Required<std::function<R(const QString&)>> internal;
};

class FfiError : public std::exception {
public:
    // Wire tags, in declared order.
    enum class Variant : int32_t {
        notUnlocked = 0,
        invalidCredentials,
        notFound,
        alreadyExists,
        unsupportedSchema,
        schemaTooOld,
        versionConflict,
        corrupted,
        syncConflict,
        invalidInput,
        io,
        unavailable,
        remoteIndexLost,
        foreignVault,
        internal,
    };
    static constexpr int32_t kVariantCount = 15;

    static FfiError notUnlocked() { return FfiError(Variant::notUnlocked); }
    static FfiError invalidCredentials() { return FfiError(Variant::invalidCredentials); }
    static FfiError notFound() { return FfiError(Variant::notFound); }
    static FfiError alreadyExists() { return FfiError(Variant::alreadyExists); }
    static FfiError unsupportedSchema(uint16_t schema) { return withNumber(Variant::unsupportedSchema, schema); }
    static FfiError schemaTooOld(uint16_t schema) { return withNumber(Variant::schemaTooOld, schema); }
    static FfiError versionConflict(uint32_t stored, uint32_t expected);
    static FfiError corrupted(QString s) { return withText(Variant::corrupted, std::move(s)); }
    static FfiError syncConflict() { return FfiError(Variant::syncConflict); }
    static FfiError invalidInput(QString s) { return withText(Variant::invalidInput, std::move(s)); }
    static FfiError io(QString s) { return withText(Variant::io, std::move(s)); }
    static FfiError unavailable(QString s) { return withText(Variant::unavailable, std::move(s)); }
    static FfiError remoteIndexLost(uint64_t anchor) { return withNumber(Variant::remoteIndexLost, anchor); }
    static FfiError foreignVault() { return FfiError(Variant::foreignVault); }
    static FfiError internal(QString s) { return withText(Variant::internal, std::move(s)); }

    Variant variant() const { return _variant; }
    // The text payload of corrupted, invalidInput, io, unavailable and internal.
    const QString& field0Text() const { return _text; }
    // The number payload of unsupportedSchema, schemaTooOld and remoteIndexLost.
    uint64_t field0Number() const { return _number; }
    uint32_t stored() const { return static_cast<uint32_t>(_number); }
    uint32_t expected() const { return _expected; }

    // "FfiError.<variant>(<field>: <value>, ...)".
    QString toString() const;
    const char* what() const noexcept override { return _what.constData(); }

    bool operator==(const FfiError& o) const {
        return _variant == o._variant && _number == o._number && _expected == o._expected &&
               _text == o._text;
    }
    size_t hash() const;

    template <class R>
    R when(const FfiErrorPatterns<R>& p) const {
        switch (_variant) {
            case Variant::notUnlocked: return p.notUnlocked.fn();
            case Variant::invalidCredentials: return p.invalidCredentials.fn();
            case Variant::notFound: return p.notFound.fn();
            case Variant::alreadyExists: return p.alreadyExists.fn();
            case Variant::unsupportedSchema: return p.unsupportedSchema.fn(static_cast<uint16_t>(_number));
            case Variant::schemaTooOld: return p.schemaTooOld.fn(static_cast<uint16_t>(_number));
            case Variant::versionConflict: return p.versionConflict.fn(stored(), _expected);
            case Variant::corrupted: return p.corrupted.fn(_text);
            case Variant::syncConflict: return p.syncConflict.fn();
            case Variant::invalidInput: return p.invalidInput.fn(_text);
            case Variant::io: return p.io.fn(_text);
            case Variant::unavailable: return p.unavailable.fn(_text);
            case Variant::remoteIndexLost: return p.remoteIndexLost.fn(_number);
            case Variant::foreignVault: return p.foreignVault.fn();
            case Variant::internal: return p.internal.fn(_text);
        }
        return p.internal.fn(_text);  // unreachable: every variant is handled above
    }

    void encode(wire::Writer& w) const;
    // Throws wire::Unimplemented for a tag outside 0..14.
    static FfiError decode(wire::Reader& r);

    static const char* variantName(Variant v);

private:
    explicit FfiError(Variant v) : _variant(v) { refreshWhat(); }
    static FfiError withNumber(Variant v, uint64_t n);
    static FfiError withText(Variant v, QString s);
    void refreshWhat();

    Variant _variant;
    uint64_t _number = 0;
    uint32_t _expected = 0;
    QString _text;
    QByteArray _what;
};

}  // namespace bridge
