/*
 * Everything that needs a scalar's value or validity goes through decodeUtf8At, which reports
 * failure as length 0; the callers decide whether that means rejecting, replacing or stopping.
 * Validation adds a fast path for ASCII, and sanitizing runs validation first so that well-formed
 * text is simply copied. firstScalars alone doesn't decode: it counts lead bytes.
 */
#include "base/utf8.h"

#include <cstdint>
#include <cstring>

namespace base {

// Reads s[i] unchecked, so `i` must be below s.size().
std::size_t decodeUtf8At(std::string_view s, std::size_t i, char32_t* out) {
    const auto b = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
    const std::uint8_t c = b(i);
    if (c < 0x80) {
        *out = c;
        return 1;
    }
    std::size_t need;
    // Bounds for the first continuation byte alone, narrowed below for certain lead bytes; later
    // ones may be anything in 0x80..0xBF.
    std::uint8_t lo = 0x80, hi = 0xBF;
    char32_t value;
    if (c >= 0xC2 && c <= 0xDF) {
        need = 1;
        value = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        need = 2;
        value = c & 0x0F;
        if (c == 0xE0)
            lo = 0xA0;  // no overlong forms
        if (c == 0xED)
            hi = 0x9F;  // U+D800..U+DFFF are not characters
    } else if (c >= 0xF0 && c <= 0xF4) {
        need = 3;
        value = c & 0x07;
        if (c == 0xF0)
            lo = 0x90;
        if (c == 0xF4)
            hi = 0x8F;  // nothing above U+10FFFF
    } else {
        return 0;
    }
    for (std::size_t k = 1; k <= need; ++k) {
        if (i + k >= s.size())
            return 0;  // truncated
        const std::uint8_t t = b(i + k);
        if (t < (k == 1 ? lo : 0x80) || t > (k == 1 ? hi : 0xBF))
            return 0;
        // Each continuation byte adds six bits. For E2 82 AC: 0x2, then 0x82, then 0x20AC.
        value = (value << 6) | (t & 0x3F);
    }
    *out = value;
    return need + 1;
}

bool isValidUtf8(std::string_view s) {
    char32_t c;
    for (std::size_t i = 0; i < s.size();) {
        // Runs of ASCII (most of any text here) eight bytes at a time.
        constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
        std::uint64_t word;
        if (i + sizeof word <= s.size()) {
            // memcpy because the position may not be aligned for a 64-bit read.
            std::memcpy(&word, s.data() + i, sizeof word);
            if ((word & kHighBits) == 0) {
                i += sizeof word;
                continue;
            }
        }
        if (static_cast<std::uint8_t>(s[i]) < 0x80) {
            ++i;
            continue;
        }
        const std::size_t n = decodeUtf8At(s, i, &c);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

std::string sanitizeUtf8(std::string_view s) {
    if (isValidUtf8(s))
        return std::string(s);
    std::string out;
    out.reserve(s.size() + 8);
    char32_t c;
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t n = decodeUtf8At(s, i, &c);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            // Advances a single byte, so decoding can resume at a valid character right after the
            // bad one. "\xE2\x82" followed by "a" gives two replacements and then "a".
            ++i;
        } else {
            out.append(s.substr(i, n));
            i += n;
        }
    }
    return out;
}

bool isUnicodeWhiteSpace(char32_t c) {
    switch (c) {
        case 0x09:
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D:
        case 0x20:
        case 0x85:
        case 0xA0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

std::string_view trimUnicodeWhiteSpace(std::string_view s) {
    std::size_t begin = 0;
    char32_t c;
    while (begin < s.size()) {
        const std::size_t n = decodeUtf8At(s, begin, &c);
        if (n == 0 || !isUnicodeWhiteSpace(c))
            break;
        begin += n;
    }
    std::size_t end = s.size();
    while (end > begin) {
        // Step back to the start of the last scalar.
        std::size_t start = end - 1;
        while (start > begin && (static_cast<std::uint8_t>(s[start]) & 0xC0) == 0x80)
            --start;
        const std::size_t n = decodeUtf8At(s, start, &c);
        // The length check catches stray continuation bytes: for a space followed by 0x80, the
        // step back lands on the space, which decodes to one byte and doesn't reach `end`.
        // Trimming stops there and keeps both.
        if (n == 0 || start + n != end || !isUnicodeWhiteSpace(c))
            break;
        end = start;
    }
    return s.substr(begin, end - begin);
}

std::string_view firstScalars(std::string_view s, std::size_t n) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Bytes of the form 10xxxxxx continue a scalar; any other starts one. The cut falls where
        // scalar n + 1 would start, so no character is split, and n = 0 gives an empty view.
        if ((static_cast<std::uint8_t>(s[i]) & 0xC0) != 0x80) {
            if (seen == n)
                return s.substr(0, i);
            ++seen;
        }
    }
    return s;
}

}  // namespace base
