#include "cli/support/text.h"

#include <cstdint>
#include <cstring>

#include "base/utf8.h"

namespace cli::text {
namespace {

// Decodes one scalar at `i`; returns its byte length (0 when ill-formed).
size_t decode_at(std::string_view s, size_t i, char32_t* out) {
    const auto b = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
    const uint8_t c = b(i);
    if (c < 0x80) {
        *out = c;
        return 1;
    }
    size_t need;
    uint8_t lo = 0x80, hi = 0xBF;
    char32_t value;
    if (c >= 0xC2 && c <= 0xDF) {
        need = 1;
        value = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        need = 2;
        value = c & 0x0F;
        if (c == 0xE0)
            lo = 0xA0;
        if (c == 0xED)
            hi = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        need = 3;
        value = c & 0x07;
        if (c == 0xF0)
            lo = 0x90;
        if (c == 0xF4)
            hi = 0x8F;
    } else {
        return 0;
    }
    for (size_t k = 1; k <= need; ++k) {
        if (i + k >= s.size())
            return 0;
        const uint8_t t = b(i + k);
        const uint8_t min = k == 1 ? lo : 0x80;
        const uint8_t max = k == 1 ? hi : 0xBF;
        if (t < min || t > max)
            return 0;
        value = (value << 6) | (t & 0x3F);
    }
    *out = value;
    return need + 1;
}

// Length of the maximal subpart of an ill-formed sequence starting at `i`:
// the lead byte plus the continuation bytes that could still have completed it.
size_t maximal_subpart(std::string_view s, size_t i) {
    const auto b = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
    const uint8_t c = b(i);
    size_t need;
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
        return 1;
    }
    size_t len = 1;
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

bool is_valid_utf8(std::string_view bytes) {
    return base::isValidUtf8(bytes);
}

std::string decode_lossy(std::string_view s) {
    if (is_valid_utf8(s))
        return std::string(s);
    std::string out;
    out.reserve(s.size() + 8);
    for (size_t i = 0; i < s.size();) {
        char32_t c;
        const size_t n = decode_at(s, i, &c);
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

bool is_white_space(char32_t c) {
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

std::string_view trim(std::string_view s) {
    size_t begin = 0;
    while (begin < s.size()) {
        char32_t c;
        const size_t n = decode_at(s, begin, &c);
        if (n == 0 || !is_white_space(c))
            break;
        begin += n;
    }
    size_t end = s.size();
    while (end > begin) {
        // Step back to the start of the last scalar.
        size_t start = end - 1;
        while (start > begin && (static_cast<uint8_t>(s[start]) & 0xC0) == 0x80)
            --start;
        char32_t c;
        const size_t n = decode_at(s, start, &c);
        if (n == 0 || start + n != end || !is_white_space(c))
            break;
        end = start;
    }
    return s.substr(begin, end - begin);
}

bool contains_white_space(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        char32_t c;
        const size_t n = decode_at(s, i, &c);
        if (n == 0) {
            ++i;
            continue;
        }
        if (is_white_space(c))
            return true;
        i += n;
    }
    return false;
}

size_t count_scalars(std::string_view s) {
    size_t count = 0;
    for (unsigned char c : s) {
        if ((c & 0xC0) != 0x80)
            ++count;
    }
    return count;
}

std::string_view first_scalars(std::string_view s, size_t n) {
    size_t seen = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            if (seen == n)
                return s.substr(0, i);
            ++seen;
        }
    }
    return s;
}

std::string pad_right(std::string_view s, size_t width) {
    std::string out(s);
    const size_t len = count_scalars(s);
    if (len < width)
        out.append(width - len, ' ');
    return out;
}

void wipe(std::string& s) {
    s.resize(s.capacity());
    explicit_bzero(s.data(), s.size());
    s.clear();
}

}  // namespace cli::text
