/*
 * Gathers the constants generated at build time into one static record, filled on the first call,
 * so the returned reference stays valid for later callers.
 */
#include "vault_core/ffi/build_info.h"

// Written by build_info.cmake at build time.
#include "vault_core/ffi/build_info_values.h"

namespace ffi {

const AppVersionInfo& buildInfo() {
    static const AppVersionInfo info{.version = TESSARO_CORE_VERSION,
                                     .build = TESSARO_CORE_BUILD,
                                     .commit = TESSARO_CORE_COMMIT,
                                     .builtAt = TESSARO_CORE_BUILT_AT,
                                     .target = TESSARO_CORE_TARGET};
    return info;
}

}  // namespace ffi
