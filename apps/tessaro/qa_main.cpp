// The quick access panel's entry point: its own UI instance (bridge, container, panel window),
// kept for the life of the process.
#include <QApplication>

#include "app_core/platform/app_entry.h"
#include "app_core/platform/debug_log.h"
#include "app_core/platform/error_text.h"
#include "apps/tessaro/qa_panel_main.h"

namespace {

QCoro::Task<void> runPanel(std::shared_ptr<tessaro::platform::HostMessenger> host) {
    static std::unique_ptr<tessaro::QaPanelInstance> instance;
    try {
        tessaro::QaPanelStartOptions options;
        options.host = std::move(host);
        instance = co_await tessaro::qaPanelMain(std::move(options));
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, [] { instance.reset(); });
    } catch (const std::exception& e) {
        tessaro::platform::debugLog(QStringLiteral("[Tessaro][qa] start-up failed: ") +
                                    tessaro::platform::errorText(e));
    }
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int tessaroAppQaMain(
    const tessaro::platform::UiInstanceStart* start) {
    if (start == nullptr || !start->host || qApp == nullptr)
        return 1;
    auto running = runPanel(start->host);
    (void)running;
    return 0;
}
