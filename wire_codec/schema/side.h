#pragma once

// The wire types are written once, as templates over a "side" that picks the
// C++ types of the text, bytes and list kinds: App instantiates them with Qt
// types, the core with standard types.
//
//   struct Side {
//       using Text = ...;                        // UTF-8 text
//       using Bytes = ...;                       // raw bytes
//       template <class T> using List = ...;     // ordered list
//   };
//
// Times are int64_t milliseconds since the Unix epoch on both sides.

#include <cstdint>
#include <optional>

#include "wire_codec/typed.h"

namespace wire::schema {

template <class S>
using Text = typename S::Text;
template <class S>
using Bytes = typename S::Bytes;
template <class S, class T>
using List = typename S::template List<T>;

}  // namespace wire::schema
