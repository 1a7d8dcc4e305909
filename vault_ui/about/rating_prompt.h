#pragma once

// After a moment of success (an item created, a manual sync, an import), the user is asked now
// and then how the application is working out: at most once per feature version, not before ten
// unlocks and a week of use, and 120 days apart. The answers lead to the share poster, to a
// prepared feedback e-mail, or to never being asked again.

#include <QString>
#include <QUrl>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include "app_core/state/state.h"

namespace tessaro::ui {

// Callers do not wait for it; it completes once the prompt was closed, or at once when the
// prompt is not due.
QCoro::Task<void> maybeAskEnjoy(QWidget* context, state::ProviderContainer& ref);

// The prompt itself, shown on `root` without asking the gate, and what its answer leads to.
QCoro::Task<void> showEnjoyPrompt(QWidget* root, state::ProviderContainer& ref, QString version);

// The prepared feedback mail: subject and body with the version and the system line.
QUrl feedbackMailUri(bool chinese, const QString& version, const QString& osVersion);
// Opens it in the mail application; a danger toast with the address when none opened.
void openFeedbackMail(QWidget* context, state::ProviderContainer& ref, const QString& version);

}  // namespace tessaro::ui
