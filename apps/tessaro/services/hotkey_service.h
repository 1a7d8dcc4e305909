#pragma once

// The global shortcut of the quick access panel, which the host owns. HotkeyConfigService tells
// the host the user's choice and learns which shortcut it could register; HotkeyService hears
// the host's notices on "tessaro/hotkey": the shortcut was pressed, the panel changed the lock
// state, the panel asks to open an item.

#include <QDateTime>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app_core/models/settings.h"
#include "app_core/state/state.h"

namespace tessaro {

class PreferencesService;

struct HotkeyEvent {
    std::optional<QString> frontmostApp;
    QDateTime at;
    bool operator==(const HotkeyEvent&) const = default;
};

// What the core-backed vault list does on a lock change made elsewhere; empty for a vault
// service that is not backed by the core.
struct CoreVaultListHooks {
    std::function<QCoro::Task<void>()> reload;
    std::function<void()> clearOnLock;
};

class HotkeyService : public std::enable_shared_from_this<HotkeyService> {
public:
    HotkeyService(state::Ref ref, CoreVaultListHooks hooks)
        : _ref(std::move(ref)), _hooks(std::move(hooks)) {}
    void attach();
    QCoro::Task<void> handleCall(QString method, QVariant args);
    QCoro::Task<void> syncLockState();

private:
    state::Ref _ref;
    CoreVaultListHooks _hooks;
};

class HotkeyConfigService {
public:
    explicit HotkeyConfigService(state::Ref ref) : _ref(std::move(ref)) {}
    QCoro::Task<void> setChoice(HotkeyChoice choice);
    QCoro::Task<void> pushInitial();
    std::optional<QString> registeredLabel() const;

private:
    state::Ref _ref;
};

extern const state::StateProvider<std::optional<HotkeyEvent>> hotkeyFiredProvider;
// Bound at start-up when the vault service is the core-backed one.
extern const state::Provider<CoreVaultListHooks> coreVaultListHooksProvider;
// Reading it creates the service and installs its handler as soon as the current task ends.
extern const state::Provider<std::shared_ptr<HotkeyService>> hotkeyServiceProvider;
extern const state::Provider<std::shared_ptr<HotkeyConfigService>> hotkeyConfigServiceProvider;

}  // namespace tessaro
