#include "apps/tessaro/services/secure_input.h"

namespace tessaro {

QCoro::Task<void> SecureInputService::send(QString method) {
    try {
        co_await platform::HostChannel(_host, QStringLiteral("local.tessaro.secure_input"))
            .invokeMethod(method);
    } catch (const platform::HostChannelMissing&) {
    } catch (const platform::HostChannelFailure&) {
    }
}

QCoro::Task<void> SecureInputService::enable() {
    co_await send(QStringLiteral("enable"));
}

QCoro::Task<void> SecureInputService::disable() {
    co_await send(QStringLiteral("disable"));
}

SecureInputHooks& SecureInputHooks::instance() {
    static SecureInputHooks hooks;
    return hooks;
}

void SecureInputHooks::install(std::shared_ptr<SecureInputService> service) {
    instance().enable = [service] { service->enable(); };
    instance().disable = [service] { service->disable(); };
}

}  // namespace tessaro
