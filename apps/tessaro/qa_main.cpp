// The quick access panel's entry point. The panel is built by its own screens; until then its
// instance has its container, its bridge and a hidden window that shows the panel's name.
#include <QApplication>
#include <QVBoxLayout>

#include "app_core/platform/app_entry.h"
#include "app_core/platform/debug_log.h"
#include "app_core/platform/error_text.h"
#include "app_core/services/platform_providers.h"
#include "apps/tessaro/bridge_generated/velto_bridge.h"
#include "design_system/theme/velto_environment.h"
#include "vault_ui/shell/main_shell.h"
#include "vault_ui/shell/provider_scope.h"

namespace {

// Owns the panel's parts in the order they depend on each other. The destructor drops the window
// before the container its provider scope refers to; the bridge, as the first member, goes last.
struct PanelInstance {
    bridge::VeltoBridge bridge;
    std::unique_ptr<tessaro::state::ProviderContainer> container;
    std::unique_ptr<QWidget> window;
    ~PanelInstance() {
        window.reset();
        container.reset();
    }
};

QCoro::Task<void> runPanel(std::shared_ptr<tessaro::platform::HostMessenger> host) {
    // Held in a static so that the panel outlives this coroutine. It is filled only after every
    // step has succeeded; on an exception the local panel is destroyed and this stays null.
    static std::unique_ptr<PanelInstance> instance;
    try {
        auto panel = std::make_unique<PanelInstance>();
        co_await panel->bridge.init(bridge::CoreLibrary::runningProcess());
        panel->container = std::make_unique<tessaro::state::ProviderContainer>(
            std::vector<tessaro::state::Override>{
                tessaro::hostMessengerProvider.overrideWithValue(host)});
        panel->window = std::make_unique<QWidget>();
        panel->window->setObjectName("tessaro.quickAccessPanel");
        panel->window->setWindowTitle(QStringLiteral("Tessaro"));
        tessaro::ProviderScope::install(panel->window.get(), *panel->container);
        VeltoEnvironment::install(panel->window.get());
        auto* layout = new QVBoxLayout(panel->window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new tessaro::PagePlaceholder(QStringLiteral("QuickAccessPanel")));
        panel->window->resize(640, 420);
        instance = std::move(panel);
        // Destroys the widgets while the application object still exists; the static's own
        // destructor would run only at process exit.
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, [] { instance.reset(); });
    } catch (const std::exception& e) {
        tessaro::platform::debugLog(QStringLiteral("[Tessaro][qa] start-up failed: ") +
                                    tessaro::platform::errorText(e));
    }
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int tessaroAppQaMain(
    const tessaro::platform::UiInstanceStart* start) {
    // Widgets need an application object, so a missing one is refused just like a missing start or
    // host.
    if (start == nullptr || !start->host || qApp == nullptr)
        return 1;
    // A QCoro task starts running at once and goes on when its Task object is dropped. The 0 below
    // therefore means that start-up has begun, not that it succeeded; a std::exception later on
    // shows only in the log.
    auto running = runPanel(start->host);
    (void)running;
    return 0;
}
