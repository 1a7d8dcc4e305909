#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Text helpers of the command-line tool: lossy decoding, widths and wiping of
// secrets (the UTF-8 basics are in base/utf8.h).
namespace cli::text {

// Decodes `bytes` as UTF-8, replacing every maximal ill-formed subpart by one
// U+FFFD, the way most decoders (and Python's "replace") do.
std::string decode_lossy(std::string_view bytes);

// True when `s` holds at least one Unicode white-space character.
bool contains_white_space(std::string_view s);

// Number of Unicode scalar values in well-formed UTF-8.
size_t count_scalars(std::string_view s);

// Pads `s` with spaces to `width` scalar values (never cuts).
std::string pad_right(std::string_view s, size_t width);

// Overwrites the whole allocation of `s` with zero bytes, then empties it.
void wipe(std::string& s);

}  // namespace cli::text
