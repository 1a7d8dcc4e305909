#pragma once

// The start-up of the main window's UI instance, in its fixed order: the core binding and its
// ping, the socket server, the preferences and usage statistics, the crash hooks, the active
// vault, whether a vault and an account exist, the service bindings; then the root window.
// The entry point `tessaroAppMain` runs it; tests run it with their own parts.

#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app_core/platform/clock.h"
#include "app_core/platform/host_channel.h"
#include "app_core/state/state.h"
#include "apps/tessaro/bridge_generated/core_library.h"

namespace bridge {
class VeltoBridge;
}

namespace tessaro {

class CrashReportService;
class TessaroApp;

struct MainWindowStartOptions {
    std::shared_ptr<platform::HostMessenger> host;
    bridge::VeltoBridge* bridge = nullptr;       // the process's default bridge when null
    std::optional<bridge::CoreLibrary> core;     // the running process when absent
    QString preferencesFolder;                   // the user's preference store when empty
    std::shared_ptr<platform::Clock> clock;      // the system clock when null
    std::vector<state::Override> testOverrides;  // bound last
    bool show = true;
};

// Everything the start-up made; destroying it closes the window first, then the container.
class MainWindowInstance {
public:
    MainWindowInstance() = default;
    ~MainWindowInstance();
    MainWindowInstance(const MainWindowInstance&) = delete;
    MainWindowInstance& operator=(const MainWindowInstance&) = delete;

    state::ProviderContainer& container() const { return *_container; }
    TessaroApp* window() const { return _window.get(); }
    const std::shared_ptr<CrashReportService>& crashReports() const { return _crash; }

private:
    friend QCoro::Task<std::unique_ptr<MainWindowInstance>> startMainWindow(
        MainWindowStartOptions options);
    std::shared_ptr<CrashReportService> _crash;
    std::unique_ptr<platform::Timer> _flushTimer;
    std::unique_ptr<state::ProviderContainer> _container;
    std::unique_ptr<TessaroApp> _window;
};

// Fails (and shows nothing) when the core cannot be bound or pinged, or the preferences or the
// usage statistics cannot be loaded; every later failure is logged and start-up goes on.
QCoro::Task<std::unique_ptr<MainWindowInstance>> startMainWindow(MainWindowStartOptions options);

}  // namespace tessaro
