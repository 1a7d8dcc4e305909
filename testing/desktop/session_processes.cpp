/*
 * Runs real desktop programs as child processes in a throwaway environment and talks to the host
 * under test over local sockets. One environment map is the shared state: startX and startBus
 * write the addresses they obtain into it, and start copies it into each child as it stands at
 * that moment, so servers have to come up before their clients. Readiness is polled with
 * waitUntil, which keeps Qt's event loop turning so that child output arrives. DesktopProcess adds
 * its socket paths to a session, starts the host there and sends it lines through ask. The session
 * owns the processes and must outlive a DesktopProcess.
 */
#include "testing/desktop/session_processes.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

namespace tessaro::host::testing {

// Searches the PATH of the test process, not the session's environment. ADD_FAILURE lets the test
// body go on, so a caller has to return on false.
bool requireProgram(const QString& program, const QString& package) {
    if (!QStandardPaths::findExecutable(program).isEmpty())
        return true;
    ADD_FAILURE() << program.toStdString() << " is not installed; install the Debian package "
                  << package.toStdString() << " (scripts/setup does)";
    return false;
}

// Asks done before looking at the clock, so it runs at least once. The limit is checked only
// between calls: a done that blocks for two seconds can overrun it by that much.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limit.count())
            return false;
        // QProcess notifications are delivered here; without them a child's output would not show
        // up in the polled reads. processEvents returns at once when nothing is pending, and the
        // sleep keeps the loop from spinning.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

// Keeps the test runner's environment, PATH included, but drops the display and bus addresses, so
// that a child is not handed those of the desktop the tests are run from.
TestSession::TestSession() : _env(QProcessEnvironment::systemEnvironment()) {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS",
                             "DBUS_SYSTEM_BUS_ADDRESS", "XDG_CURRENT_DESKTOP", "XAUTHORITY"})
        _env.remove(QString::fromLatin1(name));
    for (const char* sub : {"home", "config", "data", "runtime", "cache"})
        QDir().mkpath(_dir.filePath(QString::fromLatin1(sub)));
    QFile::setPermissions(_dir.filePath(QStringLiteral("runtime")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    _env.insert(QStringLiteral("HOME"), _dir.filePath(QStringLiteral("home")));
    _env.insert(QStringLiteral("XDG_CONFIG_HOME"), _dir.filePath(QStringLiteral("config")));
    _env.insert(QStringLiteral("XDG_DATA_HOME"), _dir.filePath(QStringLiteral("data")));
    _env.insert(QStringLiteral("XDG_CACHE_HOME"), _dir.filePath(QStringLiteral("cache")));
    _env.insert(QStringLiteral("XDG_RUNTIME_DIR"), _dir.filePath(QStringLiteral("runtime")));
    _env.insert(QStringLiteral("TESSARO_DATA_DIR"), _dir.filePath(QStringLiteral("vault")));
    _env.insert(QStringLiteral("TESSARO_TEST_FAST_KDF"), QStringLiteral("1"));
}

// Gives a running process three seconds to end on terminate, then kills it and waits up to two
// more. This body runs before the members are destroyed, so the folder object still exists while
// programs shut down.
TestSession::~TestSession() {
    // Last started, first stopped: the bus and the X server go after their clients.
    for (auto it = _processes.rbegin(); it != _processes.rend(); ++it) {
        QProcess& p = **it;
        if (p.state() == QProcess::NotRunning)
            continue;
        p.terminate();
        if (!p.waitForFinished(3000)) {
            p.kill();
            p.waitForFinished(2000);
        }
    }
}

// Never returns null: a program that fails to start adds a test failure, yet its QProcess is kept
// and returned. Callers must not delete it.
QProcess* TestSession::start(const QString& program, const QStringList& args) {
    auto p = std::make_unique<QProcess>();
    p->setProcessEnvironment(_env);
    p->setProcessChannelMode(QProcess::SeparateChannels);
    p->start(program, args);
    if (!p->waitForStarted(5000))
        ADD_FAILURE() << "could not start " << program.toStdString() << ": "
                      << p->errorString().toStdString();
    _processes.push_back(std::move(p));
    return _processes.back().get();
}

// Blocks without turning the test's event loop, so the program must not depend on an answer from
// an object in this thread. The result is empty after a failure, but also when a successful
// program prints nothing.
QString TestSession::run(const QString& program, const QStringList& args, int timeoutMs) {
    QProcess p;
    p.setProcessEnvironment(_env);
    p.start(program, args);
    if (!p.waitForFinished(timeoutMs) || p.exitStatus() != QProcess::NormalExit ||
        p.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << " " << args.join(QLatin1Char(' ')).toStdString()
                      << " failed: " << p.readAllStandardError().toStdString();
        return {};
    }
    return QString::fromUtf8(p.readAllStandardOutput());
}

bool TestSession::waitForOutput(QProcess* process, const QString& part, int timeoutMs) {
    QByteArray seen;
    const bool found = waitUntil(
        [&] {
            // Collected across polls so that a part split between two reads still matches, such as
            // "first-" and then "frame". What is read here is gone for later calls.
            seen += process->readAllStandardOutput();
            return seen.contains(part.toUtf8());
        },
        std::chrono::milliseconds(timeoutMs));
    if (!found)
        ADD_FAILURE() << "no \"" << part.toStdString() << "\" from "
                      << process->program().toStdString() << "; it printed: " << seen.toStdString()
                      << " / stderr: " << process->readAllStandardError().toStdString();
    return found;
}

bool TestSession::startX(bool windowManager) {
    if (!requireProgram(QStringLiteral("Xvfb"), QStringLiteral("xvfb")))
        return false;
    QProcess* x =
        start(QStringLiteral("Xvfb"),
              {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
               QStringLiteral("0"), QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"),
               QStringLiteral("tcp")});
    QByteArray number;
    if (!waitUntil([&] {
            number += x->readAllStandardOutput();
            // Xvfb picks a free display number itself and writes it with a newline, which marks it
            // as complete: stopping at the "1" of "12" would give display :1 rather than :12.
            return number.contains('\n');
        })) {
        ADD_FAILURE() << "Xvfb did not start: " << x->readAllStandardError().toStdString();
        return false;
    }
    _env.insert(QStringLiteral("DISPLAY"),
                QStringLiteral(":") + QString::fromLatin1(number.trimmed()));
    if (windowManager) {
        if (!requireProgram(QStringLiteral("openbox"), QStringLiteral("openbox")))
            return false;
        // TESSARO_WM_LOG names a file for openbox's focus decisions, to look into focus races.
        const QString wmLog = qEnvironmentVariable("TESSARO_WM_LOG");
        const auto startWm = [&] {
            if (wmLog.isEmpty())
                return start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
            // The shell takes wmLog as $0, which keeps the path out of the script text. exec puts
            // openbox in the shell's place, so exit code and terminate still apply to openbox; its
            // messages then go to the log, not to the reads below.
            return start(
                QStringLiteral("sh"),
                {QStringLiteral("-c"),
                 QStringLiteral("exec openbox --sm-disable --debug --debug-focus >>\"$0\" 2>&1"),
                 wmLog});
        };
        QProcess* wm = startWm();
        // openbox is ready once it owns the window manager selection. Its first start on a busy
        // machine (font caches, a load of tens) has taken more than ten seconds, and under a
        // full test run it has now and then exited at once without a word: it is started again.
        int restarts = 0;
        QString exits;
        if (!waitUntil(
                [&] {
                    // Allows five restarts, six starts in all; after that the poll just goes on
                    // until the time limit. An exited QProcess stays in the session's list, where
                    // the destructor passes over it.
                    if (wm->state() == QProcess::NotRunning && restarts < 5) {
                        exits += QStringLiteral(" ") + QString::number(wm->exitCode()) +
                                 QStringLiteral(":") +
                                 QString::fromLocal8Bit(wm->readAllStandardError()).trimmed();
                        ++restarts;
                        wm = startWm();
                    }
                    QProcess p;
                    p.setProcessEnvironment(_env);
                    // This root window property names a window of the running window manager.
                    // xprop prints "window id" only when it is set, so the text decides and not
                    // the exit code.
                    p.start(QStringLiteral("xprop"),
                            {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
                    p.waitForFinished(2000);
                    return p.readAllStandardOutput().contains("window id");
                },
                std::chrono::seconds(45))) {
            ADD_FAILURE() << "openbox did not take over the display"
                          << (wm->state() == QProcess::NotRunning ? " (it has exited)" : "")
                          << "; it printed: " << wm->readAllStandardError().toStdString()
                          << "; earlier exits (code:stderr):" << exits.toStdString();
            return false;
        }
    }
    return true;
}

bool TestSession::startBus() {
    if (!requireProgram(QStringLiteral("dbus-daemon"), QStringLiteral("dbus")))
        return false;
    // A bus of the test's own that starts nothing by itself: the installed session services
    // (dunst, gnome-keyring) would otherwise be activated by the first call to their names and
    // answer for a server the test has not started.
    const QString services = _dir.filePath(QStringLiteral("bus-services"));
    QDir().mkpath(services);
    const QString config = _dir.filePath(QStringLiteral("bus.conf"));
    QFile f(config);
    if (!f.open(QIODevice::WriteOnly)) {
        ADD_FAILURE() << "cannot write " << config.toStdString();
        return false;
    }
    // The two-argument arg fills both places in one pass, so a percent sign in the first path is
    // not taken for a marker. own="*" lets a test claim any service name, logind's included.
    f.write(QStringLiteral(
                "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
                "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                "<busconfig><type>session</type><listen>unix:tmpdir=%1</listen>"
                "<auth>EXTERNAL</auth><servicedir>%2</servicedir>"
                "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n")
                .arg(_dir.path(), services)
                .toUtf8());
    f.close();
    // --nofork keeps the daemon the session's direct child, so the destructor can stop it.
    QProcess* bus = start(QStringLiteral("dbus-daemon"),
                          {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                           QStringLiteral("--print-address=1")});
    QByteArray address;
    if (!waitUntil([&] {
            address += bus->readAllStandardOutput();
            return address.contains('\n');
        })) {
        ADD_FAILURE() << "dbus-daemon did not start: " << bus->readAllStandardError().toStdString();
        return false;
    }
    const QString a = QString::fromUtf8(address.trimmed());
    _env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), a);
    // logind and fprintd live on the system bus; here the test's bus stands in for it.
    _env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), a);
    return true;
}

// Needs startX and startBus first. A server that does not answer in time gives only false, with no
// test failure added, so the caller has to check the result.
bool TestSession::startNotificationServer() {
    if (!requireProgram(QStringLiteral("dunst"), QStringLiteral("dunst")))
        return false;
    const QString config = _dir.filePath(QStringLiteral("dunstrc"));
    QFile f(config);
    f.open(QIODevice::WriteOnly);
    f.write("[global]\n    timeout = 0\n");
    f.close();
    start(QStringLiteral("dunst"), {QStringLiteral("-config"), config});
    return waitUntil(
        [&] {
            QProcess p;
            p.setProcessEnvironment(_env);
            p.start(QStringLiteral("dunstctl"), {QStringLiteral("is-paused")});
            p.waitForFinished(2000);
            // The word is checked as well as the code because exitCode is zero for a program that
            // never started.
            return p.exitCode() == 0 && p.readAllStandardOutput().contains("false");
        },
        std::chrono::seconds(10));
}

bool TestSession::startKeyring() {
    if (!requireProgram(QStringLiteral("gnome-keyring-daemon"), QStringLiteral("gnome-keyring")))
        return false;
    QProcess* keyring = start(QStringLiteral("gnome-keyring-daemon"),
                              {QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                               QStringLiteral("--components=secrets")});
    keyring->write("test-keyring-password\n");
    // The daemon reads the password up to end of file, so it would wait if the channel stayed
    // open. The close takes effect after the pending bytes are written.
    keyring->closeWriteChannel();
    return waitUntil(
        [&] {
            QProcess p;
            p.setProcessEnvironment(_env);
            p.start(QStringLiteral("gdbus"),
                    {QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"),
                     QStringLiteral("org.freedesktop.secrets"), QStringLiteral("--object-path"),
                     QStringLiteral("/org/freedesktop/secrets"), QStringLiteral("--method"),
                     QStringLiteral("org.freedesktop.DBus.Peer.Ping")});
            p.waitForFinished(2000);
            return p.exitCode() == 0;
        },
        std::chrono::seconds(10));
}

}  // namespace tessaro::host::testing

namespace tessaro::host::testing {

// Opens a new connection for each call. Trouble comes back as text, not as a test failure: a
// failed connection gives an "error cannot connect" line, a timeout whatever part of the answer
// had arrived.
QString ask(const QString& socketPath, const QString& line, int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(3000))
        return QStringLiteral("error cannot connect: ") + socket.errorString();
    socket.write(line.toUtf8() + '\n');
    socket.flush();
    const bool multi = line == QLatin1String("events") || line == QLatin1String("channels");
    QByteArray reply;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        if (!socket.waitForReadyRead(100) && socket.state() != QLocalSocket::ConnectedState)
            break;
        reply += socket.readAll();
        // A list ends with a line that is just "end". Alone it is the empty list; otherwise the
        // newline before it is required, so that a line "event backend" does not stop the read.
        if ((!multi && reply.endsWith('\n')) ||
            (multi && (reply == "end\n" || reply.endsWith("\nend\n"))))
            break;
    }
    return QString::fromUtf8(reply).trimmed();
}

// Adds its settings to the session's own environment, so they also reach programs started
// afterwards. The socket paths depend only on the session's folder, so two hosts in one session
// would be given the same ones.
DesktopProcess::DesktopProcess(TestSession& session, const QStringList& args,
                               const QString& platform)
    : _session(session) {
    const QString bin = qEnvironmentVariable("TESSARO_BIN_DIR");
    auto& env = session.environment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    env.insert(QStringLiteral("TESSARO_APP_LIBRARY"),
               bin + QStringLiteral("/../lib/libtessaro_test_app.so"));
    env.insert(QStringLiteral("TESSARO_DESKTOP_CONTROL"),
               session.dir() + QStringLiteral("/control.sock"));
    env.insert(QStringLiteral("TESSARO_TEST_APP_SOCKET"),
               session.dir() + QStringLiteral("/app.sock"));
    process = session.start(bin + QStringLiteral("/tessaro-desktop"), args);
    // A missing first frame adds a test failure; a missing control socket only leaves started
    // false, so tests have to check it.
    started = session.waitForOutput(process, QStringLiteral("first-frame")) && waitUntil([&] {
                  return QFile::exists(session.dir() + QStringLiteral("/control.sock"));
              });
}

// Reports a crash that has already been noticed, else asks the host to quit. One still running
// after three seconds is left to the session's destructor.
DesktopProcess::~DesktopProcess() {
    if (process->state() == QProcess::NotRunning && process->exitStatus() == QProcess::CrashExit)
        ADD_FAILURE() << "tessaro-desktop crashed: "
                      << process->readAllStandardError().toStdString();
    if (process->state() != QProcess::NotRunning) {
        ask(_session.dir() + QStringLiteral("/control.sock"), QStringLiteral("quit"));
        process->waitForFinished(3000);
    }
}

QString DesktopProcess::app(const QString& line, int timeoutMs) {
    return ask(_session.dir() + QStringLiteral("/app.sock"), line, timeoutMs);
}

QString DesktopProcess::control(const QString& line, int timeoutMs) {
    return ask(_session.dir() + QStringLiteral("/control.sock"), line, timeoutMs);
}

// Returns what it collected even when part never came, without a test failure. Only lines that
// begin with "event " are kept, which drops the closing "end" and the error texts from ask.
QStringList DesktopProcess::eventsUntil(const QString& part, int timeoutMs) {
    QStringList seen;
    waitUntil(
        [&] {
            const QString batch = app(QStringLiteral("events"));
            for (const QString& l : batch.split(QLatin1Char('\n')))
                if (l.startsWith(QLatin1String("event ")))
                    seen << l;
            return !seen.filter(part).isEmpty();
        },
        std::chrono::milliseconds(timeoutMs));
    return seen;
}

}  // namespace tessaro::host::testing
