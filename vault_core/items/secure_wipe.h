#pragma once

// Zeroes the text and byte content of a value before it is freed: decrypted
// item data must not linger in freed memory after a lock. The walk over the
// wire types is the bridge's own (wire::wipe), which also wipes call arguments.

#include "wire_codec/wipe.h"

namespace core::items {

template <class T>
void wipeValue(T& v) {
    wire::wipe(v);
}

}  // namespace core::items
