/*
 * Tests the scorer in layers: the entropy cuts alone, then full evaluations with their warnings,
 * then the length rule and embedded NULs. Several checks compare evaluatePassword with
 * passwordScore and ratedScore on the same input, so the separate entry points cannot drift apart.
 * The last test runs the warm-up from several threads at once.
 */
#include "vault_core/generator/password_strength.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace {

using namespace core::generator;

TEST(ScoreForEntropy, CutsAtTheCrackTimeThresholds) {
    // The values straddle each cut closely: 20.9 and 20.95 lie on either side of 20.93, and 40.8
    // and 40.9 on either side of 40.86.
    const struct {
        double bits;
        uint8_t score;
    } cases[] = {
        {0, 0},    {20.9, 0},  {20.95, 1}, {27.5, 1}, {27.6, 2},
        {34.2, 2}, {34.25, 3}, {40.8, 3},  {40.9, 4}, {200, 4},
    };
    for (const auto& c : cases)
        EXPECT_EQ(scoreForEntropy(c.bits), c.score) << c.bits;
}

TEST(EvaluatePassword, ScoresAndFeedback) {
    const struct {
        const char* password;
        uint8_t maxScore;
        uint8_t minScore;
        const char* warning;  // nullptr: none expected
    } cases[] = {
        {"", 0, 0, nullptr},
        {"password", 0, 0, "This is a very common password"},
        {"p@ssw0rd", 0, 0, "This is similar to a commonly used password"},
        {"qwertyuiop", 0, 0, "This is a very common password"},
        {";lkjhgfdsa", 0, 0, "Straight rows of keys are easy to guess"},
        {"19841231", 0, 0, "Dates are often easy to guess"},
        {"aaaaaaaaaaaa", 0, 0, "Repeats like \"aaa\" are easy to guess"},
        {"abcdefghijk", 0, 0, "Sequences like abc or 6543 are easy to guess"},
        {"aB3$dE6^gH9*jK2@mN5!", 4, 4, nullptr},
        {"Abacus.Dolphin.Granite.Lantern.Meadow7", 4, 4, nullptr},
    };
    for (const auto& c : cases) {
        const PasswordStrengthResult r = evaluatePassword(c.password);
        EXPECT_GE(r.score, c.minScore) << c.password;
        EXPECT_LE(r.score, c.maxScore) << c.password;
        // Recomputing the score from the returned estimate ties the two fields of the result
        // together.
        EXPECT_EQ(r.score, ratedScore(scoreForEntropy(r.estimate), c.password)) << c.password;
        EXPECT_EQ(r.score, passwordScore(c.password)) << c.password;
        if (c.warning) {
            // Comparing whole optionals makes a missing warning a plain test failure instead of a
            // read of an empty optional.
            EXPECT_EQ(r.warning, std::optional<std::string>(c.warning)) << c.password;
        } else {
            // The message is built only when the check fails, which is when a warning exists to
            // dereference.
            EXPECT_FALSE(r.warning) << c.password << ": " << *r.warning;
        }
        // Easily guessed passwords get advice; strong ones none.
        EXPECT_EQ(r.suggestions.empty(), scoreForEntropy(r.estimate) > 2) << c.password;
    }
}

// However hard its characters are to guess, a password shorter than 12 UTF-16 code units is
// rated weak at most: the rating the meter shows is the one the security scan judges by.
TEST(EvaluatePassword, AShortPasswordIsRatedWeakAtMost) {
    const struct {
        const char* password;
        size_t units;
    } cases[] = {
        {"xK9#mP2$vL5", 11},
        {"xK9#mP2$vL5@", 12},
        {"密码Qz7#Lw!v", 10},              // two ideographs, one code unit each
        {"🔑🔒🌊🎲🧭🪐", 12},  // six emoji, two code units each
        {"", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf16Length(c.password), c.units) << c.password;
        const uint8_t guessed = passwordGuessScore(c.password);
        const uint8_t rated = passwordScore(c.password);
        // The expected value is worked out from the unit count in the table, independently of
        // utf16Length.
        EXPECT_EQ(rated, c.units < kMinStrongLength ? std::min(guessed, kWeakScoreMax) : guessed)
            << c.password;
        EXPECT_EQ(evaluatePassword(c.password).score, rated) << c.password;
    }
    // Hard to guess, and still weak for want of one character.
    EXPECT_GE(passwordGuessScore("xK9#mP2$vL5"), 3);
    EXPECT_TRUE(isWeakScore(passwordScore("xK9#mP2$vL5")));
    EXPECT_FALSE(isWeakScore(passwordScore("xK9#mP2$vL5@")));
}

TEST(EvaluatePassword, AnEmbeddedNulDoesNotHideTheStart) {
    // The length is given explicitly because construction from a plain literal would stop at the
    // NUL: 8 letters, the NUL and 14 more characters make 23.
    const std::string withNul("password\0xY7#kLp9!vQ2zR", 23);
    // The uncut text is long enough to escape the length cap, so the low score has to come from
    // "password" itself.
    EXPECT_EQ(evaluatePassword(withNul).score, evaluatePassword("password").score);
}

TEST(WarmPasswordScorer, RunsOnceFromManyThreadsAndScoringStillWorks) {
    std::vector<std::thread> threads;
    threads.reserve(4);
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([] {
            warmPasswordScorer();
            EXPECT_EQ(passwordScore("aB3$dE6^gH9*jK2@mN5!"), 4);
        });
    }
    // Destroying a thread that is still joinable ends the process, so all are joined before the
    // vector goes away.
    for (auto& t : threads)
        t.join();
}

}  // namespace
