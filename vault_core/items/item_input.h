#pragma once

// What an ItemInput becomes in the store, with its checks: a title that is
// not blank, tags without blanks or repeats, limits on sizes.

#include <cstddef>
#include <string>
#include <string_view>

#include "vault_core/items/item_records.h"
#include "vault_core/items/stored_item.h"

namespace core::items {

inline constexpr size_t kMaxTitleChars = 1000;
inline constexpr size_t kMaxTagChars = 100;
inline constexpr size_t kMaxTags = 200;
inline constexpr size_t kMaxCustomFields = 500;
// The largest item content (head and body together).
inline constexpr size_t kMaxItemBytes = 1'048'576;

// The number of characters (code points) of UTF-8 text.
size_t charCount(std::string_view utf8);

// The head and body of an item with this input; invalidInput when it is
// refused. Reminder, host and password times are left for the caller.
struct InputContent {
    StoredHead head;
    StoredBody body;
};
InputContent contentFromInput(const ItemInput& input);

// Whether two items hold the same user content (title, subtitle, tags, body,
// custom fields): only a real change is kept as an earlier version.
bool sameContent(const StoredHead& ha, const StoredBody& ba, const StoredHead& hb,
                 const StoredBody& bb);

// The longest prefix of `text` of at most `maxBytes` bytes that ends on a
// character boundary.
std::string truncatedUtf8(std::string_view text, size_t maxBytes);

}  // namespace core::items
