#pragma once

// The core's side of the wire types: std::string (UTF-8) for text,
// std::vector for lists and bytes. The core's own records are these
// instantiations, so what it computes is what crosses the bridge.

#include <string>
#include <vector>

#include "wire_codec/schema/side.h"

namespace wire::schema {

struct StdSide {
    using Text = std::string;
    using Bytes = std::vector<uint8_t>;
    template <class T>
    using List = std::vector<T>;
};

}  // namespace wire::schema
