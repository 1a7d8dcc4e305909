#pragma once

// The one unlock that the lock screen and the quick access panel's unlock card both run, so
// that they behave alike: with the master password it unlocks through the authentication
// service and, on success, records when the master password was last typed and counts the
// unlock (the periodic re-entry and the rating prompt read both), and sets the unlocked flags;
// with the fingerprint it unlocks through the biometric service. A refusal comes back as the
// sentence to show, in the language of the window that asked.
//
//     UnlockController unlock(ref);
//     const UnlockAttempt a = co_await unlock.withPassword(text, &l10n);
//     if (!a.unlocked) showError(a.error);

#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app_core/state/state.h"

namespace tessaro::ui {

class AppLocalizations;

struct UnlockAttempt {
    bool unlocked = false;
    // What to show under the field; none after a success or a cancelled fingerprint.
    std::optional<QString> error;
};

class UnlockController {
public:
    explicit UnlockController(state::ProviderContainer& ref) : _ref(ref) {}

    QCoro::Task<UnlockAttempt> withPassword(QString password, const AppLocalizations* l10n);
    // `reason`: the prompt's text (none: the service's own). A failure of the service itself
    // reads as `friendlyError` of it while `errorContext` is given (and still there), else as
    // the plain "failed" sentence.
    QCoro::Task<UnlockAttempt> withBiometric(std::optional<QString> reason,
                                             const AppLocalizations* l10n,
                                             QPointer<QWidget> errorContext = {});

private:
    state::ProviderContainer& _ref;
};

}  // namespace tessaro::ui
