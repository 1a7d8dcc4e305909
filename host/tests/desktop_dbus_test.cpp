// The D-Bus adapters on a message bus of the test's own (standing in for the session and the
// system bus): screen lock and sleep notices, notifications shown by a real server (dunst), and
// biometric keys in a real Secret Service (gnome-keyring) behind a stand-in for fprintd.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QThread>

#include "testing/desktop/session_processes.h"

using namespace tessaro::host::testing;

namespace {

QString emitSignal(TestSession& s, const QString& bus, const QString& path, const QString& signal,
                   const QString& arg) {
    return s.run("gdbus", {"emit", bus, "--object-path", path, "--signal", signal, arg});
}

TEST(DesktopDbus, LockAndSleepNoticesReachTheMainWindow) {
    TestSession session;
    ASSERT_TRUE(session.startBus());
    ASSERT_TRUE(requireProgram("gdbus", "libglib2.0-bin"));
    DesktopProcess desktop(session);
    ASSERT_TRUE(desktop.started);
    ASSERT_EQ(desktop.control("create correct horse"), "ok");
    emitSignal(session, "--session", "/org/freedesktop/ScreenSaver",
               "org.freedesktop.ScreenSaver.ActiveChanged", "true");
    EXPECT_FALSE(
        desktop.eventsUntil("systemWillLock").filter(R"(systemWillLock "screensaver")").isEmpty());
    // The test App only records the notice: the host locks the vault itself.
    EXPECT_TRUE(waitUntil([&] { return desktop.control("state") == "locked"; }));
    EXPECT_FALSE(desktop.eventsUntil("syncLockState").filter("syncLockState").isEmpty());
    emitSignal(session, "--system", "/org/freedesktop/login1",
               "org.freedesktop.login1.Manager.PrepareForSleep", "true");
    EXPECT_FALSE(
        desktop.eventsUntil("systemWillLock").filter(R"(systemWillLock "sleep")").isEmpty());
    emitSignal(session, "--system", "/org/freedesktop/login1/session/c1",
               "org.freedesktop.login1.Session.Lock", "");
    EXPECT_FALSE(
        desktop.eventsUntil("systemWillLock").filter(R"(systemWillLock "lock")").isEmpty());
    // The end of a screen saver is no reason to lock.
    emitSignal(session, "--session", "/org/freedesktop/ScreenSaver",
               "org.freedesktop.ScreenSaver.ActiveChanged", "false");
    EXPECT_TRUE(desktop.eventsUntil("systemWillLock", 500).isEmpty());
}

TEST(DesktopDbus, NotificationsAppearAtTheirTimeUnlessCancelled) {
    TestSession session;
    ASSERT_TRUE(session.startX(false));  // dunst draws on an X display
    ASSERT_TRUE(session.startBus());
    DesktopProcess desktop(session);
    ASSERT_TRUE(desktop.started);
    EXPECT_EQ(desktop.app("invoke main local.tessaro.notifications permission"),
              R"(ok {"granted":false})");
    ASSERT_TRUE(session.startNotificationServer());
    EXPECT_EQ(desktop.app("invoke main local.tessaro.notifications permission"),
              R"(ok {"granted":true})");

    const QString soon = QDateTime::currentDateTime().addSecs(2).toString("yyyy-MM-ddTHH:mm:ss");
    EXPECT_EQ(
        desktop.app(
            QString(
                R"(invoke main local.tessaro.notifications schedule {"id":3000,"title":"Tessaro","body":"2 items need your attention","payload":"reminders","localTime":"%1"})")
                .arg(soon)),
        "ok null");
    EXPECT_EQ(
        desktop.app(
            QString(
                R"(invoke main local.tessaro.notifications schedule {"id":3001,"title":"Cancelled","body":"never","payload":"reminders","localTime":"%1"})")
                .arg(soon)),
        "ok null");
    EXPECT_EQ(desktop.app(R"(invoke main local.tessaro.notifications cancel {"ids":[3001]})"),
              "ok null");
    QString shown;
    EXPECT_TRUE(waitUntil(
        [&] {
            QProcess p;
            p.setProcessEnvironment(session.environment());
            p.start("dunstctl", {"history"});
            p.waitForFinished(3000);
            shown = QString::fromUtf8(p.readAllStandardOutput());
            p.start("dunstctl", {"count", "displayed"});
            p.waitForFinished(3000);
            shown += QString::fromUtf8(p.readAllStandardOutput());
            return shown.contains("2 items need your attention") || !shown.trimmed().endsWith("0");
        },
        std::chrono::seconds(8)));
    EXPECT_FALSE(shown.contains("Cancelled"));
    EXPECT_TRUE(
        desktop.app("invoke main local.tessaro.notifications schedule {}").startsWith("failure"));
}

class DesktopBiometric : public ::testing::Test {
protected:
    bool up() { return session.startBus() && session.startKeyring(); }
    void reader(const QStringList& args) {
        if (_reader) {
            _reader->terminate();
            _reader->waitForFinished(3000);
        }
        _reader =
            session.start(qEnvironmentVariable("TESSARO_BIN_DIR") + "/tessaro-fake-fprintd", args);
        ASSERT_TRUE(session.waitForOutput(_reader, "ready"));
    }
    TestSession session;
    QProcess* _reader = nullptr;
};

// A reader that never gives a verdict: the check gives up after its time limit (shortened here),
// says so, and leaves the reader released for the next check.
TEST_F(DesktopBiometric, ACheckWithoutAVerdictEndsAfterItsTimeLimit) {
    ASSERT_TRUE(up());
    reader({"--result", "hang"});
    session.environment().insert("TESSARO_FINGERPRINT_LIMIT_MS", "1500");
    DesktopProcess desktop(session);
    ASSERT_TRUE(desktop.started);
    const QString read =
        R"(invoke panel local.tessaro.bio_keychain read {"name":"tessaro_biom_wrapper_v1","prompt":"Unlock"})";
    EXPECT_EQ(
        desktop.app(read),
        R"(ok {"code":-2,"message":"no finger was read in time; try again","status":"error"})");
    // The stand-in refuses a second claim: a check that did not release the reader would get
    // "already claimed" here.
    EXPECT_EQ(
        desktop.app(read),
        R"(ok {"code":-2,"message":"no finger was read in time; try again","status":"error"})");
}

// Also the regression test of a heap corruption in the Secret Service client: deleting a key
// destroyed a temporary of the awaited D-Bus call twice, and the desktop died at a later
// allocation (here while accepting the last read's connection, which then had no answer).
TEST_F(DesktopBiometric, KeysBehindAFingerprintInTheSecretService) {
    ASSERT_TRUE(up());
    reader({});
    DesktopProcess desktop(session);
    ASSERT_TRUE(desktop.started);
    const QString read =
        R"(invoke panel local.tessaro.bio_keychain read {"name":"tessaro_biom_wrapper_v1","prompt":"Unlock"})";
    EXPECT_EQ(desktop.app("invoke main local.tessaro.bio_storage canAuthenticate"),
              R"(ok {"status":"available"})");
    EXPECT_EQ(desktop.app(read), R"(ok {"status":"not_found"})");
    EXPECT_EQ(
        desktop.app(
            R"(invoke main local.tessaro.bio_storage write {"name":"tessaro_biom_wrapper_v1","value":"k3y","prompt":"On"})"),
        "ok null");
    EXPECT_EQ(desktop.app(read), R"(ok {"status":"ok","value":"k3y"})");
    // Kept per vault: another vault's key is another item.
    EXPECT_EQ(
        desktop.app(
            R"(invoke panel local.tessaro.bio_keychain read {"name":"tessaro_biom_wrapper_v2","prompt":"Unlock"})"),
        R"(ok {"status":"not_found"})");
    // The item is in the keyring itself, under the host's schema.
    EXPECT_EQ(session.run("secret-tool", {"lookup", "xdg:schema", "local.tessaro.BiometricKey",
                                          "name", "tessaro_biom_wrapper_v1"}),
              "k3y");

    reader({"--result", "verify-no-match"});
    EXPECT_EQ(desktop.app(read), R"(ok {"code":-1,"status":"auth_failed"})");
    EXPECT_TRUE(
        desktop
            .app(
                R"(invoke main local.tessaro.bio_storage write {"name":"tessaro_biom_wrapper_v1","value":"x"})")
            .startsWith("failure auth_failed"));
    EXPECT_EQ(desktop.app(R"(invoke main local.tessaro.bio_storage authenticate {"reason":"r"})"),
              "ok false");

    reader({"--no-fingers"});
    EXPECT_EQ(desktop.app(read), R"(ok {"status":"invalidated"})");
    EXPECT_EQ(desktop.app("invoke main local.tessaro.bio_storage canAuthenticate"),
              R"(ok {"status":"noneEnrolled"})");
    reader({"--no-device"});
    EXPECT_EQ(desktop.app("invoke main local.tessaro.bio_storage canAuthenticate"),
              R"(ok {"status":"noHardware"})");

    // A check that waits for a finger ends when the prompt is cancelled.
    reader({"--result", "hang"});
    QLocalSocket pending;
    pending.connectToServer(session.dir() + "/app.sock");
    ASSERT_TRUE(pending.waitForConnected(3000));
    pending.write(read.toUtf8() + '\n');
    pending.flush();
    QThread::msleep(300);
    EXPECT_EQ(desktop.app("invoke panel local.tessaro.bio_keychain cancel"), "ok null");
    ASSERT_TRUE(waitUntil([&] {
        return pending.canReadLine() || (pending.waitForReadyRead(50) && pending.canReadLine());
    }));
    EXPECT_EQ(pending.readLine().trimmed(), R"(ok {"status":"canceled"})");

    reader({});
    EXPECT_EQ(
        desktop.app(
            R"(invoke main local.tessaro.bio_storage delete {"name":"tessaro_biom_wrapper_v1"})"),
        "ok null");
    EXPECT_EQ(desktop.app(read), R"(ok {"status":"not_found"})");
}

}  // namespace
