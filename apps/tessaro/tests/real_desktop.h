#pragma once

// tessaro-desktop with the real App library, as a user runs it: in a session of its own (an X
// server with a window manager and a message bus, a fresh home and data folder), looked at
// through the window's test probe and driven with real X input (xdotool) and the real
// command-line tool.
//
//     RealDesktop desktop;
//     ASSERT_TRUE(desktop.start());
//     desktop.click("confirmButton");
//     desktop.type("a password");
//     EXPECT_TRUE(desktop.waitFor("location", "VaultHomePage"));

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QThread>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "testing/desktop/session_processes.h"
#include "testing/programs/process_runner.h"

namespace tessaro::e2e {

using host::testing::ask;
using host::testing::TestSession;
using host::testing::waitUntil;

class RealDesktop {
public:
    RealDesktop() { _shots = QString::fromLocal8Bit(qgetenv("TESSARO_E2E_SHOTS")); }
    ~RealDesktop() { stop(); }

    TestSession& session() { return _session; }
    QProcess* process() const { return _process; }

    // Starts the session (X server, window manager, message bus) once; true when it is up.
    bool startSession() {
        if (!_sessionUp) {
            if (!host::testing::requireProgram(QStringLiteral("xdotool"),
                                               QStringLiteral("xdotool")))
                return false;
            if (!_session.startX() || !_session.startBus())
                return false;
            auto& env = _session.environment();
            env.insert(QStringLiteral("TESSARO_DESKTOP_CONTROL"), path("control.sock"));
            env.insert(QStringLiteral("TESSARO_APP_PROBE"), path("probe.sock"));
            // Nothing leaves the machine: the product API is a closed port on loopback.
            env.insert(QStringLiteral("TESSARO_API_BASE"), QStringLiteral("http://127.0.0.1:9"));
            env.remove(QStringLiteral("QT_QPA_PLATFORM"));
            _sessionUp = true;
        }
        return true;
    }

    // Starts the session once, then the program; true once its main window was painted.
    bool start() {
        if (!startSession())
            return false;
        const QString bin = qEnvironmentVariable("TESSARO_BIN_DIR");
        _process = _session.start(bin + QStringLiteral("/tessaro-desktop"), {});
        return waitFor("ready", "yes", 30000);
    }

    // Quits the program through its control socket; false when it did not end.
    bool stop() {
        if (!_process || _process->state() == QProcess::NotRunning)
            return true;
        control("quit");
        const bool ended = _process->waitForFinished(10000);
        if (_process->exitStatus() == QProcess::CrashExit)
            ADD_FAILURE() << "tessaro-desktop crashed: "
                          << _process->readAllStandardError().toStdString();
        return ended;
    }

    // Ends the program at once (SIGKILL), as a crash or a power cut would.
    void kill() {
        if (!_process || _process->state() == QProcess::NotRunning)
            return;
        _process->kill();
        _process->waitForFinished(10000);
    }

    QString probe(const QString& line, int timeoutMs = 10000) {
        return ask(path("probe.sock"), line, timeoutMs);
    }
    QString control(const QString& line, int timeoutMs = 10000) {
        return ask(path("control.sock"), line, timeoutMs);
    }
    // Polls the probe until `line` is answered with `expected`; the last answer goes into the
    // failure message.
    bool waitFor(const QString& line, const QString& expected, int timeoutMs = 15000) {
        QString last;
        const bool seen = waitUntil(
            [&] {
                last = probe(line, 2000);
                return last == expected;
            },
            std::chrono::milliseconds(timeoutMs));
        if (!seen)
            ADD_FAILURE() << "probe \"" << line.toStdString() << "\" answered \""
                          << last.toStdString() << "\", not \"" << expected.toStdString() << "\""
                          << ended();
        return seen;
    }

    // A left click in the middle of the visible control `name`, as the pointer would; `where` is
    // the probe's question for its place ("panel where" for the quick access panel's controls).
    bool click(const QString& name, const QString& where_ = QStringLiteral("where")) {
        QString where;
        if (!waitUntil([&] {
                where = probe(where_ + QLatin1Char(' ') + name, 2000);
                return where != QLatin1String("none") && !where.startsWith(QLatin1String("error"));
            })) {
            ADD_FAILURE() << "no visible control " << name.toStdString();
            return false;
        }
        const QStringList xy = where.split(QLatin1Char(' '));
        return moveTo(xy.value(0).toInt(), xy.value(1).toInt()) &&
               xdotool({QStringLiteral("click"), QStringLiteral("1")});
    }
    // Pressed on the visible control `name`, moved right by `dx` in `steps` steps (`pauseMs` apart)
    // and released, as a hand drags a slider.
    bool drag(const QString& name, int dx, int steps = 12, int pauseMs = 30) {
        QString where;
        if (!waitUntil([&] {
                where = probe(QStringLiteral("where ") + name, 2000);
                return where != QLatin1String("none") && !where.startsWith(QLatin1String("error"));
            })) {
            ADD_FAILURE() << "no visible control " << name.toStdString();
            return false;
        }
        const QStringList xy = where.split(QLatin1Char(' '));
        const int x = xy.value(0).toInt();
        const int y = xy.value(1).toInt();
        if (!moveTo(x, y) || !xdotool({QStringLiteral("mousedown"), QStringLiteral("1")}))
            return false;
        for (int i = 1; i <= steps; ++i) {
            QThread::msleep(pauseMs);
            if (!xdotool({QStringLiteral("mousemove"), QString::number(x + dx * i / steps),
                          QString::number(y + (i % 3) - 1)}))
                return false;
        }
        QThread::msleep(pauseMs);
        return xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
    }
    // The mouse wheel turned `clicks` notches down (up when negative) over the visible control
    // `name`, as a user scrolls a page to what is below.
    bool wheel(const QString& name, int clicks) {
        const QString where = probe(QStringLiteral("where ") + name, 2000);
        const QStringList xy = where.split(QLatin1Char(' '));
        if (xy.size() != 2) {
            ADD_FAILURE() << "no visible control " << name.toStdString();
            return false;
        }
        if (!moveTo(xy[0].toInt(), xy[1].toInt()))
            return false;
        return xdotool({QStringLiteral("click"), QStringLiteral("--repeat"),
                        QString::number(std::abs(clicks)), QStringLiteral("--delay"),
                        QStringLiteral("30"),
                        clicks > 0 ? QStringLiteral("5") : QStringLiteral("4")});
    }
    // Whether the control `name` is on screen now.
    bool shows(const QString& name) {
        const QString where = probe(QStringLiteral("where ") + name);
        return !where.isEmpty() && where != QLatin1String("none");
    }
    // Turns the mouse wheel over the scrolling `area` until the middle of `name` is well inside
    // the window: down while it is below the window or not there at all, then up.
    bool reveal(const QString& name, const QString& area) {
        const auto [top, bottom] = windowSpan();
        bool down = true;
        for (int step = 0; step < 80; ++step) {
            const QStringList at = probe(QStringLiteral("where ") + name).split(QLatin1Char(' '));
            if (at.size() == 2) {
                const int y = at[1].toInt();
                if (y > top + 90 && y < bottom - 50)
                    return true;
                down = y >= bottom - 50;
            } else if (step == 30) {
                down = false;  // not below: above, then
            }
            if (!wheel(area, down ? 1 : -1))
                return false;
            QThread::msleep(60);
        }
        ADD_FAILURE() << "never scrolled to " << name.toStdString();
        return false;
    }
    // Waits until `name` stays put between two looks: a dialog slides in before it takes clicks.
    bool settled(const QString& name) {
        QString before = probe(QStringLiteral("where ") + name);
        return waitUntil([&] {
            QThread::msleep(150);
            const QString now = probe(QStringLiteral("where ") + name);
            const bool still = now == before && now != QLatin1String("none");
            before = now;
            return still;
        });
    }
    // The top and bottom edge of the main window, in screen pixels: asked while it has the
    // keyboard and kept (it stays where the window manager put it).
    std::pair<int, int> windowSpan() {
        QProcess p;
        p.setProcessEnvironment(_session.environment());
        p.start(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow"),
                                            QStringLiteral("getwindowgeometry"), "--shell"});
        p.waitForFinished(5000);
        int y = 0, h = 0;
        for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split('\n')) {
            if (line.startsWith(QLatin1String("Y=")))
                y = line.mid(2).toInt();
            else if (line.startsWith(QLatin1String("HEIGHT=")))
                h = line.mid(7).toInt();
        }
        if (p.exitCode() == 0 && h > 400)
            _span = std::pair<int, int>{y, y + h};
        return _span.value_or(std::pair<int, int>{0, 700});
    }
    // `gdbus call --session ARGS` in the test's session: its reply as text.
    QString busCall(const QStringList& args) {
        return _session.run(
            QStringLiteral("gdbus"),
            QStringList{QStringLiteral("call"), QStringLiteral("--session")} + args);
    }
    // The bus name of the first tray item the panel's watcher has, empty when none.
    QString trayItem() {
        const QString items = busCall(
            {QStringLiteral("--dest"), QStringLiteral("org.kde.StatusNotifierWatcher"),
             QStringLiteral("--object-path"), QStringLiteral("/StatusNotifierWatcher"),
             QStringLiteral("--method"), QStringLiteral("org.freedesktop.DBus.Properties.Get"),
             QStringLiteral("org.kde.StatusNotifierWatcher"),
             QStringLiteral("RegisteredStatusNotifierItems")});
        return QRegularExpression(QStringLiteral("'([^']+)'")).match(items).captured(1);
    }
    // Typed into the control that has the keyboard focus.
    bool type(const QString& text) {
        return xdotool(
            {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text});
    }
    bool key(const QString& keys) { return xdotool({QStringLiteral("key"), keys}); }

    // The window as a PNG in the folder named by $TESSARO_E2E_SHOTS (nothing when unset).
    void shot(const QString& name) {
        if (_shots.isEmpty())
            return;
        QDir().mkpath(_shots);
        EXPECT_EQ(probe(QStringLiteral("shot ") + _shots + QLatin1Char('/') + name +
                        QStringLiteral(".png")),
                  QStringLiteral("ok"));
    }

    // The real `tessaro` in the program's session, as a terminal of that user runs it. With
    // `wakes`, a locked vault wakes the program the way the desktop opens the tool's link: a
    // second tessaro-desktop started with it, which hands it on to the running one.
    tessaro_test::ProcessOutput tessaro(std::vector<std::string> args, bool wakes = false) {
        tessaro_test::ProcessOptions o;
        const auto& env = _session.environment();
        for (const char* name : {"HOME", "TESSARO_DATA_DIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME",
                                 "XDG_RUNTIME_DIR", "XDG_CACHE_HOME", "DISPLAY"})
            o.env[name] = env.value(QString::fromLatin1(name)).toStdString();
        o.env["TESSARO_CALLER"] = "human";
        o.env["CLAUDECODE"] = std::nullopt;
        if (wakes) {
            o.env["TESSARO_MCP_NO_WAKE"] = std::nullopt;
            o.env["TESSARO_OPEN_PROGRAM"] = opener();
        } else {
            o.env["TESSARO_MCP_NO_WAKE"] = "1";
        }
        return tessaro_test::run_process(tessaro_test::tessaro_path(), args, o);
    }
    std::future<tessaro_test::ProcessOutput> tessaroAsync(std::vector<std::string> args,
                                                          bool wakes = false) {
        return std::async(std::launch::async, [this, args, wakes] { return tessaro(args, wakes); });
    }

private:
    // The session's link opener: tessaro-desktop with the link, in the session's environment.
    std::string opener() {
        const auto& env = _session.environment();
        std::string file = path("open-link").toStdString();
        std::string script = "#!/bin/sh\n";
        for (const char* name : {"HOME", "TESSARO_DATA_DIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME",
                                 "XDG_RUNTIME_DIR", "DISPLAY", "DBUS_SESSION_BUS_ADDRESS"})
            script += "export " + std::string(name) + "='" +
                      env.value(QString::fromLatin1(name)).toStdString() + "'\n";
        script += "exec '" + qEnvironmentVariable("TESSARO_BIN_DIR").toStdString() +
                  "/tessaro-desktop' \"$1\"\n";
        tessaro_test::write_text(file, script);
        std::filesystem::permissions(file, std::filesystem::perms::owner_all);
        return file;
    }
    // How the program ended, when it did, with what it wrote to its error stream.
    std::string ended() {
        if (!_process || _process->state() != QProcess::NotRunning)
            return {};
        return "; tessaro-desktop has ended (" +
               std::string(_process->exitStatus() == QProcess::CrashExit ? "crashed" : "exit ") +
               (_process->exitStatus() == QProcess::CrashExit
                    ? std::string()
                    : std::to_string(_process->exitCode())) +
               "): " + _process->readAllStandardError().toStdString();
    }
    QString path(const char* name) const {
        return _session.dir() + QLatin1Char('/') + QLatin1String(name);
    }
    bool xdotool(const QStringList& args) { return xdotoolOutput(args).has_value(); }
    std::optional<QString> xdotoolOutput(const QStringList& args) {
        QProcess p;
        p.setProcessEnvironment(_session.environment());
        p.start(QStringLiteral("xdotool"), args);
        if (!p.waitForFinished(10000) || p.exitCode() != 0) {
            ADD_FAILURE() << "xdotool " << args.join(QLatin1Char(' ')).toStdString()
                          << " failed: " << p.readAllStandardError().toStdString();
            p.kill();
            p.waitForFinished(1000);
            return std::nullopt;
        }
        return QString::fromLocal8Bit(p.readAllStandardOutput());
    }
    // The pointer moved to (x, y) on the screen. `mousemove --sync` waits for the pointer to
    // move, which it never does when it already sits there (the same control clicked or
    // scrolled twice): so the move alone, then the pointer read back until it is there.
    bool moveTo(int x, int y) {
        const std::pair<int, int> target{x, y};
        auto at = pointer();
        if (!at)
            return false;
        if (*at == target)
            return true;
        if (!xdotool({QStringLiteral("mousemove"), QString::number(x), QString::number(y)}))
            return false;
        if (waitUntil(
                [&] {
                    at = pointer();
                    return at && *at == target;
                },
                std::chrono::seconds(5)))
            return true;
        ADD_FAILURE() << "the pointer did not reach " << x << "," << y << " (it is at "
                      << (at ? at->first : -1) << "," << (at ? at->second : -1) << ")";
        return false;
    }
    // Where the pointer is now, in screen pixels.
    std::optional<std::pair<int, int>> pointer() {
        const auto shell =
            xdotoolOutput({QStringLiteral("getmouselocation"), QStringLiteral("--shell")});
        if (!shell)
            return std::nullopt;
        std::pair<int, int> at{-1, -1};
        for (const QString& line : shell->split(QLatin1Char('\n'))) {
            if (line.startsWith(QLatin1String("X=")))
                at.first = line.mid(2).toInt();
            else if (line.startsWith(QLatin1String("Y=")))
                at.second = line.mid(2).toInt();
        }
        return at;
    }

    TestSession _session;
    bool _sessionUp = false;
    std::optional<std::pair<int, int>> _span;
    QProcess* _process = nullptr;
    QString _shots;
};

// The journeys' common steps over a running program.

// Whether the window shows the control of that accessible name.
inline bool shown(RealDesktop& desktop, const QString& name) {
    const QString where = desktop.probe(QStringLiteral("where ") + name);
    return !where.isEmpty() && where != QLatin1String("none");
}

// Clicks the control and types into it.
inline void typeInto(RealDesktop& desktop, const QString& name, const QString& text) {
    ASSERT_TRUE(desktop.click(name));
    ASSERT_TRUE(desktop.type(text));
}

// What the session's clipboard holds; empty when it holds nothing (xclip then fails).
inline QString clipboard(RealDesktop& desktop) {
    QProcess p;
    p.setProcessEnvironment(desktop.session().environment());
    p.start(QStringLiteral("xclip"),
            {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")});
    p.waitForFinished(5000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Runs the tool, waits for the window's question titled `title`, answers it with `button` and
// returns what the tool printed; `shot` names a picture of the question taken first.
inline tessaro_test::ProcessOutput answered(RealDesktop& desktop, std::vector<std::string> args,
                                            const QString& title,
                                            const QString& button = QStringLiteral("confirmButton"),
                                            const QString& shot = {}) {
    auto running = desktop.tessaroAsync(std::move(args));
    EXPECT_TRUE(desktop.waitFor(QStringLiteral("dialog"), title));
    if (!shot.isEmpty())
        desktop.shot(shot);
    EXPECT_TRUE(desktop.click(button));
    return running.get();
}

}  // namespace tessaro::e2e
