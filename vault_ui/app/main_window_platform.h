#pragma once

// The platform services the main window's coordinator attaches after the first frame: deep
// links, push, the hotkey and its configuration, launch at login, the updater, incoming
// credentials, secure keyboard entry and the biometric prompt's texts. The App library binds
// the real services (apps/tessaro); the default here has none of them, as a system without
// those facilities would.

#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app_core/models/service_records.h"
#include "app_core/models/settings.h"
#include "app_core/models/vault_item.h"
#include "app_core/state/state.h"

namespace tessaro {

struct IncomingCredentialsTexts {
    std::function<QString(int imported, int skipped)> done;
    QString failed;
};

class MainWindowPlatform {
public:
    virtual ~MainWindowPlatform() = default;
    virtual void attachDeepLinks() {}
    virtual void attachPush() {}
    // `texts` is asked whenever a biometric prompt is shown.
    virtual void installBiometricPromptTexts(std::function<BiometricPromptTexts()> texts) {
        (void)texts;
    }
    virtual QCoro::Task<void> enableSecureInput() { co_return; }
    virtual QCoro::Task<void> disableSecureInput() { co_return; }
    // Texts in the language of the moment (none: the service keeps its own), the callback that
    // shows its messages; then attaches the service.
    virtual void setUpIncomingCredentials(std::optional<IncomingCredentialsTexts> texts,
                                          std::function<void(QString)> onMessage) {
        (void)texts;
        (void)onMessage;
    }
    virtual QCoro::Task<void> processIncomingCredentialsAfterUnlock() { co_return; }
    virtual void attachUpdater() {}
    virtual void attachHotkeys() {}
    virtual QCoro::Task<void> pushInitialHotkey() { co_return; }
    virtual QCoro::Task<void> setHotkeyChoice(HotkeyChoice choice) {
        (void)choice;
        co_return;
    }
    virtual QCoro::Task<void> refreshLaunchAtLogin() { co_return; }
    virtual QCoro::Task<void> setLaunchAtLogin(bool enabled) {
        (void)enabled;
        co_return;
    }

    // The process-wide texts of the reminder notifications, set before each resync.
    virtual void setReminderTexts(QString title, std::function<QString(int)> body,
                                  QString channelName) {
        (void)title;
        (void)body;
        (void)channelName;
    }
    // The items of every vault when the vault service is the core's; none otherwise (the
    // reminders then follow the list itself).
    virtual QCoro::Task<std::optional<QList<VaultItem>>> allVaultItems() { co_return std::nullopt; }
    // Empties the core-backed item list and its derived facts (nothing for any other service).
    virtual void clearVaultOnLock() {}
};

inline const state::Provider<std::shared_ptr<MainWindowPlatform>> mainWindowPlatformProvider{
    "mainWindowPlatformProvider",
    [](state::Ref) { return std::make_shared<MainWindowPlatform>(); }};

}  // namespace tessaro
