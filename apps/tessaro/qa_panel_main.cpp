/*
 * Starts the quick access panel in stages: bind a bridge to the core, load the preferences and
 * then the usage statistics, and read the lock state. The results become provider overrides for a
 * new container, on which the panel application is built. They are passed as finished values, so
 * the loading has to be done before the container exists. Pinning and opening the main application
 * go back to the host as messages on one channel, where a channel failure is logged and not passed
 * on.
 */
#include "apps/tessaro/qa_panel_main.h"

#include "app_core/platform/clock.h"
#include "app_core/platform/debug_log.h"
#include "app_core/services/platform_providers.h"
#include "app_core/services/prefs/preferences_service.h"
#include "app_core/services/prefs/usage_stats_service.h"
#include "app_core/services/settings_providers.h"
#include "apps/tessaro/bridge_generated/api/vault_account.h"
#include "apps/tessaro/bridge_generated/velto_bridge.h"
#include "apps/tessaro/services/ffi_overrides.h"
#include "vault_ui/quick_access/qa_panel_app.h"
#include "vault_ui/quick_access/qa_providers.h"

namespace tessaro {
namespace {

const QString kChannel = QStringLiteral("local.tessaro.qa_panel");

// Starts the call without waiting for it. The coroutine takes its data as by-value parameters, not
// captures, because the temporary lambda is gone while the call may still be suspended.
void setPinned(std::shared_ptr<platform::HostMessenger> host, bool pinned) {
    [](std::shared_ptr<platform::HostMessenger> h, bool p) -> QCoro::Task<void> {
        // Named: g++ 12 can destroy a temporary made in an awaiting expression twice.
        const platform::HostChannel channel(h, kChannel);
        const QString method = QStringLiteral("setPinned");
        const QVariant args = QVariantMap{{QStringLiteral("pinned"), p}};
        try {
            co_await channel.invokeMethod(method, args);
        } catch (const platform::HostChannelFailure& e) {
            platform::debugLog(QStringLiteral("[Tessaro][qa] setPinned failed: ") +
                               QString::fromUtf8(e.what()));
        }
    }(std::move(host), pinned);
}

QCoro::Task<void> openMainApp(std::shared_ptr<platform::HostMessenger> host,
                              std::optional<QString> editItemId) {
    QVariantMap args;
    // Without an id the key is left out altogether, so the host receives an empty map; with the id
    // "42" it receives editItemId = "42".
    if (editItemId)
        args.insert(QStringLiteral("editItemId"), *editItemId);
    const platform::HostChannel channel(host, kChannel);  // named, as in setPinned()
    const QString method = QStringLiteral("openMain");
    const QVariant request(args);
    try {
        co_await channel.invokeMethod(method, request);
    } catch (const platform::HostChannelFailure& e) {
        platform::debugLog(QStringLiteral("[Tessaro][qa] openMain failed: ") +
                           QString::fromUtf8(e.what()));
    }
}

QCoro::Task<bool> readUnlocked(bridge::VeltoBridge* bridge) {
    const bool unlocked = co_await bridge->api().vaultIsUnlocked();
    co_return unlocked;
}

}  // namespace

QaPanelInstance::QaPanelInstance() = default;

// The panel was built on the container, so it goes first. The bridge is destroyed after both, as a
// member, because the overrides and the panel's callback hold its address.
QaPanelInstance::~QaPanelInstance() {
    _panel.reset();
    _container.reset();
}

QCoro::Task<std::unique_ptr<QaPanelInstance>> qaPanelMain(QaPanelStartOptions options) {
    auto instance = std::make_unique<QaPanelInstance>();
    // Owned by the instance from the start: if a later step throws, the instance and its bridge
    // are released together and the caller receives the exception.
    instance->_bridge = std::make_unique<bridge::VeltoBridge>();
    bridge::VeltoBridge& bridge = *instance->_bridge;
    // Named locals: g++ 12 mishandles temporaries inside a co_await expression.
    const bridge::CoreLibrary core = bridge::CoreLibrary::runningProcess();
    auto binding = bridge.init(core);
    co_await binding;
    auto clock = platform::systemClock();
    std::shared_ptr<PreferencesService> prefs =
        co_await PreferencesService::load(options.preferencesFolder);
    // Works on the store of the preferences just loaded, so the two loads cannot be swapped.
    std::shared_ptr<UsageStatsService> usage =
        co_await UsageStatsService::load(prefs->store(), clock);
    const bool unlocked = co_await readUnlocked(&bridge);

    std::vector<state::Override> overrides = buildFfiOverrides(
        true, prefs, usage, {.allVaultsScope = true, .hasAccount = true, .bridge = &bridge});
    for (auto& o : mainWindowPreferenceOverrides(*prefs))
        overrides.push_back(std::move(o));
    // A fixed value, read before the container existed. To learn the state later, the panel is
    // given the readUnlocked callback below, which asks the core again.
    overrides.push_back(isUnlockedProvider.overrideWithValue(unlocked));
    overrides.push_back(clockProvider.overrideWithValue(clock));
    auto host = options.host;
    overrides.push_back(hostMessengerProvider.overrideWithValue(host));
    // Both callbacks hold their own reference to the messenger, so they stay usable after the
    // options and this coroutine are gone.
    overrides.push_back(qaSetPinnedProvider.overrideWithValue(
        std::make_shared<QaSetPinned>([host](bool pinned) { setPinned(host, pinned); })));
    overrides.push_back(qaOpenMainAppProvider.overrideWithValue(std::make_shared<QaOpenMainApp>(
        [host](std::optional<QString> id) { return openMainApp(host, std::move(id)); })));
    instance->_container = std::make_unique<state::ProviderContainer>(std::move(overrides));
    // The callback copies this pointer. It leads to the heap object owned by the instance, so it
    // remains valid after the locals here end.
    bridge::VeltoBridge* bound = &bridge;
    instance->_panel = std::make_unique<QaPanelApp>(
        *instance->_container,
        QaPanelOptions{.readUnlocked = [bound] { return readUnlocked(bound); }});
    co_return instance;
}

}  // namespace tessaro
