/*
 * Decodes, measures, pads and wipes text that may hold malformed UTF-8. The two scanning functions
 * step through base::decodeUtf8At, where a length of 0 marks an ill-formed position, and must then
 * advance by themselves or they would never end.
 */
#include "cli/support/text.h"

#include <cstdint>
#include <cstring>

#include "base/utf8.h"

namespace cli::text {
namespace {

// Length of the maximal subpart of an ill-formed sequence starting at `i`:
// the lead byte plus the continuation bytes that could still have completed it.
size_t maximal_subpart(std::string_view s, size_t i) {
    const auto b = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
    const uint8_t c = b(i);
    size_t need;
    // These bounds apply to the second byte only. E0 and F0 narrow them against overlong forms, ED
    // against surrogates and F4 against values above U+10FFFF.
    uint8_t lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        need = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
        need = 2;
        if (c == 0xE0)
            lo = 0xA0;
        if (c == 0xED)
            hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        need = 3;
        if (c == 0xF0)
            lo = 0x90;
        if (c == 0xF4)
            hi = 0x8F;
    } else {
        // Such a byte cannot begin a multi-byte sequence, so it is replaced alone.
        return 1;
    }
    size_t len = 1;
    // For E2 82 41 the result is 2: 82 fits, 41 does not, and the letter A survives.
    for (size_t k = 1; k <= need && i + k < s.size(); ++k) {
        const uint8_t t = b(i + k);
        const uint8_t min = k == 1 ? lo : 0x80;
        const uint8_t max = k == 1 ? hi : 0xBF;
        if (t < min || t > max)
            break;
        ++len;
    }
    return len;
}

}  // namespace

std::string decode_lossy(std::string_view s) {
    if (base::isValidUtf8(s))
        return std::string(s);
    std::string out;
    out.reserve(s.size() + 8);
    for (size_t i = 0; i < s.size();) {
        char32_t c;
        const size_t n = base::decodeUtf8At(s, i, &c);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            i += maximal_subpart(s, i);
        } else {
            out.append(s.substr(i, n));
            i += n;
        }
    }
    return out;
}

bool contains_white_space(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        char32_t c;
        const size_t n = base::decodeUtf8At(s, i, &c);
        if (n == 0) {
            // One byte is enough here, as leftover continuation bytes fail to decode and are
            // skipped in turn.
            ++i;
            continue;
        }
        if (base::isUnicodeWhiteSpace(c))
            return true;
        i += n;
    }
    return false;
}

size_t count_scalars(std::string_view s) {
    size_t count = 0;
    for (unsigned char c : s) {
        // Bytes of the form 10xxxxxx continue a scalar, so C3 A9 counts once.
        if ((c & 0xC0) != 0x80)
            ++count;
    }
    return count;
}

std::string pad_right(std::string_view s, size_t width) {
    std::string out(s);
    const size_t len = count_scalars(s);
    if (len < width)
        out.append(width - len, ' ');
    return out;
}

void wipe(std::string& s) {
    // Growing to the capacity brings the unused tail, which may hold older text, into reach
    // without a new allocation. The compiler may not drop explicit_bzero, unlike a memset before
    // clear.
    s.resize(s.capacity());
    explicit_bzero(s.data(), s.size());
    s.clear();
}

}  // namespace cli::text
