#pragma once

// The application that was frontmost when the quick access panel opened, as the host reports
// it on "tessaro/foreground_app".

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app_core/models/foreground_app.h"
#include "app_core/platform/host_channel.h"
#include "app_core/services/platform_providers.h"
#include "app_core/state/state.h"

namespace tessaro {

class ForegroundAppService {
public:
    explicit ForegroundAppService(std::shared_ptr<platform::HostMessenger> host)
        : _host(std::move(host)) {}
    // None when the host has no such channel (silently) or the call failed (logged).
    QCoro::Task<std::optional<ForegroundApp>> capture();

private:
    std::shared_ptr<platform::HostMessenger> _host;
};

extern const state::Provider<std::shared_ptr<ForegroundAppService>> foregroundAppServiceProvider;

}  // namespace tessaro
