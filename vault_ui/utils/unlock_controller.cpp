/*
 * Runs one unlock against a service and turns its answer or exception into an `UnlockAttempt`, so
 * that a refusal needs no `try` in the caller. Both ways await the service first and only then set
 * the shared flags or choose a sentence. The password way reads the reason of a refusal from the
 * authentication state, the biometric way from the result or the kept exception. `l10n` is used
 * after the wait, so it must live until the task ends.
 */
#include "vault_ui/utils/unlock_controller.h"

#include "app_core/models/auth_state.h"
#include "app_core/platform/clock.h"
#include "app_core/services/platform_providers.h"
#include "app_core/services/prefs/preferences_service.h"
#include "app_core/services/providers.h"
#include "app_core/services/settings_providers.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/utils/friendly_error.h"
#include "vault_ui/utils/labels.h"

namespace tessaro::ui {

QCoro::Task<UnlockAttempt> UnlockController::withPassword(QString password,
                                                          const AppLocalizations* l10n) {
    // Taken before the wait; after it the code uses only locals and parameters, so the controller
    // itself may be gone by then.
    state::ProviderContainer& ref = _ref;  // outlives the page or panel that asked
    auto auth = ref.notifier(authServiceProvider);
    bool ok = false;
    // The exception is dropped on purpose: the reason is read from the service's state below.
    try {
        co_await auth->unlock(password);
        ok = true;
    } catch (...) {
    }
    if (ok) {
        auto prefs = ref.read(preferencesServiceProvider);
        // Time and count are stored before the flags change, so whoever reacts to
        // `isUnlockedProvider` finds them up to date. That flag comes last for the same reason.
        prefs->setLastMasterPasswordAt(ref.read(clockProvider)->now());
        prefs->bumpMasterUnlockCount();
        ref.set(unlockedWithMasterPasswordProvider, true);
        ref.set(isUnlockedProvider, true);
        co_return UnlockAttempt{true, std::nullopt};
    }
    // A copy, because `error` points into it.
    const AuthState state = auth->state();
    if (const auto* error = std::get_if<AuthError>(&state))
        co_return UnlockAttempt{
            false, authErrorMessage(*l10n, error->kind, QStringLiteral("unlock"), error->message)};
    // Reached when the unlock threw but the state holds no `AuthError`.
    co_return UnlockAttempt{false, l10n->pick(QStringLiteral("Unlock failed. Please try again."),
                                              QStringLiteral("解锁失败,请重试。"))};
}

QCoro::Task<UnlockAttempt> UnlockController::withBiometric(std::optional<QString> reason,
                                                           const AppLocalizations* l10n,
                                                           QPointer<QWidget> errorContext) {
    state::ProviderContainer& ref = _ref;
    auto service = ref.read(biometricServiceProvider);
    const QString failed =
        l10n->pick(QStringLiteral("Biometric unlock failed — please use your master password"),
                   QStringLiteral("生物识别解锁失败,请使用主密码"));
    std::optional<BiometricUnlockResult> result;
    std::exception_ptr failure;
    try {
        result = co_await service->unlockDetailed(reason);
    } catch (...) {
        // Kept for use outside the handler, where `friendlyError` needs it.
        failure = std::current_exception();
    }
    if (failure) {
        // The pointer turns null by itself if the widget is destroyed while the prompt is open.
        if (!errorContext)
            co_return UnlockAttempt{false, failed};
        co_return UnlockAttempt{
            false, friendlyError(failure, {.context = l10n->pick(QStringLiteral("Biometric"),
                                                                 QStringLiteral("生物识别")),
                                           .ctx = errorContext.data()})};
    }
    // Without a failure the result is always set, so it can be read here.
    switch (*result) {
        case BiometricUnlockResult::success:
            // The master-password time and the unlock count stay as they are.
            ref.set(isUnlockedProvider, true);
            co_return UnlockAttempt{true, std::nullopt};
        case BiometricUnlockResult::canceled:
            // No sentence: the user closed the prompt and needs no explanation.
            co_return UnlockAttempt{false, std::nullopt};
        case BiometricUnlockResult::invalidated:
            co_return UnlockAttempt{
                false,
                l10n->pick(QStringLiteral("Touch ID was reset (due to a system or app update) — "
                                          "unlock with your master password, then re-enable it "
                                          "in Settings."),
                           QStringLiteral("Touch ID 已重置(系统或应用更新导致)— "
                                          "请用主密码解锁,然后到 设置 → Touch ID 解锁 重新开启"))};
        case BiometricUnlockResult::failed:
            break;
    }
    co_return UnlockAttempt{false, failed};
}

}  // namespace tessaro::ui
