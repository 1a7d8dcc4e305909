/*
 * Pins down the pure rules behind the password pages: the fallback score, the refusals for a new
 * or reset master password, the strength labels, the shake curve and the button shares. No window
 * is built; each test calls free functions with literal input and compares the result. The wording
 * depends on the language, so the refusals and labels are checked against English and Chinese
 * texts loaded once and shared by the tests.
 */
#include <gtest/gtest.h>

#include "vault_ui/auth/auth_logic.h"
#include "vault_ui/l10n/app_localizations.h"

using namespace tessaro;
using namespace tessaro::ui;

namespace {

// The static keeps the looked-up texts alive until the process ends, so the returned reference
// stays valid across tests.
const AppLocalizations& en() {
    static auto l = lookupAppLocalizations(QLocale(QStringLiteral("en")));
    return *l;
}
const AppLocalizations& zh() {
    static auto l = lookupAppLocalizations(QLocale(QStringLiteral("zh")));
    return *l;
}

}  // namespace

TEST(AuthRules, FallbackScoreByLengthAndCharacterClasses) {
    // The rows sit on both sides of each step: 7 characters score 0 and 8 score 1, 11 still 1 and
    // 12 score 2, 19 of one class 2 and 20 score 4.
    const struct {
        QString password;
        int score;
    } cases[] = {
        {"", 0},
        {"abcdefg", 0},
        {"abcdefgh", 1},
        {"abcdefghijk", 1},
        {"abcdefghijkl", 2},          // 12, one class
        {"abcdefghijKL", 2},          // two classes
        {"abcdefghiJK1", 3},          // lower, upper, digit
        {"abcdefgh ijk1", 3},         // a space is "other"
        {"пароль-пароль", 2},         // non-ASCII letters and a dash are all "other"
        {"abcdefghijklmnopqrs", 2},   // 19
        {"aaaaaaaaaaaaaaaaaaaa", 4},  // 20 of one class
        {QString(12, QChar(0x4E2D)), 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.password.toStdString());
        EXPECT_EQ(fallbackScore(c.password), c.score);
    }
}

TEST(AuthRules, NewMasterPasswordChecksComeInTheirOrder) {
    // Sixteen characters, so rows using it get past the length check and reach the later ones.
    const QString strong = QStringLiteral("Correct-Horse-42");
    const struct {
        QString password;
        int score;
        QString confirmation;
        QString hint;
        std::optional<QString> refusal;
    } cases[] = {
        // Length before anything else, even with a mismatch.
        {"Short-1", 4, "other", "", "Master password must be at least 12 characters"},
        {"abcdefghijk", 4, "abcdefghijk", "", "Master password must be at least 12 characters"},
        // Strength before the confirmation.
        {strong, 2, "different", "",
         "Master password is too weak — use 4+ unrelated words, or 14+ chars mixing "
         "case/digits/symbols"},
        {strong, 3, strong + " ", "", "The two passwords do not match"},
        {strong, 3, strong, "my " + strong.toUpper() + " !",
         "The hint must not contain your master password"},
        {strong, 3, strong, "   ", std::nullopt},
        {strong, 3, strong, "the horse", std::nullopt},
        {"abcdefghijkl", 3, "abcdefghijkl", "", std::nullopt},
    };
    // Several rows break more than one rule at once; the message that comes back shows which check
    // ran first.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.password.toStdString() + " / " + c.hint.toStdString());
        EXPECT_EQ(newMasterPasswordRefusal(en(), c.password, c.score, c.confirmation, c.hint),
                  c.refusal);
    }
    EXPECT_EQ(newMasterPasswordRefusal(zh(), "short", 4, "short", ""), "主密码至少 12 位");
}

TEST(AuthRules, RecoveryResetNeedsTwelveCharactersThenAMatch) {
    // Both faults are present here, 11 characters and a mismatch, and the length is the one
    // reported.
    EXPECT_EQ(recoveryResetRefusal(en(), "abcdefghijk", "x"),
              "New master password must be at least 12 characters");
    EXPECT_EQ(recoveryResetRefusal(en(), "abcdefghijkl", "abcdefghijk"),
              "The new passwords do not match");
    EXPECT_EQ(recoveryResetRefusal(en(), "abcdefghijkl", "abcdefghijkl"), std::nullopt);
    // No strength rule beyond the length, and nothing trimmed.
    EXPECT_EQ(recoveryResetRefusal(zh(), "           a", "           a"), std::nullopt);
    EXPECT_EQ(recoveryResetRefusal(zh(), "abcdefghijkl", "abcdefghijk"),
              "两次输入的新主密码不一致");
}

TEST(AuthRules, StrengthLabelsShakeAndShares) {
    // An empty password has no label even with the top score, -1 means the score is pending, and 9
    // reads the same as 4.
    EXPECT_EQ(strengthLabel(en(), "", 4), "");
    EXPECT_EQ(strengthLabel(en(), "x", -1), "Evaluating…");
    EXPECT_EQ(strengthLabel(en(), "x", 0), "Too weak");
    EXPECT_EQ(strengthLabel(zh(), "x", 4), "极强");
    EXPECT_EQ(strengthLabel(zh(), "x", 9), "极强");

    // The points fit a swing of 9 that fades linearly: 8.1 at 0.1, back through zero at 0.2, then
    // -6.3 at 0.3.
    EXPECT_DOUBLE_EQ(shakeOffset(0), 0);
    EXPECT_DOUBLE_EQ(shakeOffset(1), 0);
    EXPECT_NEAR(shakeOffset(0.1), 9 * 0.9, 1e-9);   // first swing at its peak
    EXPECT_NEAR(shakeOffset(0.3), -9 * 0.7, 1e-9);  // the way back
    EXPECT_NEAR(shakeOffset(0.2), 0, 1e-9);

    // The AutoFill page's row: English 13 to 12, Chinese 7 to 4.
    EXPECT_EQ(proportionalShares("Open Settings", "Skip for now"), qMakePair(13, 12));
    EXPECT_EQ(proportionalShares(QStringLiteral("去系统设置开启"), QStringLiteral("暂时跳过")),
              qMakePair(7, 4));
    EXPECT_EQ(kitDateText(QDate(2026, 3, 7)), "2026-03-07");
}
