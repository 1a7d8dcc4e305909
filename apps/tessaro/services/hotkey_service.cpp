/*
 * Turns the host's calls into app state, and sends the user's shortcut choice the other way.
 * Incoming calls pass from the channel handler that attach() installs to handleCall(), which
 * writes providers directly or lets syncLockState() bring the window in line with the core. The
 * outgoing side waits for the host's reply and stores the label it reports, plus a notice when the
 * host had to degrade the choice. The two services share no members and meet the rest of the app
 * only through providers.
 */
#include "apps/tessaro/services/hotkey_service.h"

#include <QTimer>

#include "app_core/platform/debug_log.h"
#include "app_core/platform/error_text.h"
#include "app_core/platform/host_channel.h"
#include "app_core/services/platform_providers.h"
#include "app_core/services/prefs/preferences_service.h"
#include "app_core/services/providers.h"
#include "app_core/services/settings_providers.h"
#include "apps/tessaro/bridge_generated/api/vault_account.h"

namespace tessaro {

void HotkeyService::attach() {
    // Both lambdas hold only a weak pointer, so neither the timer nor the installed handler keeps
    // the service alive. A service destroyed before the timer fires installs nothing.
    QTimer::singleShot(0, [weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self)
            return;
        platform::HostChannel(self->_ref.read(hostMessengerProvider),
                              QStringLiteral("tessaro/hotkey"))
            .setMethodCallHandler([weak](QString method, QVariant args) -> QCoro::Task<QVariant> {
                // The strong pointer stays in the coroutine until handleCall() ends, so the
                // service can't be destroyed halfway through a reload. The host gets an empty
                // reply for known and unknown methods alike.
                if (auto s = weak.lock())
                    co_await s->handleCall(std::move(method), std::move(args));
                co_return QVariant();
            });
    });
}

QCoro::Task<void> HotkeyService::handleCall(QString method, QVariant args) {
    const QVariantMap map = args.toMap();
    if (method == QLatin1String("hotkeyFired")) {
        const QVariant name = map.value(QStringLiteral("frontmostApp"));
        // A missing key or a value that isn't a string becomes nullopt, while an empty string is
        // kept as a present, empty name. The log line below prints both the same way.
        const std::optional<QString> app = name.typeId() == QMetaType::QString
                                               ? std::optional<QString>(name.toString())
                                               : std::nullopt;
        platform::debugLog(QStringLiteral("[Tessaro] global hotkey fired (frontmost=%1)")
                               .arg(app.value_or(QString())));
        _ref.set(hotkeyFiredProvider,
                 std::optional<HotkeyEvent>(HotkeyEvent{app, _ref.read(clockProvider)->now()}));
    } else if (method == QLatin1String("syncLockState")) {
        co_await syncLockState();
    } else if (method == QLatin1String("openItem")) {
        const QVariant id = map.value(QStringLiteral("editItemId"));
        // Without a non-empty string id, both the selection and the edit state stay as they were.
        if (id.typeId() == QMetaType::QString && !id.toString().isEmpty()) {
            _ref.set(selectedItemIdProvider, std::optional<QString>(id.toString()));
            _ref.set(editingItemIdProvider, std::optional<QString>(id.toString()));
        }
    }
}

QCoro::Task<void> HotkeyService::syncLockState() {
    try {
        const bool coreUnlocked = co_await vault::isUnlocked();
        // Read after the await, so the comparison uses the window's state at the time the core
        // answered.
        const bool windowUnlocked = _ref.read(isUnlockedProvider);
        // Work is done only when the two sides differ: core unlocked and window locked reloads the
        // list, the reverse clears it. Equal states skip both hooks, and an empty hook is never
        // called.
        if (coreUnlocked && !windowUnlocked && _hooks.reload)
            co_await _hooks.reload();
        else if (!coreUnlocked && windowUnlocked && _hooks.clearOnLock)
            _hooks.clearOnLock();
        // Set last, so the window shows as unlocked only once the reload has finished. If the core
        // call or the reload throws, this line is skipped and the window keeps its former state.
        _ref.set(isUnlockedProvider, coreUnlocked);
        platform::debugLog(
            QStringLiteral("[Tessaro] lock state synced from QA: unlocked=%1")
                .arg(coreUnlocked ? QStringLiteral("true") : QStringLiteral("false")));
    } catch (const std::exception& e) {
        platform::debugLog(QStringLiteral("[Tessaro] syncLockState failed: ") +
                           platform::errorText(e));
    }
}

QCoro::Task<void> HotkeyConfigService::setChoice(HotkeyChoice choice) {
    const QString code = hotkeyChoiceCode(choice);
    QVariant reply;
    try {
        platform::HostChannel channel(_ref.read(hostMessengerProvider),
                                      QStringLiteral("local.tessaro.hotkey.config"));
        // Named: g++ 12 can destroy a temporary made in an awaiting expression twice.
        const QString method = QStringLiteral("setChoice");
        const QVariant args = QVariantMap{{QStringLiteral("code"), code}};
        reply = co_await channel.invokeMethod(method, args);
    } catch (const platform::HostChannelMissing&) {
        platform::debugLog(QStringLiteral("[Tessaro] hotkey config channel not registered yet"));
        // Returning here, as after a channel failure, keeps the label from an earlier push.
        co_return;
    } catch (const platform::HostChannelFailure& e) {
        platform::debugLog(QStringLiteral("[Tessaro] hotkey config setChoice failed: ") +
                           platform::errorText(e));
        co_return;
    }
    const QVariantMap map = reply.toMap();
    const QString label = map.value(QStringLiteral("registered")).toString().trimmed();
    // A reply that is no map, or has a blank label, ends up as nullopt and clears the stored
    // label.
    const std::optional<QString> registered =
        label.isEmpty() ? std::nullopt : std::optional<QString>(label);
    _ref.set(registeredHotkeyLabelProvider, registered);
    // The notice is raised once per label: with "Ctrl+K" registered as a fallback, it is skipped
    // if the preferences already name "Ctrl+K", but raised if they name another label or can't be
    // read.
    if (map.value(QStringLiteral("degraded")).toBool() && registered) {
        auto preferences = _ref.read(preferencesServiceProvider);
        if (!preferences || preferences->hotkeyNoticeShownFor() != registered)
            _ref.set(hotkeyFallbackNoticeProvider, registered);
    }
    platform::debugLog(QStringLiteral("[Tessaro] hotkey choice pushed: %1 → registered=%2")
                           .arg(code, registered.value_or(QStringLiteral("(none)"))));
}

QCoro::Task<void> HotkeyConfigService::pushInitial() {
    co_await setChoice(_ref.read(hotkeyChoiceProvider));
}

std::optional<QString> HotkeyConfigService::registeredLabel() const {
    return _ref.read(registeredHotkeyLabelProvider);
}

}  // namespace tessaro

namespace tessaro {

const state::StateProvider<std::optional<HotkeyEvent>> hotkeyFiredProvider{
    "hotkeyFiredProvider", std::optional<HotkeyEvent>()};

const state::Provider<CoreVaultListHooks> coreVaultListHooksProvider{
    "coreVaultListHooksProvider", [](state::Ref) { return CoreVaultListHooks{}; }};

const state::Provider<std::shared_ptr<HotkeyService>> hotkeyServiceProvider{
    "hotkeyServiceProvider", [](state::Ref ref) {
        auto hooks = ref.read(coreVaultListHooksProvider);
        auto service = std::make_shared<HotkeyService>(std::move(ref), std::move(hooks));
        // Must follow make_shared: attach() calls weak_from_this(), which is empty until a shared
        // pointer owns the service.
        service->attach();
        return service;
    }};

const state::Provider<std::shared_ptr<HotkeyConfigService>> hotkeyConfigServiceProvider{
    "hotkeyConfigServiceProvider",
    [](state::Ref ref) { return std::make_shared<HotkeyConfigService>(std::move(ref)); }};

}  // namespace tessaro
