// tessaro-desktop-stand-in: the desktop program as the end-to-end tests of the window need it,
// until the host program exists: a Qt application that links the real core, loads
// libtessaro_app.so and starts the main window through its entry point, with a recording
// host in place of the real channels. Test builds only.
//
//   tessaro-desktop-stand-in [--seed N] [--app LIBRARY]
//
// The account of $TESSARO_DATA_DIR is created with the password in
// $TESSARO_HARNESS_PASSWORD (the cheapest key derivation) and, when new, seeded as the core
// harness seeds it. Prints "ready" once the window is shown, "mode vault|auth" for each window
// mode the App sets, and "dialog TITLE" whenever a confirmation dialog opens. Control lines on
// standard input:
//   unlock | lock          the core, then the host's "syncLockState" to the window
//   click NAME             clicks the button NAME of the open dialog (confirmButton,
//                          cancelButton, secondaryButton); prints "clicked NAME" or "no NAME"
//   count KEY              prints "count KEY N": the sidebar entry's count ("all", "trash", ...)
//   location               prints "location PATH" (the page shown)
// The end of standard input, SIGTERM or SIGINT quit.
#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "app_core/platform/app_entry.h"
#include "testing/core_harness/seed.h"
#include "testing/fake_host/fake_host.h"
#include "vault_core/account/account.h"
#include "vault_core/items/items.h"

namespace {

void say(const QString& line) {
    std::cout << line.toStdString() << std::endl;
}

QWidget* mainWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("tessaro.mainWindow"))
            return w;
    return nullptr;
}

// The topmost open dialog of the window.
QWidget* openDialog() {
    QWidget* window = mainWindow();
    if (!window)
        return nullptr;
    QWidget* top = nullptr;
    for (QWidget* w : window->findChildren<QWidget*>())
        if (w->inherits("VeltoOverlay") && w->isVisible())
            top = w;
    return top;
}

QString dialogTitle(QWidget* dialog) {
    for (QWidget* w : dialog->findChildren<QWidget*>())
        if (w->objectName() == QLatin1String("confirmTitle") ||
            w->objectName() == QLatin1String("dialogTitle"))
            return w->property("text").toString().isEmpty() ? w->accessibleName()
                                                            : w->property("text").toString();
    return dialog->findChild<QWidget*>(QStringLiteral("confirmDialog"))
               ? dialog->findChild<QWidget*>(QStringLiteral("confirmDialog"))->accessibleName()
               : QString();
}

}  // namespace

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("TESSARO_TEST_FAST_KDF", "1", 1);
    ::signal(SIGPIPE, SIG_IGN);
    QApplication app(argc, argv);
    std::optional<size_t> seed;
    QString library =
        QCoreApplication::applicationDirPath() + QStringLiteral("/../lib/libtessaro_app.so");
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--seed") && i + 1 < args.size())
            seed = args[++i].toULong();
        else if (args[i] == QLatin1String("--app") && i + 1 < args.size())
            library = args[++i];
    }
    const char* password = std::getenv("TESSARO_HARNESS_PASSWORD");
    if (!password || !*password) {
        std::cerr
            << "tessaro-desktop-stand-in: set the master password in $TESSARO_HARNESS_PASSWORD\n";
        return 2;
    }
    try {
        auto& account = core::Account::shared();
        if (!account.accountExists()) {
            account.createVault(password);
            if (seed)
                harness::seedVault(core::items::Items::shared(), *seed);
            account.lockVault();
        }
    } catch (const std::exception& e) {
        std::cerr << "tessaro-desktop-stand-in: " << e.what() << "\n";
        return 1;
    }

    auto host = std::make_shared<tessaro::fakes::FakeHost>();
    host->respond(
        QStringLiteral("local.tessaro.window"), QStringLiteral("setMode"),
        [](QVariant args) -> QCoro::Task<QVariant> {
            say(QStringLiteral("mode ") + args.toMap().value(QStringLiteral("mode")).toString());
            co_return QVariant();
        });
    void* handle = ::dlopen(library.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        std::cerr << "tessaro-desktop-stand-in: " << ::dlerror() << "\n";
        return 1;
    }
    auto entry = reinterpret_cast<tessaro::platform::AppEntryPoint>(
        ::dlsym(handle, tessaro::platform::kAppMainSymbol));
    tessaro::platform::UiInstanceStart start{host, {}};
    if (!entry || entry(&start) != 0) {
        std::cerr << "tessaro-desktop-stand-in: the App library did not start\n";
        return 1;
    }

    // Reports the window and its dialogs as they come.
    bool ready = false;
    QPointer<QWidget> lastDialog;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        QWidget* window = mainWindow();
        if (!ready && window && window->isVisible()) {
            ready = true;
            say(QStringLiteral("ready"));
        }
        QWidget* dialog = openDialog();
        if (dialog && dialog != lastDialog)
            say(QStringLiteral("dialog ") + dialogTitle(dialog));
        lastDialog = dialog;
    });
    watch.start(20);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    std::string buffer;
    const auto syncLock = [host] {
        auto call =
            host->callApp(QStringLiteral("tessaro/hotkey"), QStringLiteral("syncLockState"));
        (void)call;
    };
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char chunk[512];
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n <= 0) {
            input.setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        buffer.append(chunk, size_t(n));
        for (size_t end; (end = buffer.find('\n')) != std::string::npos;) {
            const QString line = QString::fromStdString(buffer.substr(0, end)).trimmed();
            buffer.erase(0, end + 1);
            try {
                if (line == QLatin1String("unlock")) {
                    core::Account::shared().unlock(password);
                    syncLock();
                } else if (line == QLatin1String("lock")) {
                    core::Account::shared().lockVault();
                    syncLock();
                } else if (line.startsWith(QLatin1String("click "))) {
                    const QString name = line.mid(6);
                    QWidget* dialog = openDialog();
                    QWidget* button = dialog ? dialog->findChild<QWidget*>(name) : nullptr;
                    if (button) {
                        QTest::mouseClick(button, Qt::LeftButton);
                        say(QStringLiteral("clicked ") + name);
                    } else {
                        say(QStringLiteral("no ") + name);
                    }
                } else if (line.startsWith(QLatin1String("count "))) {
                    const QString key = line.mid(6);
                    QWidget* window = mainWindow();
                    QWidget* row =
                        window ? window->findChild<QWidget*>(QStringLiteral("sidebar.") + key)
                               : nullptr;
                    say(QStringLiteral("count ") + key + QLatin1Char(' ') +
                        (row ? row->accessibleDescription() : QStringLiteral("none")));
                } else if (line == QLatin1String("location")) {
                    QWidget* window = mainWindow();
                    QWidget* page = nullptr;
                    if (window)
                        for (QWidget* w : window->findChildren<QWidget*>())
                            if (w->objectName().startsWith(QLatin1String("page.")) &&
                                w->isVisible())
                                page = w;
                    say(QStringLiteral("location ") +
                        (page ? page->objectName().mid(5) : QStringLiteral("none")));
                }
            } catch (const std::exception& e) {
                std::cerr << "tessaro-desktop-stand-in: " << line.toStdString() << ": " << e.what()
                          << "\n";
            }
        }
    });
    const int code = app.exec();
    std::fflush(stdout);
    std::_Exit(code);
}
