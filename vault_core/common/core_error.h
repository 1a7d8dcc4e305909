#pragma once

// The error every fallible core operation throws. It travels to App as the
// bridge's error union (same tags, same payloads), so its variants mirror that
// union one for one. Messages never carry item content: they are logged and
// shown by the callers.

#include <cstdint>
#include <stdexcept>
#include <string>

#include "wire_codec/wire_codec.h"

namespace core {

class CoreError : public std::runtime_error {
public:
    enum class Kind : int32_t {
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

    static CoreError notUnlocked() { return CoreError(Kind::notUnlocked); }
    static CoreError invalidCredentials() { return CoreError(Kind::invalidCredentials); }
    static CoreError notFound() { return CoreError(Kind::notFound); }
    static CoreError alreadyExists() { return CoreError(Kind::alreadyExists); }
    static CoreError unsupportedSchema(uint16_t stored) { return CoreError(Kind::unsupportedSchema, stored); }
    static CoreError schemaTooOld(uint16_t stored) { return CoreError(Kind::schemaTooOld, stored); }
    static CoreError versionConflict(uint32_t stored, uint32_t expected);
    static CoreError corrupted(std::string m) { return CoreError(Kind::corrupted, std::move(m)); }
    static CoreError syncConflict() { return CoreError(Kind::syncConflict); }
    static CoreError invalidInput(std::string m) { return CoreError(Kind::invalidInput, std::move(m)); }
    static CoreError io(std::string m) { return CoreError(Kind::io, std::move(m)); }
    static CoreError unavailable(std::string m) { return CoreError(Kind::unavailable, std::move(m)); }
    static CoreError remoteIndexLost(uint64_t anchor) { return CoreError(Kind::remoteIndexLost, anchor); }
    static CoreError foreignVault() { return CoreError(Kind::foreignVault); }
    static CoreError internal(std::string m) { return CoreError(Kind::internal, std::move(m)); }

    Kind kind() const { return _kind; }
    const std::string& message() const { return _message; }
    uint64_t number() const { return _number; }
    uint32_t stored() const { return static_cast<uint32_t>(_number); }
    uint32_t expected() const { return _expected; }

    // The bridge's wire layout: tag, then the payload of the variant.
    void encode(wire::Writer& w) const;
    static CoreError decode(wire::Reader& r);

    bool operator==(const CoreError& o) const {
        return _kind == o._kind && _number == o._number && _expected == o._expected &&
               _message == o._message;
    }

private:
    explicit CoreError(Kind k);
    CoreError(Kind k, std::string message);
    CoreError(Kind k, uint64_t number);

    Kind _kind;
    std::string _message;
    uint64_t _number = 0;
    uint32_t _expected = 0;
};

// The same text form as App prints ("FfiError.versionConflict(stored: 3, expected: 2)").
std::string describe(const CoreError& e);

}  // namespace core
