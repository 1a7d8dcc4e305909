/*
 * Switches the host's secure keyboard entry on and off: enable and disable hand send a method
 * name, and the installed hooks start those calls without waiting for the reply.
 */
#include "apps/tessaro/services/secure_input.h"

namespace tessaro {

QCoro::Task<void> SecureInputService::send(QString method) {
    try {
        // Named: g++ 12 can destroy a temporary made in an awaiting expression twice.
        const platform::HostChannel channel(_host, QStringLiteral("local.tessaro.secure_input"));
        const QVariant noArgs;
        co_await channel.invokeMethod(method, noArgs);
    } catch (const platform::HostChannelMissing&) {
    } catch (const platform::HostChannelFailure&) {
    }
}

QCoro::Task<void> SecureInputService::enable() {
    const QString method = QStringLiteral("enable");
    co_await send(method);
}

QCoro::Task<void> SecureInputService::disable() {
    const QString method = QStringLiteral("disable");
    co_await send(method);
}

SecureInputHooks& SecureInputHooks::instance() {
    static SecureInputHooks hooks;
    return hooks;
}

void SecureInputHooks::install(std::shared_ptr<SecureInputService> service) {
    // The lambda holds a share of the service, so the service lives as long as the hook; the
    // returned task is dropped.
    instance().enable = [service] { service->enable(); };
    instance().disable = [service] { service->disable(); };
}

}  // namespace tessaro
