#pragma once

// The core's view of every wire type (the templates of wire_codec/schema/,
// which define fields, order and widths): std::string (UTF-8) for text,
// std::vector for lists and bytes, std::optional for optional values, int64_t
// milliseconds since the Unix epoch for times. Encode with `wire::put(w, v)`,
// decode with `wire::get<T>(r)`; the layout is the one App reads and writes.
//
// Header-only: a module that uses these types links tessaro_wire_codec.

#include <string>
#include <vector>

#include "wire_codec/schema/all_types.h"

namespace ffi {

struct StdSide {
    using Text = std::string;
    using Bytes = std::vector<uint8_t>;
    template <class T>
    using List = std::vector<T>;
};

using WireSide = StdSide;
WIRE_SCHEMA_ALIASES()

}  // namespace ffi
