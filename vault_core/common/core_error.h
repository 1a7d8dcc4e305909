#pragma once

// The error every fallible core operation throws. It travels to App as the
// bridge's error union: its variants, payloads and text form are that union's
// (wire_codec/schema/error_union.h). Messages never carry item content: they
// are logged and shown by the callers.
//
//   throw CoreError::invalidInput("name is empty");
//   throw CoreError::versionConflict(stored, expected);
//   if (e.kind() == CoreError::Kind::notFound) ...

#include <cstdint>
#include <stdexcept>
#include <string>

#include "wire_codec/schema/error_union.h"
#include "wire_codec/schema/std_side.h"
#include "wire_codec/wire_codec.h"

namespace core {

class CoreError : public std::runtime_error,
                  public wire::schema::ErrorUnion<wire::schema::StdSide, CoreError> {
    using Union = wire::schema::ErrorUnion<wire::schema::StdSide, CoreError>;
    friend Union;

public:
    // The text of the text variants, empty for the others.
    const std::string& message() const { return text(); }

    bool operator==(const CoreError& o) const { return Union::operator==(o); }

private:
    explicit CoreError(Payload payload);
};

// The same text form as App prints ("FfiError.versionConflict(stored: 3, expected: 2)").
std::string describe(const CoreError& e);

}  // namespace core
