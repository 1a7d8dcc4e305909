/*
 * Tests the password and passphrase generators through their public functions. Since the output is
 * random, the tests check properties that must hold for any draw, such as length, alphabet and
 * required classes, and repeat the draws so that a rule kept by luck would show. Refused options
 * are checked by the kind and text of the error. The last test pins the word list, on whose size
 * the expected passphrase entropy depends.
 */
#include "vault_core/generator/password_generator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <sstream>

#include "vault_core/common/core_error.h"
#include "vault_core/generator/word_list.h"

namespace {

using core::CoreError;
using namespace core::generator;

// An empty value passes this check, so callers test the length separately.
bool onlyFrom(const std::string& value, std::string_view alphabet) {
    return value.find_first_not_of(alphabet) == std::string::npos;
}

bool hasAny(const std::string& value, std::string_view chars) {
    return value.find_first_of(chars) != std::string::npos;
}

PasswordGeneratorOptions opts(uint32_t length, bool lower, bool upper, bool digits, bool symbols,
                              bool avoid = false, std::optional<std::string> custom = {}) {
    // The initialiser is positional and depends on the field order of PasswordGeneratorOptions.
    // Leaving custom unset keeps the class flags in force.
    return {length, lower, upper, digits, symbols, avoid, std::move(custom)};
}

TEST(GeneratePassword, OptionsTable) {
    const std::string all = std::string(kLowerChars) + std::string(kUpperChars) +
                            std::string(kDigitChars) + std::string(kSymbolChars);
    // An empty mustHold list skips the class check for that row.
    const struct {
        const char* name;
        PasswordGeneratorOptions options;
        std::string alphabet;               // every character comes from here
        std::vector<std::string> mustHold;  // one of each of these appears
    } cases[] = {
        {"defaults",
         PasswordGeneratorOptions{},
         all,
         {std::string(kLowerChars), std::string(kUpperChars), std::string(kDigitChars),
          std::string(kSymbolChars)}},
        {"PIN", opts(6, false, false, true, false), "0123456789", {}},
        {"digits without look-alikes", opts(10, false, false, true, false, true), "23456789", {}},
        {"letters without look-alikes",
         opts(40, true, true, false, false, true),
         "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ",
         {"abcdefghijkmnopqrstuvwxyz", "ABCDEFGHJKLMNPQRSTUVWXYZ"}},
        {"symbols only", opts(8, false, false, false, true), std::string(kSymbolChars), {}},
        {"four classes in four characters",
         opts(4, true, true, true, true),
         all,
         {std::string(kLowerChars), std::string(kUpperChars), std::string(kDigitChars),
          std::string(kSymbolChars)}},
        {"custom set replaces the classes",
         opts(30, true, true, true, true, false, "abc123!@#"),
         "abc123!@#",
         {}},
        {"custom set ignores white space",
         opts(30, false, false, false, false, false, " x y \t"),
         "xy",
         {}},
        {"custom set without look-alikes",
         opts(30, true, false, false, false, true, "01lIOab"),
         "ab",
         {}},
        {"shortest", opts(1, true, false, false, false), std::string(kLowerChars), {}},
        {"longest", opts(256, true, true, true, true), all, {}},
    };
    for (const auto& c : cases) {
        // One round could pass by luck. Without redrawing, four characters from all 87 hold all
        // four classes about 7 percent of the time, so 50 passes in a row would be practically
        // impossible.
        for (int round = 0; round < 50; ++round) {
            const GeneratedPassword p = generatePassword(c.options);
            ASSERT_EQ(p.value.size(), c.options.length) << c.name;
            ASSERT_TRUE(onlyFrom(p.value, c.alphabet)) << c.name << ": " << p.value;
            for (const auto& chars : c.mustHold) {
                ASSERT_TRUE(hasAny(p.value, chars)) << c.name << ": " << p.value;
            }
            ASSERT_LE(p.score, 4) << c.name;
        }
    }
}

TEST(GeneratePassword, RefusedOptionsAreInvalidInputWithAShortMessage) {
    // The rows sit just outside the rules: lengths 0 and 257 around the range 1 to 256, and custom
    // sets that are left with fewer than two characters once blanks, repeats or look-alikes are
    // gone.
    const struct {
        const char* name;
        PasswordGeneratorOptions options;
    } cases[] = {
        {"no class", opts(20, false, false, false, false)},
        {"no class, avoiding look-alikes", opts(20, false, false, false, false, true)},
        {"length 0", opts(0, true, true, true, true)},
        {"length 257", opts(257, true, true, true, true)},
        {"custom set of one letter between spaces", opts(20, true, true, true, true, false, " a ")},
        {"custom set of one repeated letter", opts(20, true, true, true, true, false, "zzzz")},
        {"custom set of blanks", opts(20, true, true, true, true, false, "   ")},
        {"custom set with a non-ASCII letter", opts(20, true, true, true, true, false, "abcé")},
        {"custom set with a control character", opts(20, true, true, true, true, false, "ab\x01")},
        {"custom set emptied by look-alike removal",
         opts(20, true, true, true, true, true, "0O1l")},
    };
    for (const auto& c : cases) {
        try {
            generatePassword(c.options);
            // Reached when nothing was thrown. The failure is recorded without leaving the loop,
            // so the remaining rows still run.
            ADD_FAILURE() << c.name << ": generated a password";
        } catch (const CoreError& e) {
            EXPECT_EQ(e.kind(), CoreError::Kind::invalidInput) << c.name;
            EXPECT_FALSE(e.message().empty()) << c.name;
            // App cuts the shown text at the first ")".
            EXPECT_EQ(e.message().find(')'), std::string::npos) << c.name << ": " << e.message();
        }
    }
}

TEST(GeneratePassword, DrawsUniformlyAndFreshEachTime) {
    // 25,600 draws from a two-letter set: a biased or stuck source shows at once.
    int as = 0, total = 0;
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        const auto p = generatePassword(opts(256, false, false, false, false, false, "ab"));
        as += static_cast<int>(std::count(p.value.begin(), p.value.end(), 'a'));
        total += static_cast<int>(p.value.size());
        // Each value is one of 2^256 equally likely strings, so even a single repeat among 100
        // would point to a broken source.
        seen.insert(p.value);
    }
    EXPECT_EQ(seen.size(), 100u);
    // The share of one letter over 25,600 fair draws has a standard deviation of 0.5 / 160, about
    // 0.003. The tolerance of 0.02 is more than six of those, so chance failures are very
    // unlikely.
    EXPECT_NEAR(static_cast<double>(as) / total, 0.5, 0.02);
}

TEST(GeneratePassword, EstimateIsTheEntropyOfTheDrawAndScoreFollowsStrength) {
    const auto strong = generatePassword(PasswordGeneratorOptions{});
    // The default options give 20 characters over the full alphabet of 26 + 26 + 10 + 25 = 87,
    // about 129 bits.
    EXPECT_NEAR(strong.estimate, 20 * std::log2(87.0), 1e-9);
    EXPECT_EQ(strong.score, 4);

    const auto pin = generatePassword(opts(6, false, false, true, false));
    EXPECT_NEAR(pin.estimate, 6 * std::log2(10.0), 1e-9);
    // Six characters fall under the 12-unit length rule, so the score cannot pass 1 whichever
    // digits are drawn.
    EXPECT_LE(pin.score, 1);
}

std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> parts;
    std::stringstream in(s);
    // getline yields an empty part between two adjacent separators but none after a trailing one.
    for (std::string part; std::getline(in, part, sep);)
        parts.push_back(part);
    return parts;
}

TEST(GeneratePassphrase, WordsSeparatorCapitalsAndOneNumber) {
    const auto list = passphraseWords();
    const std::set<std::string_view> words(list.begin(), list.end());
    // The separators must not occur inside a word, or split would return too many parts. A hyphen
    // would not do, because some list words contain one.
    const struct {
        PassphraseOptions options;
        char separator;
    } cases[] = {
        {{5, ".", false, true}, '.'},
        {{3, " ", true, false}, ' '},
        {{8, "_", true, true}, '_'},
    };
    for (const auto& c : cases) {
        for (int round = 0; round < 30; ++round) {
            const auto p = generatePassphrase(c.options);
            const auto parts = split(p.value, c.separator);
            // A fatal assertion, because the checks below index into the parts.
            ASSERT_EQ(parts.size(), c.options.words) << p.value;
            int withDigit = 0;
            // The part is copied because the digit and the capital are undone on it before the
            // lookup.
            for (std::string part : parts) {
                // The digit is the last character of its word, so removing it restores the word.
                // This relies on no list word ending in a digit.
                if (!part.empty() && std::isdigit(static_cast<unsigned char>(part.back()))) {
                    part.pop_back();
                    ++withDigit;
                }
                if (c.options.capitalize) {
                    ASSERT_TRUE(std::isupper(static_cast<unsigned char>(part[0]))) << p.value;
                    // Only the first letter is lowered, so the lookup also fails if any later
                    // letter was capitalised.
                    part[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(part[0])));
                }
                ASSERT_TRUE(words.count(part)) << part << " in " << p.value;
            }
            // Counting over all parts shows that one word alone received a digit, and that none
            // did when the option is off.
            ASSERT_EQ(withDigit, c.options.includeNumber ? 1 : 0) << p.value;
        }
    }
}

TEST(GeneratePassphrase, EmptySeparatorJoinsWordsAndEstimateCountsTheDraw) {
    const auto p = generatePassphrase({4, "", false, false});
    EXPECT_TRUE(onlyFrom(p.value, "abcdefghijklmnopqrstuvwxyz-")) << p.value;
    // The shortest words of the list have three letters, so four words joined by nothing give at
    // least 12 characters.
    EXPECT_GE(p.value.size(), 4u * 3);
    EXPECT_NEAR(p.estimate, 4 * std::log2(7776.0), 1e-9);

    const auto numbered = generatePassphrase({5, ".", false, true});
    // Five words from 7776 give about 64.6 bits, and the choice among 5 positions and 10 digits
    // adds log2(50).
    EXPECT_NEAR(numbered.estimate, 5 * std::log2(7776.0) + std::log2(50.0), 1e-9);
    EXPECT_EQ(numbered.score, 4);
}

TEST(GeneratePassphrase, RefusedOptions) {
    // Each row breaks one rule by the smallest step: 2 and 21 words against 3 to 20, a separator
    // of 17 bytes against 16, and a newline as a control character.
    const PassphraseOptions cases[] = {
        {2, ".", false, false},
        {21, ".", false, false},
        {5, std::string(17, '-'), false, false},
        {5, "\n", false, false},
    };
    for (const auto& o : cases) {
        try {
            generatePassphrase(o);
            ADD_FAILURE() << o.words << " words, separator '" << o.separator << "'";
        } catch (const CoreError& e) {
            EXPECT_EQ(e.kind(), CoreError::Kind::invalidInput);
            EXPECT_EQ(e.message().find(')'), std::string::npos);
        }
    }
}

TEST(WordList, IsTheWholeEffLargeList) {
    const auto list = passphraseWords();
    // This must be fatal, since front and back are undefined on an empty list.
    ASSERT_EQ(list.size(), 7776u);
    EXPECT_EQ(list.front(), "abacus");
    EXPECT_EQ(list.back(), "zoom");
    // A set drops duplicates, so equal sizes prove the words distinct. A repeated word would be
    // drawn more often and make the entropy figure too high.
    EXPECT_EQ(std::set<std::string_view>(list.begin(), list.end()).size(), list.size());
}

}  // namespace
