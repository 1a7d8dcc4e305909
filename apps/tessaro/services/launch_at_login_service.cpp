/*
 * Asks the host whether the app starts at login, or tells it to, and mirrors the answer in
 * launchAtLoginProvider. Both requests hand their reply to apply(), so the provider holds what the
 * host reported and not what was asked for. The two caught kinds of channel error are logged and
 * go no further.
 */
#include "apps/tessaro/services/launch_at_login_service.h"

#include "app_core/platform/debug_log.h"
#include "app_core/platform/error_text.h"
#include "app_core/platform/host_channel.h"
#include "app_core/services/platform_providers.h"
#include "app_core/services/settings_providers.h"

namespace tessaro {
namespace {
const QString kChannel = QStringLiteral("local.tessaro.launch_at_login");
}

// A reply that is not a map converts to an empty one, so "supported" reads as false and the state
// becomes none.
void LaunchAtLoginService::apply(const QVariant& reply) {
    const QVariantMap m = reply.toMap();
    if (m.value(QStringLiteral("supported")).toBool())
        _ref.set(launchAtLoginProvider,
                 std::optional<bool>(m.value(QStringLiteral("enabled")).toBool()));
    else
        _ref.set(launchAtLoginProvider, std::optional<bool>());
}

QCoro::Task<void> LaunchAtLoginService::refresh() {
    try {
        // Named: g++ 12 can destroy a temporary made in an awaiting expression twice.
        const platform::HostChannel channel(_ref.read(hostMessengerProvider), kChannel);
        const QString method = QStringLiteral("get");
        const QVariant noArgs;
        const QVariant reply = co_await channel.invokeMethod(method, noArgs);
        apply(reply);
    } catch (const platform::HostChannelMissing&) {
        // The provider keeps its previous value here, as it does after a failed "get".
        platform::debugLog(QStringLiteral("[Tessaro] launch-at-login channel 未注册"));
    } catch (const platform::HostChannelFailure& e) {
        platform::debugLog(QStringLiteral("[Tessaro] launch-at-login get failed: ") +
                           platform::errorText(e));
    }
}

QCoro::Task<void> LaunchAtLoginService::setEnabled(bool enabled) {
    // C++ forbids co_await inside a catch handler, so the handler only sets this flag and the
    // refresh runs after it.
    bool refreshAfter = false;
    try {
        const platform::HostChannel channel(_ref.read(hostMessengerProvider), kChannel);
        const QString method = QStringLiteral("set");  // named, as in refresh()
        const QVariant args = QVariantMap{{QStringLiteral("enabled"), enabled}};
        const QVariant reply = co_await channel.invokeMethod(method, args);
        apply(reply);
    } catch (const platform::HostChannelMissing&) {
        platform::debugLog(QStringLiteral("[Tessaro] launch-at-login channel 未注册"));
    } catch (const platform::HostChannelFailure& e) {
        platform::debugLog(QStringLiteral("[Tessaro] launch-at-login set failed: ") +
                           platform::errorText(e));
        // After a failed "set" the actual state is uncertain, so the host is asked again. A
        // missing channel skips this, since "get" uses the same channel.
        refreshAfter = true;
    }
    if (refreshAfter)
        co_await refresh();
}

}  // namespace tessaro

namespace tessaro {

const state::Provider<std::shared_ptr<LaunchAtLoginService>> launchAtLoginServiceProvider{
    "launchAtLoginServiceProvider",
    [](state::Ref ref) { return std::make_shared<LaunchAtLoginService>(std::move(ref)); }};

}  // namespace tessaro
