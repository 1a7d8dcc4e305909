#pragma once

// The core's entry points, bound once from the library that holds the core.

#include "apps/tessaro/bridge_generated/core_library.h"
#include "wire_codec/core_abi.h"

namespace bridge {

struct VeltoBridgeWire {
    TessaroContentHashFn contentHash = nullptr;
    TessaroStorePostMessageFn storePostMessage = nullptr;
    TessaroInitMessagingFn initMessaging = nullptr;
    TessaroVecAllocFn vecAlloc = nullptr;
    TessaroVecResizeFn vecResize = nullptr;
    TessaroDispatchFn dispatch = nullptr;

    // Looks up one entry point; throws ArgumentError naming it when it is missing.
    static void* require(const CoreLibrary& library, const char* symbol);
    // All entry points; throws ArgumentError for the first one missing.
    static VeltoBridgeWire bind(const CoreLibrary& library);
};

}  // namespace bridge
