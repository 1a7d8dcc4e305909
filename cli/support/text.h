#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Text helpers of the command-line tool: UTF-8 handling, Unicode white space
// and wiping of secrets.
namespace cli::text {

bool is_valid_utf8(std::string_view bytes);

// Decodes `bytes` as UTF-8, replacing every maximal ill-formed subpart by one
// U+FFFD, the way most decoders (and Python's "replace") do.
std::string decode_lossy(std::string_view bytes);

// The Unicode White_Space property.
bool is_white_space(char32_t c);

// `s` without leading and trailing Unicode white space (s must be UTF-8).
std::string_view trim(std::string_view s);

// True when `s` holds at least one Unicode white-space character.
bool contains_white_space(std::string_view s);

// Number of Unicode scalar values in well-formed UTF-8.
size_t count_scalars(std::string_view s);

// The first `n` scalar values of `s`.
std::string_view first_scalars(std::string_view s, size_t n);

// Pads `s` with spaces to `width` scalar values (never cuts).
std::string pad_right(std::string_view s, size_t width);

// Overwrites the whole allocation of `s` with zero bytes, then empties it.
void wipe(std::string& s);

}  // namespace cli::text
