#pragma once

// Case-insensitive matching for searches: a simple case fold of UTF-8 text
// (ASCII, Latin-1, Latin Extended-A, Greek, Cyrillic and full-width Latin),
// enough for the languages users type titles and notes in. Scripts without
// case pass through unchanged.

#include <cstring>
#include <string>
#include <string_view>

namespace core::items {

// Appends the folded form of `text` to `out`.
void appendFolded(std::string& out, std::string_view text);

inline std::string folded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    appendFolded(out, text);
    return out;
}

// Where `needle` first occurs in `haystack` (npos when nowhere; 0 for an
// empty needle). For long texts: sixteen places at a time are tested for the
// needle's first and last byte, and only where both match is the rest
// compared; the C library's memmem, which shifts by a table of byte pairs,
// takes several times longer over a vault's search texts.
size_t findBytes(std::string_view haystack, std::string_view needle);

// Whether `haystack` contains `needle`, both already folded.
inline bool containsFolded(std::string_view haystack, std::string_view needle) {
    // The C library's memmem skips ahead by pairs of bytes; find() stops at
    // every match of the first byte, which in a search text is often.
    return ::memmem(haystack.data(), haystack.size(), needle.data(), needle.size()) != nullptr;
}

}  // namespace core::items
