#pragma once

// Secure keyboard entry while a secret field has focus, asked of the host on
// "local.tessaro.secure_input". The secret text fields call the two process-wide hooks.

#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

#include "app_core/platform/host_channel.h"

namespace tessaro {

class SecureInputService {
public:
    explicit SecureInputService(std::shared_ptr<platform::HostMessenger> host)
        : _host(std::move(host)) {}
    // Failures of the host are ignored; other errors propagate.
    QCoro::Task<void> enable();
    QCoro::Task<void> disable();

private:
    QCoro::Task<void> send(QString method);
    std::shared_ptr<platform::HostMessenger> _host;
};

// The hooks secret fields call when they gain and lose focus; empty until installed.
struct SecureInputHooks {
    std::function<void()> enable;
    std::function<void()> disable;
    static SecureInputHooks& instance();
    // Installs `service`'s enable and disable.
    static void install(std::shared_ptr<SecureInputService> service);
};

}  // namespace tessaro
