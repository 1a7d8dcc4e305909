/*
 * Looks up the core's entry points by symbol name and gathers them into a table of typed function
 * pointers. VeltoBridge::init calls require alone for the content hash first, and bind for the
 * full table once the hashes agree.
 */
#include "apps/tessaro/bridge_generated/velto_bridge_wire.h"

#include "apps/tessaro/bridge_generated/bridge_errors.h"

namespace bridge {

void* VeltoBridgeWire::require(const CoreLibrary& library, const char* symbol) {
    void* p = library.symbol(symbol);
    if (p == nullptr) {
        throw ArgumentError(
            QStringLiteral("The vault core entry point %1 was not found in %2. The core may not "
                           "have been loaded: it must be linked into the executable with its "
                           "entry points exported.")
                .arg(QLatin1String(symbol), library.description()));
    }
    return p;
}

// The casts cannot be checked: each symbol must be paired with the function type of its own
// signature. A missing symbol throws out of require, so a partly filled table is never returned.
VeltoBridgeWire VeltoBridgeWire::bind(const CoreLibrary& library) {
    VeltoBridgeWire w;
    w.contentHash =
        reinterpret_cast<TessaroContentHashFn>(require(library, wire::abi::kContentHashSymbol));
    w.storePostMessage = reinterpret_cast<TessaroStorePostMessageFn>(
        require(library, wire::abi::kStorePostMessageSymbol));
    w.initMessaging =
        reinterpret_cast<TessaroInitMessagingFn>(require(library, wire::abi::kInitMessagingSymbol));
    w.vecAlloc = reinterpret_cast<TessaroVecAllocFn>(require(library, wire::abi::kVecAllocSymbol));
    w.vecResize =
        reinterpret_cast<TessaroVecResizeFn>(require(library, wire::abi::kVecResizeSymbol));
    w.dispatch = reinterpret_cast<TessaroDispatchFn>(require(library, wire::abi::kDispatchSymbol));
    return w;
}

}  // namespace bridge
