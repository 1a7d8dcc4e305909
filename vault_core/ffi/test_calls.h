#pragma once

// Extra core functions for test and benchmark programs only (this library is
// never linked into a shipped program). They drive the real dispatcher:
//
//   test::echo       arguments: i32 type (position in TESSARO_ECHO_TYPES), then a
//                    value of that type; result: the value as the core decoded and
//                    re-encoded it. Fallible: a value that does not decode fails
//                    as the error union's `internal`.
//   test::summaries  argument: u32 count; result: a list of that many item
//                    summaries (built once per count, then only encoded).

#include "vault_core/ffi/registry.h"
#include "wire_codec/function_table.h"
#include "wire_codec/schema/all_types.h"

namespace ffi::test_calls {

inline constexpr wire::FunctionInfo kEcho{1001, "test", "echo", "test::echo", true};
inline constexpr wire::FunctionInfo kSummaries{1002, "test", "summaries", "test::summaries", true};

// Every wire type by the name both sides give it, in echo type order.
#define TESSARO_ECHO_TYPES(X) WIRE_SCHEMA_TEMPLATES(X) WIRE_SCHEMA_ENUMS(X)

// Registers the functions with a core's dispatcher (`core.dispatcher().registry()`).
void install(ffi::Registry& registry);

}  // namespace ffi::test_calls
