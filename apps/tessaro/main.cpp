// The main window's entry point and start-up.
#include <QApplication>
#include <QDateTime>
#include <exception>

#include "app_core/platform/app_entry.h"
#include "app_core/platform/debug_log.h"
#include "app_core/platform/error_text.h"
#include "app_core/services/core_services.h"
#include "app_core/services/platform_providers.h"
#include "app_core/services/prefs/preferences_service.h"
#include "app_core/services/prefs/usage_stats_service.h"
#include "app_core/services/providers.h"
#include "app_core/services/settings_providers.h"
#include "app_core/services/web/app_config_notifier.h"
#include "app_core/services/web/crash_report_service.h"
#include "app_core/services/web/http_client.h"
#include "apps/tessaro/bridge_generated/velto_bridge.h"
#include "apps/tessaro/frame_core_bridge.h"
#include "apps/tessaro/main_window.h"
#include "apps/tessaro/main_window_platform.h"
#include "apps/tessaro/services/ffi_overrides.h"
#include "apps/tessaro/test_probe.h"
#include "vault_ui/app/frame_core.h"
#include "vault_ui/app/tessaro_app.h"
#include "vault_ui/router/app_router.h"
#include "vault_ui/shell/detached.h"

namespace tessaro {

namespace {

// The crash-report service the process-wide hooks report to.
std::weak_ptr<CrashReportService>& hookedCrashReports() {
    // Held weakly so that the hooks, which stay installed for the whole process, do not keep the
    // service alive. Once it is gone, lock() gives null and the hooks skip the report.
    static std::weak_ptr<CrashReportService> service;
    return service;
}

// Null until installCrashHooks has saved a handler; the hooks below test for that before chaining.
QtMessageHandler previousMessageHandler = nullptr;
std::terminate_handler previousTerminate = nullptr;

// Sees every Qt message but records only critical and fatal ones; the rest are just passed on.
void toolkitMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    // First whoever handled messages before, then the report.
    if (previousMessageHandler)
        previousMessageHandler(type, context, message);
    else
        qt_message_output(type, context, message);
    if (type != QtCriticalMsg && type != QtFatalMsg)
        return;
    if (auto crash = hookedCrashReports().lock())
        crash->record(QStringLiteral("QtMessage"), message, QString(),
                      CrashReportService::kSourceToolkit);
}

// Logs first, so the error leaves a trace even when no crash service is alive to record it.
void uncaught(std::exception_ptr error) {
    platform::debugLog(QStringLiteral("[Tessaro] uncaught: ") + platform::errorText(error) +
                       QStringLiteral("\n"));
    if (auto crash = hookedCrashReports().lock())
        crash->record(error, QString(), CrashReportService::kSourceUncaught);
}

// std::terminate can run with no exception in flight, for example when a joinable std::thread is
// destroyed; then there is nothing to report. A terminate handler must not return, hence the abort
// if the previous one does or there is none.
void terminating() {
    if (auto error = std::current_exception())
        uncaught(error);
    if (previousTerminate)
        previousTerminate();
    std::abort();
}

// May run again for a later instance: the service is replaced each time, while the handlers are
// chained only once.
void installCrashHooks(const std::shared_ptr<CrashReportService>& crash) {
    hookedCrashReports() = crash;
    if (!previousMessageHandler) {
        QtMessageHandler previous = qInstallMessageHandler(toolkitMessage);
        // On a repeated call Qt can hand back toolkitMessage itself. Saving that as the previous
        // handler would make it call itself without end; the terminate hook below is guarded for
        // the same reason.
        if (previous != toolkitMessage)
            previousMessageHandler = previous;
    }
    setUncaughtErrorHandler(uncaught);
    if (std::get_terminate() != terminating)
        previousTerminate = std::set_terminate(terminating);
}

// Asks for an existing vault when vault is true, for an account otherwise. A failed call is logged
// and counts as "none", so start-up goes on.
QCoro::Task<bool> detect(bridge::VeltoBridgeApi& api, bool vault) {
    try {
        co_return vault ? co_await api.vaultAnyVaultExists() : co_await api.vaultAccountExists();
    } catch (const std::exception& e) {
        platform::debugLog(QString::fromLatin1(vault
                                                   ? "[Tessaro] _detectExistingVault failed: "
                                                   : "[Tessaro] _detectExistingAccount failed: ") +
                           platform::errorText(e));
        co_return false;
    }
}

QCoro::Task<void> selectActiveVault(bridge::VeltoBridgeApi& api,
                                    std::shared_ptr<PreferencesService> prefs) {
    // co_await is not allowed inside a catch handler, so the failure is only noted there and the
    // fallback runs after the block.
    bool failed = false;
    // Named locals: g++ 12 mishandles temporaries inside a co_await expression.
    const QString chosen = prefs->activeVaultId();
    try {
        co_await api.vaultsSetActiveVault(chosen);
    } catch (...) {
        failed = true;
    }
    if (!failed)
        co_return;
    const QString fallback = QStringLiteral("default");
    // The fallback is saved before the core is asked to use it, so the next start also begins with
    // "default", even if the call below fails.
    co_await prefs->setActiveVaultId(fallback);
    try {
        co_await api.vaultsSetActiveVault(fallback);
    } catch (...) {
        // A second failure is left as it is: the first page tells the user what exists.
    }
}

// Takes a weak pointer so that waiting for the version does not prolong the service's life; if the
// service has gone by then, the version is dropped.
QCoro::Task<void> takePackageVersion(std::weak_ptr<CrashReportService> weak) {
    const QString version = co_await packageVersion();
    if (auto crash = weak.lock())
        crash->setAppVersion(version);
}

}  // namespace

// The window was built on the container and refers to it, so it has to go first and the container
// last.
MainWindowInstance::~MainWindowInstance() {
    _window.reset();
    _flushTimer.reset();
    _container.reset();
}

QCoro::Task<std::unique_ptr<MainWindowInstance>> startMainWindow(MainWindowStartOptions options) {
    auto clock = options.clock ? options.clock : platform::systemClock();
    bridge::VeltoBridge& bridge =
        options.bridge ? *options.bridge : bridge::VeltoBridge::instance();

    // Named locals: g++ 12 mishandles temporaries inside a co_await expression.
    const bridge::CoreLibrary core =
        options.core ? *options.core : bridge::CoreLibrary::runningProcess();
    auto binding = bridge.init(core);
    co_await binding;
    // Only valid after the await above, since api() throws until init has succeeded. A failed init
    // ends the start-up here with its exception.
    bridge::VeltoBridgeApi& api = bridge.api();
    const QString ping = QStringLiteral("startup");
    // One full round trip before anything depends on the core: a failure here is not caught and
    // stops the start-up, unlike the socket start below, which is only logged.
    const QString pong = co_await api.appPing(ping);
    platform::debugLog(QStringLiteral("[Tessaro] FFI ping: ") + pong);
    BridgeService::instance().init();
    try {
        co_await api.nativeStartNativeSocket();
    } catch (const std::exception& e) {
        platform::debugLog(QStringLiteral("[Tessaro] boot-time native socket start failed: ") +
                           platform::errorText(e));
    }

    std::shared_ptr<PreferencesService> prefs =
        co_await PreferencesService::load(options.preferencesFolder);
    co_await prefs->noteFirstLaunch(clock->nowMs());
    std::shared_ptr<UsageStatsService> usage =
        co_await UsageStatsService::load(prefs->store(), clock);

    auto instance = std::make_unique<MainWindowInstance>();
    instance->_crash = std::make_shared<CrashReportService>(prefs, productApiBase(), clock);
    // Not awaited, so a slow version lookup does not hold up the window; a report made before it
    // completes lacks that version.
    runDetached(takePackageVersion(instance->_crash));
    installCrashHooks(instance->_crash);
    std::weak_ptr<CrashReportService> weakCrash = instance->_crash;
    // Sends the collected reports once, eight seconds after this point. The callback holds only a
    // weak pointer, so a timer that fires late finds nothing to flush instead of a dead service.
    instance->_flushTimer = clock->singleShot(std::chrono::seconds(8), [weakCrash] {
        if (auto crash = weakCrash.lock())
            runDetached(crash->flush());
    });

    // The active vault is settled before the two checks; their answers shape the overrides built
    // next.
    co_await selectActiveVault(api, prefs);
    const bool hasVault = co_await detect(api, true);
    const bool hasAccount = co_await detect(api, false);

    std::vector<state::Override> overrides =
        buildFfiOverrides(hasVault, prefs, usage,
                          {.allVaultsScope = false, .hasAccount = hasAccount, .bridge = &bridge});
    for (auto& o : mainWindowPlatformOverrides())
        overrides.push_back(std::move(o));
    for (auto& o : mainWindowPreferenceOverrides(*prefs))
        overrides.push_back(std::move(o));
    overrides.push_back(crashReportServiceProvider.overrideWithValue(instance->_crash));
    // The callback shares ownership of prefs and clock, as it can run after this function has
    // returned. The cached configuration is read when it runs, not while the list is being built.
    overrides.push_back(appConfigProvider.overrideWith([prefs, clock](state::Ref) {
        return std::make_shared<AppConfigNotifier>(prefs, productApiBase(), clock,
                                                   AppConfigNotifier::loadCached(*prefs));
    }));
    overrides.push_back(clockProvider.overrideWithValue(clock));
    if (options.host)
        overrides.push_back(hostMessengerProvider.overrideWithValue(options.host));
    // bridgeFrameCore calls bridge.api() at once, so this too relies on the finished init.
    overrides.push_back(frameCoreProvider.overrideWithValue(bridgeFrameCore(bridge)));
    // Reads the router from its own provider, so navigation and the router are one and the same
    // object.
    overrides.push_back(navigationProvider.overrideWith(
        [](state::Ref ref) -> std::shared_ptr<Navigation> { return ref.read(appRouterProvider); }));
    for (auto& o : options.testOverrides)
        overrides.push_back(std::move(o));

    // The list is moved into the container, so every override must have been added by now. The
    // container comes before the window, which takes a reference to it.
    instance->_container = std::make_unique<state::ProviderContainer>(std::move(overrides));
    instance->_window = std::make_unique<TessaroApp>(*instance->_container);
    // With show off, the caller still gets a complete window, just not a visible one.
    if (options.show)
        instance->_window->show();
    co_return instance;
}

}  // namespace tessaro

namespace {

// The host is taken by value because a coroutine copies its parameters into its frame; a reference
// could dangle after the first suspension.
QCoro::Task<void> runMainWindow(std::shared_ptr<tessaro::platform::HostMessenger> host) {
    // Static so that the window outlives this coroutine, which ends as soon as start-up is done.
    static std::unique_ptr<tessaro::MainWindowInstance> instance;
    try {
        tessaro::MainWindowStartOptions options;
        options.host = std::move(host);
#ifdef TESSARO_TEST_HOOKS
        tessaro::startTestProbe();
#endif
        instance = co_await tessaro::startMainWindow(std::move(options));
        // Destroys the window while the QApplication still exists; left to static destruction, its
        // widgets would go after it.
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, [] { instance.reset(); });
    } catch (const std::exception& e) {
        // The caller may long since have returned, so the error ends here: it is logged and
        // instance stays empty.
        tessaro::platform::debugLog(QStringLiteral("[Tessaro] start-up failed: ") +
                                    tessaro::platform::errorText(e));
    }
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int tessaroAppMain(
    const tessaro::platform::UiInstanceStart* start) {
    // Needs a host and an existing QApplication, as the window's widgets cannot be created without
    // one.
    if (start == nullptr || !start->host || qApp == nullptr)
        return 1;
    // A QCoro task starts at once and runs on after its handle is dropped. Returning 0 therefore
    // means that start-up has begun, not that the window is open.
    auto running = runMainWindow(start->host);
    (void)running;
    return 0;
}
