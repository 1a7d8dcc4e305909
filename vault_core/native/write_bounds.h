#pragma once

// The sizes a write through the socket may store. AI clients create items
// without a confirmation, so without bounds a few huge items could make the
// replies of later lists and of the browser suggestions too large to carry.

#include <optional>
#include <string>

#include "socket_protocol/native_request.h"

namespace core::native {

inline constexpr size_t kMaxShortText = 2048;               // titles, user names, addresses, tags
inline constexpr size_t kMaxLongText = size_t{64} * 1024;   // notes, keys, any other text
inline constexpr size_t kMaxListEntries = 20;               // addresses, tags, any list in a body
inline constexpr size_t kMaxBodyJson = size_t{256} * 1024;  // a whole body

// Why the write is too large, as an "invalid input: ..." text; none when it fits.
std::optional<std::string> oversizedWrite(const ipc::NativeRequestKind& kind);

}  // namespace core::native
