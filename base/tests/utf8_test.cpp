/*
 * Checks the UTF-8 helpers with literal byte sequences, covering malformed input, the eight-byte
 * ASCII shortcut at varying offsets, and trimming and cutting at scalar boundaries.
 */
#include "base/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Utf8, AcceptsWellFormedAndSanitizesIllFormed) {
    EXPECT_TRUE(base::isValidUtf8("\xF0\x9F\x94\x91"));
    EXPECT_TRUE(base::isValidUtf8("\xEF\xBF\xBF"));
    EXPECT_FALSE(base::isValidUtf8("\xF0\x9F\x94"));
    // ED A0 80 would encode the surrogate U+D800. The decoder refuses it at ED, then A0 and 80 are
    // each refused as lead bytes, so three bytes give three replacement characters.
    EXPECT_EQ(base::sanitizeUtf8("a\xED\xA0\x80"
                                 "b"),
              "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
              "b");
}

TEST(Utf8, FindsAnIllFormedByteAnywhereInALongText) {
    // Forty bytes are five whole words of the fast path, so the bad byte visits each position
    // within a word.
    const std::string ascii(40, 'a');
    EXPECT_TRUE(base::isValidUtf8(ascii));
    for (size_t at = 0; at < ascii.size(); ++at) {
        std::string bad = ascii;
        bad[at] = '\xFF';
        EXPECT_FALSE(base::isValidUtf8(bad)) << at;
        // A character of several bytes there is well formed, one cut short is not.
        const std::string good = ascii.substr(0, at) + "\u20AC" + ascii.substr(at);
        EXPECT_TRUE(base::isValidUtf8(good)) << at;
        // Keeps two of the euro sign's three bytes.
        EXPECT_FALSE(base::isValidUtf8(good.substr(0, at + 2))) << at;
    }
}

TEST(Utf8, TrimsUnicodeWhiteSpaceAndCutsByScalars) {
    EXPECT_EQ(base::trimUnicodeWhiteSpace("\t\u3000 op://a/b \u00a0\n"), "op://a/b");
    // A zero-width space is no white space; an ill-formed byte stops the trim.
    EXPECT_EQ(base::trimUnicodeWhiteSpace("\u200b x"), "\u200b x");
    EXPECT_EQ(base::trimUnicodeWhiteSpace(" \xFF "), "\xFF");
    EXPECT_EQ(base::trimUnicodeWhiteSpace("\u2028\u3000"), "");
    // Two three-byte characters and one ASCII letter: three scalars, seven bytes.
    EXPECT_EQ(base::firstScalars("密码abc", 3), "密码a");
    EXPECT_EQ(base::firstScalars("ab", 5), "ab");

    char32_t c = 0;
    EXPECT_EQ(base::decodeUtf8At("a\xE2\x82\xAC", 1, &c), 3u);
    EXPECT_EQ(c, U'\u20AC');
    EXPECT_EQ(base::decodeUtf8At("\xE2\x82", 0, &c), 0u);
}

}  // namespace
