#pragma once

// One short sentence for the user from any failure that reaches a screen.
//
//   friendlyError(error, {.context, .ctx})   error: a std::exception_ptr, a std::exception
//       (bridge::FfiError included) or a text the service threw; context: a short label of
//       what failed ("vault-switch", "Sync" / "同步"), used only by the generic form; ctx: a
//       widget whose window's language is used (no ctx, or one outside every localised
//       window: Chinese).
//
// A fixed order of rules decides, the first that knows the error. The core's error is known by
// its kind, and by the fixed phrases of the core's sync, relay and local-network conditions in
// the message it carries; any other error by those phrases in its text, or by the name of a
// kind there (a core error passed on as its text form "FfiError.<variant>(...)").
// Pure: reads nothing but its arguments and the window's language.

#include <QString>

#include <exception>
#include <optional>

class QWidget;

namespace tessaro::ui {

class AppLocalizations;

struct FriendlyErrorOptions {
    std::optional<QString> context;
    const QWidget* ctx = nullptr;
};

QString friendlyError(const std::exception_ptr& error, const FriendlyErrorOptions& options = {});
QString friendlyError(const std::exception& error, const FriendlyErrorOptions& options = {});
// A text that a service threw as its error: returned unchanged when no rule knows it.
QString friendlyError(const QString& textError, const FriendlyErrorOptions& options = {});

// The text form friendlyError reads: what() of an exception ("FileSystemException: " before
// a file-system error's), a thrown text as it is.
QString friendlyErrorText(const std::exception_ptr& error);

// The core refused a write made from an older version of the item (or a text names that kind).
bool isVersionConflict(const std::exception_ptr& error);

namespace friendly_error_detail {
// The sentence for a service code ("captcha_failed"), or none; a null localisation is Chinese.
std::optional<QString> fromServiceCode(const AppLocalizations* l10n, const QString& code);
// A low-level reason (of a failed network connection) cut down to its useful part.
QString trimReason(const QString& reason);
// Whether the text holds Chinese, Japanese or Korean characters (already prose for the user).
bool isUserFacingProse(const QString& text);
}  // namespace friendly_error_detail

}  // namespace tessaro::ui
