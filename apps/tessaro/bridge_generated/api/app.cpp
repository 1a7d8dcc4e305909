/*
 * Asks the core for a sign of life and for its version details. Each free function calls the API
 * of the bridge instance, whose override passes the matching fn entry to the handler and returns
 * its task unawaited.
 */
#include "apps/tessaro/bridge_generated/api/app.h"

#include "apps/tessaro/bridge_generated/velto_bridge.h"
#include "apps/tessaro/bridge_generated/velto_bridge_api_impl.h"

namespace bridge {

QCoro::Task<QString> VeltoBridgeApiImpl::appPing(QString tag) {
    return _handler.call<QString>(fn::app::ping, tag);
}

QCoro::Task<AppVersionInfo> VeltoBridgeApiImpl::appVersionInfo() {
    return _handler.call<AppVersionInfo>(fn::app::versionInfo);
}

}  // namespace bridge

namespace app {

QCoro::Task<QString> ping(QString tag) {
    return bridge::VeltoBridge::instance().api().appPing(std::move(tag));
}

QCoro::Task<bridge::AppVersionInfo> versionInfo() {
    return bridge::VeltoBridge::instance().api().appVersionInfo();
}

}  // namespace app
