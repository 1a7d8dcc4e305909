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
#include "app_core/services/providers.h"
#include "app_core/services/schedulers/auto_lock_service.h"
#include "app_core/services/settings_providers.h"
#include "app_core/state/state.h"

namespace tessaro {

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
    // The language of the moment (none: the service keeps its own texts), the callback that
    // shows its messages; then attaches the service.
    virtual void setUpIncomingCredentials(std::optional<bool> chinese,
                                          std::function<void(QString)> onMessage) {
        (void)chinese;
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
    // The items of every vault that carry a reminder (with their id, vault, reminder and trash
    // time) when the vault service is the core's; none otherwise (the reminders then follow the
    // list itself).
    virtual QCoro::Task<std::optional<QList<VaultItem>>> allVaultReminders() {
        co_return std::nullopt;
    }
    // Empties the core-backed item list and its derived facts (nothing for any other service).
    virtual void clearVaultOnLock() {}
};

// What the window lets go of the moment one of its own locks starts, before the core has
// answered (the items, the selected item's detail, the item being edited or created, every
// dialog), and what it takes back up when the core refuses the lock. The coordinator fills it
// in; the lock path runs it. Empty in a UI instance without a coordinator.
class VaultDropHook {
public:
    void set(std::function<void()> drop, std::function<void()> keep) {
        _drop = std::move(drop);
        _keep = std::move(keep);
    }
    void clear() { set({}, {}); }
    void drop() const {
        if (_drop)
            _drop();
    }
    // The lock failed and the vault is still open.
    void keep() const {
        if (_keep)
            _keep();
    }

private:
    std::function<void()> _drop;
    std::function<void()> _keep;
};

inline const state::Provider<std::shared_ptr<VaultDropHook>> vaultDropHookProvider{
    "vaultDropHookProvider", [](state::Ref) { return std::make_shared<VaultDropHook>(); }};

inline const state::Provider<std::shared_ptr<MainWindowPlatform>> mainWindowPlatformProvider{
    "mainWindowPlatformProvider",
    [](state::Ref) { return std::make_shared<MainWindowPlatform>(); }};

// The lock of a button or key in the window: through the auto-lock service where the window has
// one (its lock lets go of the vault's content before the core answers), else through the
// authentication service alone. Either way the window counts as locked only once the core is;
// a lock the core refused throws and leaves the window unlocked.
inline QCoro::Task<void> lockFromWindow(state::ProviderContainer& c) {
    std::shared_ptr<AutoLockService> autoLock;
    try {
        autoLock = c.read(autoLockServiceProvider);
    } catch (const state::ProviderNotBound&) {
        // A screen shown on its own, without the window's services.
    }
    if (autoLock) {
        co_await autoLock->lockNow(LockReason::manual);
        co_return;
    }
    auto auth = c.notifier(authServiceProvider);
    co_await auth->lock();
    c.set(isUnlockedProvider, false);
}

}  // namespace tessaro
