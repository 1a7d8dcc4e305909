#pragma once

// The rules of the onboarding and unlock pages that need no widget: password strength without
// the core, the checks of a new master password, the shake of a refused password field, and the
// kit's date text.
//
//   fallbackScore(password)                  0..4 from length and character classes
//   strengthLabel(l10n, password, score)     the word beside the strength meter
//   newMasterPasswordRefusal(...)            why a new master password is refused, or none
//   recoveryResetRefusal(...)                the same for the reset with the recovery key
//   shakeOffset(v)                           the field's horizontal offset at progress v
//   proportionalShares(a, b)                 two buttons' shares of a row by label length

#include <QDate>
#include <QPair>
#include <QString>
#include <optional>

namespace tessaro::ui {

class AppLocalizations;

inline constexpr int kMinMasterPasswordLength = 12;
// The score a new master password needs.
inline constexpr int kMinMasterPasswordScore = 3;

// Used when the core's estimator is not available. Lengths are in UTF-16 code units.
int fallbackScore(const QString& password);

// Empty for an empty password; "Evaluating…" while no score is held (score < 0).
QString strengthLabel(const AppLocalizations& l10n, const QString& password, int score);

// The checks of the create page in their order: length, strength (`score` 0..4), confirmation,
// a hint that contains the password (both compared in lower case, the hint trimmed).
std::optional<QString> newMasterPasswordRefusal(const AppLocalizations& l10n,
                                                const QString& password, int score,
                                                const QString& confirmation, const QString& hint);

// Length before the mismatch; nothing is trimmed.
std::optional<QString> recoveryResetRefusal(const AppLocalizations& l10n,
                                            const QString& newPassword,
                                            const QString& confirmation);

// Two and a half swings with a linearly decaying amplitude of 9 px; 0 at rest.
qreal shakeOffset(qreal v);

// The shares of a row for two labels, proportional to their lengths in UTF-16 code units.
QPair<int, int> proportionalShares(const QString& first, const QString& second);

// 2026-03-07.
QString kitDateText(const QDate& date);

}  // namespace tessaro::ui
