// The X11 adapters against a real X server (Xvfb) with a window manager (openbox): the global
// shortcut, a shortcut another client holds, the frontmost application, the idle time and the
// concealed clipboard.
#include <gtest/gtest.h>

#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include "testing/desktop/session_processes.h"

using namespace tessaro::host::testing;

namespace {

// Checks the desktop from outside, through other X clients: xdotool plays the user's keys, pointer
// and window switching, xclip reads and fills the clipboard, and the probe program holds a
// shortcut or shows a window. up() must succeed before a DesktopProcess is made, since Qt's xcb
// platform needs a running X server to connect to. The desktop is a local of each test and the
// session a member of the fixture, so the desktop is destroyed first.
class DesktopX11 : public ::testing::Test {
protected:
    bool up() {
        return session.startX() && session.startBus() && requireProgram("xdotool", "xdotool") &&
               requireProgram("xclip", "xclip");
    }
    QString probe() { return qEnvironmentVariable("TESSARO_BIN_DIR") + "/tessaro-x11-probe"; }
    // mid(3) cuts off "ok ", leaving the JSON. A reply such as "failure x" becomes "lure x", which
    // does not parse and gives an empty object, so the checks on its values fail.
    QJsonObject replyObject(const QString& reply) {
        return QJsonDocument::fromJson(reply.mid(3).toUtf8()).object();
    }
    TestSession session;
};

TEST_F(DesktopX11, TheShortcutOpensThePanelAndATakenOneFallsBack) {
    ASSERT_TRUE(up());
    DesktopProcess desktop(session, {}, "xcb");
    ASSERT_TRUE(desktop.started);
    // The two backslashes in the raw string are JSON's escape for one: the shortcut is Super and a
    // single backslash.
    EXPECT_EQ(desktop.app(
                  R"(invoke main local.tessaro.hotkey.config setChoice {"code":"cmd-backslash"})"),
              R"(ok {"degraded":false,"registered":"Super+\\"})");
    session.run("xdotool", {"key", "super+backslash"});
    const QStringList events = desktop.eventsUntil("qa_panel shown");
    EXPECT_FALSE(events.filter("event main tessaro/hotkey hotkeyFired").isEmpty());
    EXPECT_FALSE(events.filter("event panel local.tessaro.qa_panel shown").isEmpty());
    // A second press while the panel shows hides it.
    session.run("xdotool", {"key", "super+backslash"});
    EXPECT_FALSE(desktop.eventsUntil("qa_panel hidden").filter("hidden").isEmpty());

    // Moves the desktop off Super+backslash before the probe starts, because X lets only one
    // client grab a given key combination.
    EXPECT_EQ(
        desktop.app(
            R"(invoke main local.tessaro.hotkey.config setChoice {"code":"opt-shift-space"})"),
        R"(ok {"degraded":false,"registered":"Alt+Shift+Space"})");
    QProcess* holder = session.start(probe(), {"grab"});
    ASSERT_TRUE(session.waitForOutput(holder, "ready"));
    // The same choice as at the start, but now the key is taken: the reply says degraded and names
    // the substitute, which the next key press proves to work.
    EXPECT_EQ(desktop.app(
                  R"(invoke main local.tessaro.hotkey.config setChoice {"code":"cmd-backslash"})"),
              R"(ok {"degraded":true,"registered":"Ctrl+Alt+\\"})");
    session.run("xdotool", {"key", "ctrl+alt+backslash"});
    EXPECT_FALSE(desktop.eventsUntil("hotkeyFired").filter("hotkeyFired").isEmpty());
}

TEST_F(DesktopX11, TheFrontmostApplicationWithItsIcon) {
    ASSERT_TRUE(up());
    DesktopProcess desktop(session, {}, "xcb");
    ASSERT_TRUE(desktop.started);
    QProcess* window = session.start(probe(), {"window"});
    ASSERT_TRUE(session.waitForOutput(window, "ready"));
    // The first --sync waits until the window exists, the second until it is active; without them
    // the capture could run while something else is in front.
    session.run("xdotool",
                {"search", "--sync", "--class", "TessaroProbe", "windowactivate", "--sync"});
    const QJsonObject app = replyObject(desktop.app("invoke main tessaro/foreground_app capture"));
    EXPECT_EQ(app.value("name").toString(), "TessaroProbe");
    EXPECT_EQ(app.value("identity").toString(), probe());
    // Binary values travel in JSON as an object with a "$base64" member, so the PNG is decoded
    // from there.
    const QByteArray png = QByteArray::fromBase64(
        app.value("iconPng").toObject().value("$base64").toString().toLatin1());
    QImage icon;
    ASSERT_TRUE(icon.loadFromData(png, "PNG"));
    EXPECT_EQ(icon.size(), QSize(16, 16));
    // pixel() gives 0xAARRGGBB: here opaque, with red 2f, green 6f and blue eb.
    EXPECT_EQ(icon.pixel(3, 3), 0xff2f6febu);
}

TEST_F(DesktopX11, IdleSecondsFollowRealInput) {
    ASSERT_TRUE(up());
    DesktopProcess desktop(session, {}, "xcb");
    ASSERT_TRUE(desktop.started);
    session.run("xdotool", {"mousemove", "10", "10"});
    // Sleeps 1.2 s for a limit of 1.0 s, which leaves some room for rounding.
    QThread::msleep(1200);
    const double idle =
        desktop.app("invoke main local.tessaro.system_idle idleSeconds").mid(3).toDouble();
    EXPECT_GE(idle, 1.0);
    // Goes to a different spot than before, so the pointer really moves and the idle time starts
    // again.
    session.run("xdotool", {"mousemove", "300", "200"});
    const double after =
        desktop.app("invoke panel local.tessaro.qa_idle idleSeconds").mid(3).toDouble();
    EXPECT_LT(after, idle);
}

TEST_F(DesktopX11, AConcealedCopyIsMarkedAndClearedOnlyWhileStillOurs) {
    ASSERT_TRUE(up());
    DesktopProcess desktop(session, {}, "xcb");
    ASSERT_TRUE(desktop.started);
    // Runs xclip in the session's environment, so that it reads the test's display. The extra
    // arguments choose a format; TARGETS lists the formats on offer.
    const auto clipboard = [&](QStringList extra) {
        QProcess p;
        p.setProcessEnvironment(session.environment());
        p.start("xclip", QStringList{"-o", "-selection", "clipboard"} + extra);
        p.waitForFinished(5000);
        return QString::fromUtf8(p.readAllStandardOutput());
    };
    EXPECT_EQ(
        desktop.app(
            R"(invoke main local.tessaro.secure_clipboard setConcealed {"text":"s3cret-1","expiresInSeconds":1})"),
        "ok null");
    EXPECT_TRUE(clipboard({"-t", "TARGETS"}).contains("x-kde-passwordManagerHint"));
    // KDE's clipboard manager knows this format with the value "secret" as the mark of a password.
    // These reads come straight after the copy because its text expires after one second.
    EXPECT_EQ(clipboard({"-t", "x-kde-passwordManagerHint"}), "secret");
    EXPECT_EQ(clipboard({}), "s3cret-1");
    EXPECT_TRUE(waitUntil([&] { return clipboard({}).isEmpty(); }, std::chrono::seconds(5)));

    // Another value copied meanwhile is left alone.
    EXPECT_EQ(
        desktop.app(
            R"(invoke main local.tessaro.secure_clipboard setConcealed {"text":"s3cret-2","expiresInSeconds":1})"),
        "ok null");
    QProcess copy;
    copy.setProcessEnvironment(session.environment());
    copy.start("xclip", {"-selection", "clipboard", "-i"});
    copy.write("mine");
    // xclip reads its input to the end before it takes over the clipboard, so the channel must be
    // closed. It then serves the text from a background process while the started one exits.
    copy.closeWriteChannel();
    copy.waitForFinished(5000);
    // Longer than the one-second expiry, so a clear that ignored the new owner would already have
    // happened.
    QThread::msleep(1600);
    EXPECT_EQ(clipboard({}), "mine");
}

}  // namespace
