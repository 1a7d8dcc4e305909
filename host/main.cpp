// tessaro-desktop: the desktop program. It links the vault core, answers the named host
// channels with the Linux adapters, loads the App library and starts its two UI instances
// (the main window, then the quick access panel).
//
//   tessaro-desktop [tessaro://LINK ...] [App's own arguments]
//
// A second start hands its links (or, without any, a request to come to the front) to the
// running one and exits.
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <QStringList>

#include "host/app_library.h"
#include "host/control_socket.h"
#include "host/deep_links.h"
#include "host/desktop_host.h"
#include "host/host_log.h"
#include "host/linux/biometric_adapter.h"
#include "host/single_instance.h"
#include "vault_core/core/core.h"
#include "vault_core/native/native_service.h"

#ifndef TESSARO_VERSION
#define TESSARO_VERSION "0.0.0"
#endif

using namespace tessaro::host;

namespace {

int quitPipe[2] = {-1, -1};

void onQuitSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const auto n = ::write(quitPipe[1], &byte, 1);
}

bool lockCore(core::Core& core) {
    auto& account = core.account();
    if (!account.isUnlocked())
        return false;
    account.lockVault();
    core.native().pushLockState(false);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QStringList links, appArguments;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg.startsWith(QLatin1String("tessaro:"), Qt::CaseInsensitive))
            links << arg;
        else
            appArguments << arg;
    }

    {
        // A running instance takes over; no window system is needed to find out.
        QCoreApplication probe(argc, argv);
        QStringList messages;
        for (const QString& l : links)
            messages << QStringLiteral("url ") + l;
        if (messages.isEmpty())
            messages << QStringLiteral("activate");
        QString error;
        if (SingleInstance::handOver(messages, &error))
            return 0;
    }

    QApplication app(argc, argv);
    // Closing the window leaves the program in the tray: the panel, the socket server and the
    // command-line tool keep working. Quitting is the tray's "Quit" (or a signal).
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setApplicationName(QStringLiteral("tessaro"));
    QApplication::setApplicationVersion(QStringLiteral(TESSARO_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("tessaro-desktop"));

    SingleInstance single;
    QString error;
    if (!single.listen(&error)) {
        QStringList messages;
        for (const QString& l : links)
            messages << QStringLiteral("url ") + l;
        if (SingleInstance::handOver(
                messages.isEmpty() ? QStringList{QStringLiteral("activate")} : messages, &error))
            return 0;
        hostLog(QStringLiteral("cannot take the single-instance socket: %1").arg(error));
        return 1;
    }

    // The program's core: App's calls reach it through the entry points; it stops when main
    // returns, after the window and the panel are gone. Whether wrapper keys for biometric
    // unlock can be kept is the device's to say.
    core::CoreOptions coreOptions;
    coreOptions.account.biometricStorage = BiometricAdapter::storageAvailable();
    core::Core core(std::move(coreOptions));
    core.attachEntryPoints();

    DesktopHost host({.program = QCoreApplication::applicationFilePath(),
                      .version = QStringLiteral(TESSARO_VERSION),
                      .preferencesFolder = {},
                      .lockVault = [&core] { return lockCore(core); },
                      .native = &core.native()});
    QObject::connect(&single, &SingleInstance::received, &host, &DesktopHost::handleMessage);

#ifdef TESSARO_TEST_HOOKS
    ControlSocket control(host, core);
    if (const QString path = qEnvironmentVariable("TESSARO_DESKTOP_CONTROL"); !path.isEmpty()) {
        if (!control.listen(path, &error)) {
            hostLog(QStringLiteral("cannot open the control socket %1: %2").arg(path, error));
            return 1;
        }
    }
#endif

    // The vault never stays unlocked behind a program that is going away.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, quitPipe) == 0) {
        auto* notifier = new QSocketNotifier(quitPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
        struct sigaction action {};
        action.sa_handler = onQuitSignal;
        sigemptyset(&action.sa_mask);
        for (int s : {SIGTERM, SIGINT, SIGHUP})
            ::sigaction(s, &action, nullptr);
    }
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [&core] { lockCore(core); });

    AppLibrary library;
    if (!library.load(AppLibrary::locate())) {
        hostLog(library.error());
        return 1;
    }
    if (!library.startMain(host.registry().messenger(UiInstance::main), appArguments)) {
        hostLog(library.error());
        return 1;
    }
    for (const QString& l : links)
        host.links().open(l);
    if (!library.startPanel(host.registry().messenger(UiInstance::panel), appArguments))
        hostLog(library.error() + QStringLiteral("; the quick access panel is not available"));

    const int rc = app.exec();
    lockCore(core);
    return rc;
}
