/*
 * Pins down that case folding and hex parsing go by ASCII ranges alone, with inputs chosen just
 * outside those ranges.
 */
#include "base/ascii.h"

#include <gtest/gtest.h>
#include <locale.h>

namespace {

TEST(Ascii, FoldsOnlyAsciiLettersWhateverTheLocale) {
    // A single-byte locale where tolower() would also fold 0xC4 (Ä) to 0xE4.
    const bool latin1 = ::setlocale(LC_CTYPE, "de_DE.ISO-8859-1") != nullptr;
    EXPECT_EQ(base::lowerAscii("HTTPS://Ex\xC4mple.COM"), "https://ex\xC4mple.com");
    if (latin1)
        ::setlocale(LC_CTYPE, "C");

    struct Case {
        std::string_view a, b;
        bool equal;
    };
    // The last pair differs by 0x20 in each position, as upper and lower case letters do
    // (0x40/0x60 and 0x5B/0x7B), yet none of the four is a letter. Setting bit 0x20 blindly would
    // call them equal.
    for (const Case& c :
         {Case{"TOTP", "totp", true}, Case{"Stage", "stagE", true}, Case{"\xC4", "\xE4", false},
          Case{"ab", "abc", false}, Case{"@[", "`{", false}}) {
        EXPECT_EQ(base::equalsIgnoringAsciiCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
    }
    EXPECT_TRUE(base::startsWithIgnoringAsciiCase("HTTP://x", "http://"));
    EXPECT_FALSE(base::startsWithIgnoringAsciiCase("HTTP:", "http://"));
}

TEST(Ascii, ReadsHexDigitsOfEitherCase) {
    EXPECT_EQ(base::hexDigitValue('0'), 0);
    EXPECT_EQ(base::hexDigitValue('9'), 9);
    EXPECT_EQ(base::hexDigitValue('a'), 10);
    EXPECT_EQ(base::hexDigitValue('F'), 15);
    // Mostly direct neighbours of the digit and letter ranges; 0xC6 is 'F' (0x46) with the high
    // bit set.
    for (const char c : {'g', 'G', '/', ':', '@', '`', '\xC6'})
        EXPECT_EQ(base::hexDigitValue(c), -1) << c;
}

}  // namespace
