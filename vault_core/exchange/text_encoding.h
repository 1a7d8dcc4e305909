#pragma once

// Bytes as text in the files the vault exchanges: base64 (standard or URL
// alphabet) and lower-case hexadecimal.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace core::exchange {

enum class Base64 { standard, urlNoPadding };

std::string toBase64(std::span<const uint8_t> bytes, Base64 alphabet = Base64::standard);
// None for text that is not base64 of that alphabet (blanks and line breaks
// are skipped), or whose length is not `expectedSize` when that is given.
std::optional<std::vector<uint8_t>> fromBase64(std::string_view text,
                                               Base64 alphabet = Base64::standard,
                                               size_t expectedSize = 0);
std::string toHex(std::span<const uint8_t> bytes);

}  // namespace core::exchange
