#pragma once

// The outside programs a host test runs against, each started by the test in a session of its
// own and stopped when the object goes: an X server (Xvfb) with a window manager, a message
// bus, a notification server, a keyring. A missing program fails the test with its name and the
// package that brings it; nothing is skipped.
//
//     TestSession s;
//     s.startX();          // DISPLAY for the processes started afterwards
//     s.startBus();        // DBUS_SESSION_BUS_ADDRESS (and the system bus address: the same bus)
//     QProcess& host = s.start("tessaro-desktop", {});
//     const QString out = s.run("xclip", {"-o", "-selection", "clipboard"});

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <list>
#include <memory>

#include "testing/temp_dir/temp_dir.h"

namespace tessaro::host::testing {

// Fails the current test (and returns false) when `program` is not on PATH.
bool requireProgram(const QString& program, const QString& package);

// Polls `done` while running the event loop, up to `limit`.
bool waitUntil(const std::function<bool()>& done,
               std::chrono::milliseconds limit = std::chrono::seconds(10));

class TestSession {
public:
    TestSession();
    ~TestSession();

    QString dir() const { return _dir.path(); }
    QProcessEnvironment& environment() { return _env; }

    bool startX(bool windowManager = true);
    bool startBus();
    bool startNotificationServer();
    bool startKeyring();

    // Starts a program with the session's environment; it is stopped with the session.
    QProcess* start(const QString& program, const QStringList& args);
    // Runs a program to its end and gives its standard output; fails the test on a non-zero exit.
    QString run(const QString& program, const QStringList& args, int timeoutMs = 10000);
    // Waits for a line on the process's standard output that contains `part`.
    bool waitForOutput(QProcess* process, const QString& part, int timeoutMs = 10000);

private:
    // Short, under /tmp: the programs' sockets live under it (HOME/Library/..., the runtime
    // folder), within the 104 bytes of a socket path.
    testkit::TempDir _folder{testkit::short_path};
    QDir _dir{QString::fromStdString(_folder.path().string())};
    QProcessEnvironment _env;
    std::list<std::unique_ptr<QProcess>> _processes;
};

// One line to a line-protocol socket and its answer (the multi-line answers of "events" and
// "channels" up to their "end").
QString ask(const QString& socketPath, const QString& line, int timeoutMs = 10000);

// tessaro-desktop with the test App library, in `session`, ready when its main window painted.
class DesktopProcess {
public:
    DesktopProcess(TestSession& session, const QStringList& args = {},
                   const QString& platform = QStringLiteral("offscreen"));
    ~DesktopProcess();

    // A command to the test App ("invoke ...", "events").
    QString app(const QString& line, int timeoutMs = 10000);
    // A command to the host's control socket.
    QString control(const QString& line, int timeoutMs = 10000);
    // Collects events until one contains `part` (or the time is up).
    QStringList eventsUntil(const QString& part, int timeoutMs = 10000);

    QProcess* process = nullptr;
    bool started = false;

private:
    TestSession& _session;
};

}  // namespace tessaro::host::testing
