/*
 * Asks the host for the frontmost application over a channel made for each call, and turns
 * exceptions derived from std::exception into an empty result, so a caller awaiting the task need
 * not catch them.
 */
#include "app_core/services/foreground_app_service.h"

#include "app_core/platform/debug_log.h"
#include "app_core/platform/error_text.h"

namespace tessaro {

QCoro::Task<std::optional<ForegroundApp>> ForegroundAppService::capture() {
    try {
        // Named: g++ 12 can destroy a temporary made in an awaiting expression twice.
        const platform::HostChannel channel(_host, QStringLiteral("tessaro/foreground_app"));
        const QString method = QStringLiteral("capture");
        const QVariant noArgs;
        const QVariant reply = co_await channel.invokeMethod(method, noArgs);
        co_return ForegroundApp::fromChannel(reply);
    } catch (const platform::HostChannelMissing&) {
        // Not logged, since every channel is missing until a host is bound.
        co_return std::nullopt;
    } catch (const std::exception& e) {
        platform::debugLog(QStringLiteral("[Tessaro] foreground app capture failed: ") +
                           platform::errorText(e));
        co_return std::nullopt;
    }
}

}  // namespace tessaro

namespace tessaro {

const state::Provider<std::shared_ptr<ForegroundAppService>> foregroundAppServiceProvider{
    "foregroundAppServiceProvider", [](state::Ref ref) {
        // The service keeps the messenger it gets here; one bound later does not reach it.
        return std::make_shared<ForegroundAppService>(ref.read(hostMessengerProvider));
    }};

}  // namespace tessaro
