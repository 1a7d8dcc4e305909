/*
 * Holds plain calculations and checks for the auth pages, without state, so the same input gives
 * the same answer. A refusal check returns the text of the first rule that fails, or no value when
 * the input may go on. The strength score is passed in by the caller, which must have rated the
 * very same password; the length-based estimate here can supply it.
 */
#include "vault_ui/auth/auth_logic.h"

#include <cmath>
#include <numbers>

#include "vault_ui/l10n/app_localizations.h"

namespace tessaro::ui {

// Length decides first, and character classes matter only from 12 to 19 units: "abcdefghijkl" has
// one class and gets 2, "Abcdefgh1234" has three and gets 3. From 20 units on the result is 4
// whatever the characters are.
int fallbackScore(const QString& password) {
    const qsizetype length = password.size();
    if (length < 8)
        return 0;
    if (length < 12)
        return 1;
    if (length >= 20)
        return 4;
    bool lower = false, upper = false, digit = false, other = false;
    for (const QChar c : password) {
        // The ranges are ASCII only. An accented or Chinese character counts as other, and so does
        // each half of a surrogate pair.
        const char16_t u = c.unicode();
        if (u >= 'a' && u <= 'z')
            lower = true;
        else if (u >= 'A' && u <= 'Z')
            upper = true;
        else if (u >= '0' && u <= '9')
            digit = true;
        else
            other = true;
    }
    const int classes = int(lower) + int(upper) + int(digit) + int(other);
    return classes >= 3 ? 3 : 2;
}

QString strengthLabel(const AppLocalizations& l10n, const QString& password, int score) {
    if (password.isEmpty())
        return {};
    // Folds every negative score into -1 and everything above 4 into 4, so the default branch
    // stands for 4 alone.
    switch (score < 0 ? -1 : std::min(score, 4)) {
        case -1:
            return l10n.pick(QStringLiteral("Evaluating…"), QStringLiteral("评估中…"));
        case 0:
            return l10n.pick(QStringLiteral("Too weak"), QStringLiteral("太弱"));
        case 1:
            return l10n.pick(QStringLiteral("Weak"), QStringLiteral("偏弱"));
        case 2:
            return l10n.pick(QStringLiteral("Fair"), QStringLiteral("一般"));
        case 3:
            return l10n.pick(QStringLiteral("Strong"), QStringLiteral("强"));
        default:
            return l10n.pick(QStringLiteral("Very strong"), QStringLiteral("极强"));
    }
}

std::optional<QString> newMasterPasswordRefusal(const AppLocalizations& l10n,
                                                const QString& password, int score,
                                                const QString& confirmation, const QString& hint) {
    if (password.size() < kMinMasterPasswordLength)
        return l10n.pick(QStringLiteral("Master password must be at least 12 characters"),
                         QStringLiteral("主密码至少 12 位"));
    if (score < kMinMasterPasswordScore)
        return l10n.pick(
            QStringLiteral("Master password is too weak — use 4+ unrelated words, or 14+ chars "
                           "mixing case/digits/symbols"),
            QStringLiteral(
                "主密码强度不够 — 建议 4 个以上不相关的词,或含大小写+数字+符号 14 位以上"));
    if (confirmation != password)
        return l10n.pick(QStringLiteral("The two passwords do not match"),
                         QStringLiteral("两次输入的主密码不一致"));
    // The length rule above has already refused an empty password. That matters here, because an
    // empty string is contained in every hint.
    const QString trimmed = hint.trimmed();
    if (!trimmed.isEmpty() && trimmed.toLower().contains(password.toLower()))
        return l10n.pick(QStringLiteral("The hint must not contain your master password"),
                         QStringLiteral("提示不能包含主密码本身"));
    return std::nullopt;
}

std::optional<QString> recoveryResetRefusal(const AppLocalizations& l10n,
                                            const QString& newPassword,
                                            const QString& confirmation) {
    if (newPassword.size() < kMinMasterPasswordLength)
        return l10n.pick(QStringLiteral("New master password must be at least 12 characters"),
                         QStringLiteral("新主密码至少 12 位"));
    if (confirmation != newPassword)
        return l10n.pick(QStringLiteral("The new passwords do not match"),
                         QStringLiteral("两次输入的新主密码不一致"));
    return std::nullopt;
}

// At v = 0.1 the sine is 1 and the offset 9 * 0.9 = 8.1; at v = 0.3 it is -1 and the offset -6.3.
// Outside the open range 0 to 1 the result is exactly 0, so the field comes to rest without a
// rounding remainder.
qreal shakeOffset(qreal v) {
    if (v <= 0 || v >= 1)
        return 0;
    return std::sin(5 * std::numbers::pi * v) * 9 * (1 - v);
}

// Labels of 4 and 8 units give 4:8. An empty label still counts as 1, so its button keeps a share
// of the row.
QPair<int, int> proportionalShares(const QString& first, const QString& second) {
    return {int(std::max<qsizetype>(1, first.size())), int(std::max<qsizetype>(1, second.size()))};
}

QString kitDateText(const QDate& date) {
    // An invalid date gives an empty string.
    return date.toString(QStringLiteral("yyyy-MM-dd"));
}

}  // namespace tessaro::ui
