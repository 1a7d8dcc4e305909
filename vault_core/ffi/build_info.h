#pragma once

// The facts of this core build: version, build type ("Release", "Debug"),
// source commit ("-dirty" when built from changed sources), build time (UTC,
// ISO 8601) and target ("x86_64-linux-gnu").

#include "vault_core/ffi/wire_types.h"

namespace ffi {

const AppVersionInfo& buildInfo();

}  // namespace ffi
