/*
 * Turns what a user typed for an item into the head and body to be stored, or throws invalidInput
 * at the first limit broken. Text limits count characters, while the limit on the whole item
 * counts encoded bytes. The UTF-8 helpers assume valid text and do not check it.
 */
#include "vault_core/items/item_input.h"

#include <algorithm>

#include "vault_core/common/core_error.h"

namespace core::items {

size_t charCount(std::string_view utf8) {
    return static_cast<size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) {
        // Continuation bytes have the form 10xxxxxx, so counting the others counts one lead byte
        // per character: "é" (C3 A9) gives 1.
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

std::string truncatedUtf8(std::string_view text, size_t maxBytes) {
    if (text.size() <= maxBytes)
        return std::string(text);
    size_t end = maxBytes;
    // text[end] is the first byte cut off, in range because the text is longer than maxBytes. With
    // "aé" and 2 bytes it is A9, so end steps back to 1 and "a" is left.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return std::string(text.substr(0, end));
}

namespace {

std::string_view trimmed(std::string_view s) {
    const size_t first = s.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    const size_t last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
}

}  // namespace

InputContent contentFromInput(const ItemInput& input) {
    // Trimmed for this check only: the title is stored with its outer blanks.
    if (trimmed(input.title).empty())
        throw CoreError::invalidInput("title is empty; type a title");
    if (charCount(input.title) > kMaxTitleChars) {
        throw CoreError::invalidInput("title is longer than " + std::to_string(kMaxTitleChars) +
                                      " characters");
    }
    InputContent c;
    c.head.title = input.title;
    c.head.subtitle = input.subtitle;
    for (const std::string& tag : input.tags) {
        const std::string_view t = trimmed(tag);
        if (t.empty())
            continue;
        if (charCount(t) > kMaxTagChars) {
            throw CoreError::invalidInput("a tag is longer than " + std::to_string(kMaxTagChars) +
                                          " characters");
        }
        // Compared after trimming and by exact bytes, so "Work" and "work" both stay; the first of
        // equals keeps its place.
        if (std::find(c.head.tags.begin(), c.head.tags.end(), t) == c.head.tags.end())
            c.head.tags.emplace_back(t);
    }
    // Counted after blanks and repeats are dropped, so 201 entries with one repeat pass.
    if (c.head.tags.size() > kMaxTags)
        throw CoreError::invalidInput("an item has at most " + std::to_string(kMaxTags) + " tags");
    if (input.customFields.size() > kMaxCustomFields) {
        throw CoreError::invalidInput("an item has at most " + std::to_string(kMaxCustomFields) +
                                      " custom fields");
    }
    c.body.body = input.body;
    c.body.customFields = input.customFields;
    if (encodeStored(c.body).size() + encodeStored(c.head).size() > kMaxItemBytes) {
        throw CoreError::invalidInput(
            "the item is larger than 1 MiB; keep large content in an attachment");
    }
    return c;
}

bool sameContent(const StoredHead& ha, const StoredBody& ba, const StoredHead& hb,
                 const StoredBody& bb) {
    return ha.title == hb.title && ha.subtitle == hb.subtitle && ha.tags == hb.tags &&
           ba.body == bb.body && ba.customFields == bb.customFields;
}

}  // namespace core::items
