/*
 * Runs one-line text commands from a local socket against the vault core and the desktop host.
 * Each accepted connection feeds its lines to answer, a coroutine that may wait for the main
 * window or for a pending confirmation before it gives the reply. Commands that change the lock
 * state do so in the core first, then tell the native service, then the windows through the host.
 * An exception from any of these becomes an "error" reply.
 */
#include "host/control_socket.h"

#ifdef TESSARO_TEST_HOOKS

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>

#include "app_core/platform/signal_wait.h"
#include "host/channel_registry.h"
#include "host/desktop_host.h"
#include "host/line_socket.h"
#include "host/linux/session_adapters.h"
#include "vault_core/core/core.h"
#include "vault_core/native/native_service.h"

namespace tessaro::host {

ControlSocket::ControlSocket(DesktopHost& host, core::Core& core) : _host(host), _core(core) {}

// Removes a socket file left behind by a run that did not clean up, which would make listen fail.
// On failure `error` is written without a check, so it must not be null.
bool ControlSocket::listen(const QString& path, QString* error) {
    QLocalServer::removeServer(path);
    // Has to precede listen, which creates the socket with these options; the chmod afterwards
    // sets the mode to exactly 0600.
    _server.setSocketOptions(QLocalServer::UserAccessOption);
    if (!_server.listen(path)) {
        *error = _server.errorString();
        return false;
    }
    ::chmod(QFile::encodeName(path).constData(), 0600);
    connect(&_server, &QLocalServer::newConnection, this, &ControlSocket::accept);
    return true;
}

void ControlSocket::accept() {
    // Takes everything that is queued, so a later signal that finds nothing pending does no harm.
    while (QLocalSocket* socket = _server.nextPendingConnection()) {
        // A peer of another user is dropped before any line is read. The server is the socket's
        // parent, so without deleteLater the object would stay until the server goes.
        if (!peerIsThisUser(socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // The quit is put off to the next turn of the event loop, so that the reply is handed back
        // before the program starts to end.
        serveLines(socket, [this](QString line) -> QCoro::Task<QString> {
            QString reply = co_await answer(line);
            if (line == QLatin1String("quit"))
                QTimer::singleShot(0, qApp, &QCoreApplication::quit);
            co_return reply;
        });
    }
}

QCoro::Task<QString> ControlSocket::answer(QString line) {
    const QString command = line.section(QLatin1Char(' '), 0, 0);
    // Everything after the first space, later spaces included: "unlock a b" gives the password "a
    // b".
    const QString rest = line.section(QLatin1Char(' '), 1);
    auto& account = _core.account();
    auto& native = _core.native();
    try {
        if (command == QLatin1String("unlock")) {
            if (!account.accountExists())
                co_return QStringLiteral(
                    "error no account in this data folder; send \"create PASSWORD\" first");
            // If the core is unlocked here already, the password is not used; the notices below
            // are sent again and the answer is "ok".
            if (!account.isUnlockedHere())
                account.unlock(rest.toStdString());
            native.pushLockState(true);
            _host.lockStateChangedOutside();
            co_return QStringLiteral("ok");
        }
        if (command == QLatin1String("create")) {
            if (account.accountExists())
                co_return QStringLiteral(
                    "error this data folder has an account already; unlock it");
            account.createVault(rest.toStdString());
            native.pushLockState(true);
            _host.lockStateChangedOutside();
            co_return QStringLiteral("ok");
        }
        if (command == QLatin1String("lock")) {
            // The window lets go of what it shows first and locks the core itself; the core is
            // locked here only where no window took the lock.
            if (account.isUnlockedHere() && _host.askWindowToLock()) {
                try {
                    // Named: g++ 12 can destroy a temporary made in an awaiting expression twice.
                    const QString channel = QStringLiteral("tessaro/deeplink");
                    const QString method = QStringLiteral("urlOpened");
                    const QVariant args = DesktopHost::lockLinkArguments();
                    // Awaited and not posted: the check below must see the state after the
                    // window's handler has finished.
                    QVariant done =
                        co_await _host.registry().callApp(UiInstance::main, channel, method, args);
                    Q_UNUSED(done);
                } catch (const platform::HostChannelMissing&) {
                    // The window went away meanwhile: the core is locked below.
                }
            }
            if (account.isUnlocked()) {
                account.lockVault();
                native.pushLockState(false);
                _host.lockStateChangedOutside();
            } else {
                // The core is locked already, by the window or from before, so only the panel has
                // to catch up.
                _host.panelLockStateChanged();
            }
            co_return QStringLiteral("ok");
        }
        if (command == QLatin1String("state"))
            co_return account.isUnlockedHere() ? QStringLiteral("unlocked")
                                               : QStringLiteral("locked");
        if (command == QLatin1String("confirm")) {
            const QString verdict = rest.section(QLatin1Char(' '), 0, 0);
            if (verdict != QLatin1String("allow") && verdict != QLatin1String("deny"))
                co_return QStringLiteral("error say \"confirm allow\" or \"confirm deny\"");
            // A missing or non-numeric limit reads as 0, and anything not above 0 means 5000:
            // "confirm allow 200" waits about 200 ms, "confirm allow" about five seconds.
            const int limit = rest.section(QLatin1Char(' '), 1, 1).toInt();
            QElapsedTimer waited;
            waited.start();
            while (true) {
                // Polled before the time is checked, so a confirmation that is already waiting is
                // answered however short the limit.
                if (auto pending = native.pollPendingCliConfirm()) {
                    native.resolveCliConfirm(pending->id, verdict == QLatin1String("allow"));
                    co_return QStringLiteral("ok %1: %2")
                        .arg(QString::fromStdString(pending->op),
                             QString::fromStdString(pending->detail));
                }
                if (waited.elapsed() > (limit > 0 ? limit : 5000))
                    co_return QStringLiteral("error no confirmation is waiting");
                // Suspends for 20 ms between polls, so the event loop keeps running. The wait is
                // set up before the timer starts, so the timeout cannot slip by unheard.
                QTimer pause;
                pause.setSingleShot(true);
                platform::SignalWait paused(&pause, &QTimer::timeout);
                pause.start(20);
                co_await paused;
            }
        }
        if (command == QLatin1String("credential-exchange")) {
            QFile file(rest);
            if (!file.open(QIODevice::ReadOnly))
                co_return QStringLiteral("error cannot read %1").arg(rest);
            _host.autofill().handOver(QString::fromUtf8(file.readAll()));
            co_return QStringLiteral("ok");
        }
        if (command == QLatin1String("channels")) {
            // The one reply of several lines; "end" tells the reader where it stops. A channel
            // with events only leaves the method part empty, as in "NAME  | EVENT".
            QStringList lines;
            for (const QString& c : _host.registry().channels())
                lines << QStringLiteral("%1 %2 | %3")
                             .arg(c, _host.registry().methods(c).join(QLatin1Char(',')),
                                  _host.registry().events(c).join(QLatin1Char(',')));
            lines << QStringLiteral("end");
            co_return lines.join(QLatin1Char('\n'));
        }
        // Only the reply; the lambda in accept schedules the quit itself.
        if (command == QLatin1String("quit"))
            co_return QStringLiteral("ok");
        co_return QStringLiteral("error unknown command %1").arg(command.left(40));
    } catch (const std::exception& e) {
        // simplified() folds line breaks and runs of spaces into single spaces, which keeps the
        // error on one answer line.
        co_return QStringLiteral("error ") + QString::fromUtf8(e.what()).simplified();
    }
}

}  // namespace tessaro::host

#endif
