/*
 * Adapts the interface the main window uses for platform features to the services bound in the
 * provider container. Apart from secure input, which is built here and shared with the installed
 * hooks, a member reads its service at the time of the call and forwards to it. Work on the vault
 * list first checks that the bound vault service is the core-backed one. The overrides at the end
 * bind this adapter and supply two hooks that drive the same list for callers outside the window.
 */
#include "apps/tessaro/main_window_platform.h"

#include "app_core/services/platform_providers.h"
#include "app_core/services/providers.h"
#include "apps/tessaro/services/deep_link_service.h"
#include "apps/tessaro/services/ffi_biometric_service.h"
#include "apps/tessaro/services/ffi_vault_service.h"
#include "apps/tessaro/services/hotkey_service.h"
#include "apps/tessaro/services/incoming_credentials.h"
#include "apps/tessaro/services/launch_at_login_service.h"
#include "apps/tessaro/services/reminder_notifications.h"
#include "apps/tessaro/services/secure_input.h"
#include "apps/tessaro/services/updater_service.h"
#include "vault_ui/app/main_window_platform.h"
#include "vault_ui/shell/detached.h"

namespace tessaro {
namespace {

// Null when the container is bound to some other vault service. The four callers below each handle
// that case: they skip the work or report that there is no such list.
std::shared_ptr<FfiVaultService> coreVaultList(state::Ref& ref) {
    return std::dynamic_pointer_cast<FfiVaultService>(ref.notifier(vaultServiceProvider));
}

class FfiMainWindowPlatform final : public MainWindowPlatform {
public:
    explicit FfiMainWindowPlatform(state::Ref ref)
        : _ref(std::move(ref)),
          _secureInput(std::make_shared<SecureInputService>(_ref.read(hostMessengerProvider))) {
        // The hooks receive the same object that enableSecureInput() and disableSecureInput() use,
        // so both routes act on one instance.
        SecureInputHooks::install(_secureInput);
    }

    // The result is dropped because the read itself does the work: it creates the service, which
    // schedules its own attach().
    void attachDeepLinks() override { _ref.read(deeplinkServiceProvider); }

    void installBiometricPromptTexts(std::function<BiometricPromptTexts()> texts) override {
        // texts() runs each time the hook is called, not once here, so its answer can differ from
        // one prompt to the next.
        FfiBiometricService::setPromptTextsHook(
            [texts = std::move(texts)]() -> std::optional<BiometricPromptTexts> {
                return texts();
            });
    }

    QCoro::Task<void> enableSecureInput() override { return _secureInput->enable(); }
    QCoro::Task<void> disableSecureInput() override { return _secureInput->disable(); }

    void setUpIncomingCredentials(std::optional<bool> chinese,
                                  std::function<void(QString)> onMessage) override {
        auto incoming = _ref.read(incomingCredentialsProvider);
        // An absent value leaves the current texts alone; true picks the Chinese ones and false
        // the English ones.
        if (chinese)
            incoming->setTexts(*chinese ? IncomingCredentialsTexts::chinese()
                                        : IncomingCredentialsTexts::english());
        incoming->setMessageCallback(std::move(onMessage));
        // Comes last so that the texts and the callback are in place before anything can be
        // delivered.
        incoming->attach();
    }
    QCoro::Task<void> processIncomingCredentialsAfterUnlock() override {
        return _ref.read(incomingCredentialsProvider)->processAfterUnlock();
    }

    void attachUpdater() override { runDetached(_ref.read(appUpdaterServiceProvider)->attach()); }
    void attachHotkeys() override { _ref.read(hotkeyServiceProvider); }
    QCoro::Task<void> pushInitialHotkey() override {
        return _ref.read(hotkeyConfigServiceProvider)->pushInitial();
    }
    QCoro::Task<void> setHotkeyChoice(HotkeyChoice choice) override {
        return _ref.read(hotkeyConfigServiceProvider)->setChoice(choice);
    }
    QCoro::Task<void> refreshLaunchAtLogin() override {
        return _ref.read(launchAtLoginServiceProvider)->refresh();
    }
    QCoro::Task<void> setLaunchAtLogin(bool enabled) override {
        return _ref.read(launchAtLoginServiceProvider)->setEnabled(enabled);
    }

    void setReminderTexts(QString title, std::function<QString(int)> body, QString) override {
        // These setters belong to the class, not to an object, so the values hold for the whole
        // process. The body is a function of a number because the text can only be made once that
        // number is known.
        ReminderNotifications::setHost(_ref.read(hostMessengerProvider));
        ReminderNotifications::setTitle(std::move(title));
        ReminderNotifications::setBodyFormatter(std::move(body));
    }
    QCoro::Task<std::optional<QList<VaultItem>>> allVaultReminders() override {
        auto list = coreVaultList(_ref);
        // No value means there is no core-backed list to ask, which a caller can tell apart from
        // an empty list of reminders.
        if (!list)
            co_return std::nullopt;
        co_return co_await list->listAllVaultReminders();
    }
    void clearVaultOnLock() override {
        if (auto list = coreVaultList(_ref))
            list->clearOnLock();
    }

private:
    // Must stay declared before _secureInput: members are initialised in this order, and the
    // constructor reads the host messenger through _ref to build the service.
    state::Ref _ref;
    std::shared_ptr<SecureInputService> _secureInput;
};

}  // namespace

std::shared_ptr<MainWindowPlatform> makeMainWindowPlatform(state::Ref ref) {
    return std::make_shared<FfiMainWindowPlatform>(std::move(ref));
}

std::vector<state::Override> mainWindowPlatformOverrides() {
    return {
        mainWindowPlatformProvider.overrideWith(&makeMainWindowPlatform),
        coreVaultListHooksProvider.overrideWith([](state::Ref ref) {
            // Each hook keeps its own copy of the ref and looks the list up when it is called, so
            // it holds no list between calls. They are mutable because coreVaultList() takes a
            // non-const reference.
            return CoreVaultListHooks{
                .reload = [ref]() mutable -> QCoro::Task<void> {
                    if (auto list = coreVaultList(ref))
                        return list->refresh();
                    // The caller awaits the result in either case, so without a core-backed list
                    // it gets a task that finishes at once. The inner lambda captures nothing, so
                    // the coroutine does not depend on the temporary closure.
                    return []() -> QCoro::Task<void> { co_return; }();
                },
                .clearOnLock =
                    [ref]() mutable {
                        if (auto list = coreVaultList(ref))
                            list->clearOnLock();
                    },
            };
        }),
    };
}

}  // namespace tessaro
