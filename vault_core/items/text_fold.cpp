/*
 * Folds UTF-8 text to lower case and searches raw bytes for a needle. Folding walks the text once,
 * decodes two- and three-byte sequences to a code point, maps that by block and encodes the result
 * again. The search knows nothing of case or characters, so a caller who wants matches regardless
 * of case folds both sides first. Neither half keeps state between calls.
 */
#include "vault_core/items/text_fold.h"

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace core::items {
namespace {

// Maps a capital to its small letter by an offset that depends on the block; a code point without
// a rule comes back unchanged. No result may need more UTF-8 bytes than its input, because
// appendFolded sizes its buffer on that.
char32_t foldCodePoint(char32_t c) {
    if (c >= U'A' && c <= U'Z')
        return c + 0x20;
    if (c < 0x80)
        return c;
    // 0xD7 is the multiplication sign, which sits among the capitals but has no case.
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7)
        return c + 0x20;
    if (c >= 0x100 && c <= 0x17F) {
        if (c == 0x130)  // İ
            return U'i';
        if (c == 0x178)  // Ÿ
            return 0xFF;
        // In these two runs the capitals are odd: 0x139 folds to 0x13A, and 0x13A stays. In the
        // rest of the block they are even: 0x100 folds to 0x101.
        const bool oddUpper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        if (oddUpper)
            return (c % 2 == 1) ? c + 1 : c;
        // These have no partner next to them; the parity rule below would turn 0x138 into 0x139, a
        // different letter.
        if (c == 0x138 || c == 0x149 || c == 0x17F)
            return c;
        return (c % 2 == 0) ? c + 1 : c;
    }
    if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2)
        return c + 0x20;
    if (c >= 0x410 && c <= 0x42F)
        return c + 0x20;
    if (c >= 0x400 && c <= 0x40F)
        return c + 0x50;
    if (c >= 0xFF21 && c <= 0xFF3A)
        return c + 0x20;
    return c;
}

// Writes `c` at `out`; the end of what it wrote.
char* putUtf8(char* out, char32_t c) {
    if (c < 0x80) {
        *out++ = static_cast<char>(c);
    } else if (c < 0x800) {
        *out++ = static_cast<char>(0xC0 | (c >> 6));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *out++ = static_cast<char>(0xE0 | (c >> 12));
        *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
        *out++ = static_cast<char>(0xF0 | (c >> 18));
        *out++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

}  // namespace

void appendFolded(std::string& out, std::string_view text) {
    // A folded character is never longer than the one it folds (two or three
    // bytes fold into as many or fewer), so the text's length is room enough.
    const size_t start = out.size();
    // Grown before the write pointer is taken, since growing may move the buffer. For the same
    // reason `text` must not view `out` itself.
    out.resize(start + text.size());
    char* o = out.data() + start;
    size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<uint8_t>(text[i]);
        if (b < 0x80) {
            *o++ = b >= 'A' && b <= 'Z' ? static_cast<char>(b + 0x20) : static_cast<char>(b);
            ++i;
            continue;
        }
        // Only two- and three-byte sequences hold letters with case here;
        // everything else (and anything malformed) is copied as it is.
        if ((b & 0xE0) == 0xC0 && i + 1 < text.size()) {
            const char32_t c = ((b & 0x1F) << 6) | (static_cast<uint8_t>(text[i + 1]) & 0x3F);
            o = putUtf8(o, foldCodePoint(c));
            i += 2;
            continue;
        }
        if ((b & 0xF0) == 0xE0 && i + 2 < text.size()) {
            const char32_t c = ((b & 0x0F) << 12) |
                               ((static_cast<uint8_t>(text[i + 1]) & 0x3F) << 6) |
                               (static_cast<uint8_t>(text[i + 2]) & 0x3F);
            o = putUtf8(o, foldCodePoint(c));
            i += 3;
            continue;
        }
        *o++ = text[i];
        ++i;
    }
    // Cuts off the room left over where a character got shorter, as when the two bytes of İ become
    // a one-byte i.
    out.resize(static_cast<size_t>(o - out.data()));
}

size_t findBytes(std::string_view haystack, std::string_view needle) {
    const size_t k = needle.size();
    const size_t n = haystack.size();
    if (k == 0)
        return 0;
    if (k > n)
        return std::string_view::npos;
    const char* const hay = haystack.data();
    // Handled apart because the block loop compares k - 2 middle bytes, a count that would wrap
    // round for one byte.
    if (k == 1) {
        const void* hit = std::memchr(hay, needle[0], n);
        return hit ? static_cast<size_t>(static_cast<const char*>(hit) - hay)
                   : std::string_view::npos;
    }
    const size_t starts = n - k + 1;  // the places a match can begin at
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i first = _mm_set1_epi8(needle.front());
    const __m128i last = _mm_set1_epi8(needle.back());
    // With n = 20 and k = 3 there are 18 starts: one block tests 0 to 15, and the plain loop below
    // takes 16 and 17.
    for (; i + 16 <= starts; i += 16) {
        // Both loads end inside the haystack: i + 15 + k - 1 < n.
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hay + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hay + i + k - 1));
        auto mask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
        // The lowest set bit is the earliest start in the block, so the first full match returned
        // is the leftmost one.
        while (mask != 0) {
            const auto bit = static_cast<size_t>(__builtin_ctz(mask));
            // The end bytes are known to match. For a two-byte needle this compares nothing and
            // the hit stands.
            if (std::memcmp(hay + i + bit + 1, needle.data() + 1, k - 2) == 0)
                return i + bit;
            mask &= mask - 1;
        }
    }
#endif
    for (; i < starts; ++i) {
        if (hay[i] == needle.front() && std::memcmp(hay + i, needle.data(), k) == 0)
            return i;
    }
    return std::string_view::npos;
}

}  // namespace core::items
