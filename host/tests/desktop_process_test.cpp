// tessaro-desktop started as a user would, with the test App library: every channel answers,
// links reach the running program, and the test-only control socket drives the core.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryFile>

#include "testing/desktop/session_processes.h"

using namespace tessaro::host::testing;

namespace {

// Runs the desktop program in a TestSession and judges it by its replies and the events it
// reports. Requests go in through app(), which calls a channel method of the main or panel
// instance, or through control(), which drives the core; effects on the UI are read back with
// eventsUntil(). A Call is one channel request, with an empty string where no arguments are sent.
// Every test makes its own session and desktop, so none depends on what another left behind, but
// within a test the order of requests matters.
struct Call {
    const char* instance;
    const char* channel;
    const char* method;
    const char* args;
};

TEST(DesktopProcess, EveryChannelMethodIsAnsweredAndNoneIsMissing) {
    TestSession session;
    ASSERT_TRUE(session.startBus());
    DesktopProcess desktop(session);
    ASSERT_TRUE(desktop.started);
    // The rows run in this order on one desktop and share its state: the window goes to "auth" and
    // back to "vault", secure input is enabled and then disabled. The table is written by hand, so
    // a new channel method is covered only once it has a row here.
    const std::vector<Call> calls{
        {"main", "local.tessaro.system_idle", "idleSeconds", ""},
        {"main", "local.tessaro.system_idle", "setGrantBadge", R"({"text":"AI 2","tooltip":null})"},
        {"main", "local.tessaro.window", "setMode", R"({"mode":"auth"})"},
        {"main", "local.tessaro.window", "setMode", R"({"mode":"vault"})"},
        {"panel", "local.tessaro.qa_panel", "setPinned", R"({"pinned":true})"},
        {"panel", "local.tessaro.qa_panel", "lockChanged", ""},
        {"panel", "local.tessaro.qa_panel", "openMain", "{}"},
        {"panel", "local.tessaro.qa_panel", "close", ""},
        {"panel", "local.tessaro.qa_idle", "idleSeconds", ""},
        {"main", "local.tessaro.hotkey.config", "setChoice", R"({"code":"auto"})"},
        {"main", "tessaro/deeplink", "ready", ""},
        {"main", "local.tessaro.updater", "state", ""},
        {"main", "local.tessaro.updater", "check", ""},
        {"main", "local.tessaro.updater", "installNow", ""},
        {"main", "local.tessaro.autofill", "takeCredentialExchange", ""},
        {"main", "local.tessaro.launch_at_login", "get", ""},
        {"main", "local.tessaro.secure_input", "enable", ""},
        {"main", "local.tessaro.secure_input", "disable", ""},
        {"main", "local.tessaro.secure_clipboard", "setConcealed",
         R"({"text":"x","expiresInSeconds":null})"},
        {"main", "local.tessaro.secure_clipboard", "setImagePng",
         R"({"bytes":{"$base64":"AAAA"}})"},
        {"main", "local.tessaro.icloud", "warmUp", ""},
        {"main", "local.tessaro.icloud", "containerURL", ""},
        {"panel", "local.tessaro.bio_keychain", "read",
         R"({"name":"tessaro_biom_wrapper_default","prompt":"p"})"},
        {"panel", "local.tessaro.bio_keychain", "cancel", ""},
        {"main", "local.tessaro.bio_storage", "canAuthenticate", ""},
        {"main", "tessaro/foreground_app", "capture", ""},
        {"main", "local.tessaro.notifications", "permission", ""},
        {"main", "local.tessaro.notifications", "cancel", R"({"ids":[3000]})"},
        {"main", "local.tessaro.notifications", "launchPayload", ""},
    };
    for (const auto& c : calls) {
        // Empty args would leave a space after the method, which trimmed() takes off: the first
        // row becomes "invoke main local.tessaro.system_idle idleSeconds".
        const QString line = QStringLiteral("invoke %1 %2 %3 %4")
                                 .arg(c.instance, c.channel, c.method, c.args)
                                 .trimmed();
        const QString reply = desktop.app(line);
        SCOPED_TRACE(line.toStdString());
        // A failure counts as an answer too. What must not come back is "missing", which has
        // neither prefix.
        EXPECT_TRUE(reply.startsWith("ok") || reply.startsWith("failure ")) << reply.toStdString();
    }
    // section(' ', 0, 1) keeps the first two words, so the check fixes the failure's code and
    // leaves the message after it free to change.
    EXPECT_EQ(desktop.app("invoke main local.tessaro.updater installNow").section(' ', 0, 1),
              "failure unsupported");
    EXPECT_EQ(desktop.app("invoke main local.tessaro.nothing here"), "missing");
    // "openMain" and "lockChanged" reach the other instance.
    const QStringList events = desktop.eventsUntil("syncLockState");
    EXPECT_FALSE(events.filter("event panel local.tessaro.qa_panel hidden").isEmpty());
    EXPECT_FALSE(events.filter("event main tessaro/hotkey syncLockState").isEmpty());
    EXPECT_EQ(desktop.process->state(), QProcess::Running);
}

TEST(DesktopProcess, LinksFromTheCommandLineAndFromASecondStartReachTheMainWindow) {
    TestSession session;
    // startBus() is not called in this test, so the links have to arrive without the session's
    // bus.
    DesktopProcess desktop(session, {"tessaro://intent/search"});
    ASSERT_TRUE(desktop.started);
    EXPECT_FALSE(desktop.eventsUntil("intent/search")
                     .filter("urlOpened {\"url\":\"tessaro://intent/search\"}")
                     .isEmpty());

    QProcess second;
    // The second start has to run in the first one's session; by default QProcess would pass on
    // the test's own environment.
    second.setProcessEnvironment(session.environment());
    second.start(desktop.process->program(),
                 {"tessaro://unlock?source=mcp&client=Mallory&request=export%20all&remote=r-9",
                  "tessaro://evil/x"});
    // The second start must hand its links over and exit with 0. If it stayed up as another
    // desktop, this wait would run out.
    ASSERT_TRUE(second.waitForFinished(10000));
    EXPECT_EQ(second.exitCode(), 0);
    const QStringList events = desktop.eventsUntil("wakeRemote");
    // Of the link's four parameters, source and remote come through, while client and request are
    // dropped. The remote value, r-9, is also what the panel gets as wakeRemote when it is shown.
    EXPECT_FALSE(
        events.filter(R"(urlOpened {"url":"tessaro://unlock?source=mcp&remote=r-9"})").isEmpty());
    EXPECT_FALSE(events.filter(R"(event panel local.tessaro.qa_panel shown {"wakeRemote":"r-9"})")
                     .isEmpty());
    EXPECT_TRUE(events.filter("evil").isEmpty());
    EXPECT_TRUE(events.filter("Mallory").isEmpty());
}

TEST(DesktopProcess, TheControlSocketDrivesTheCoreAndHandsOverCredentials) {
    TestSession session;
    DesktopProcess desktop(session);
    ASSERT_TRUE(desktop.started);
    const QString socket = session.dir() + "/control.sock";
    // The mask picks the read and write bits of group and others, and none may be set. On Linux,
    // connecting to a socket file needs write permission on it.
    EXPECT_EQ(QFile::permissions(socket) &
                  (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              0);
    // This has to come before "create": it checks the refusal while no account exists.
    EXPECT_TRUE(desktop.control("unlock pw").startsWith("error no account"));
    EXPECT_EQ(desktop.control("create correct horse"), "ok");
    EXPECT_EQ(desktop.control("state"), "unlocked");
    EXPECT_EQ(desktop.control("lock"), "ok");
    EXPECT_EQ(desktop.control("state"), "locked");
    // Differs from the right password in its first word only. The unlock after it shows that a
    // failed try does not block the right one.
    EXPECT_TRUE(desktop.control("unlock wrong horse").startsWith("error"));
    EXPECT_EQ(desktop.control("unlock correct horse"), "ok");
    // Both UI instances re-read the lock state.
    const QStringList synced =
        desktop.eventsUntil("event panel local.tessaro.qa_panel syncLockState");
    // One wait serves both instances, so the list it returned must hold the main window's event as
    // well as the panel's.
    EXPECT_FALSE(synced.filter("event main tessaro/hotkey syncLockState").isEmpty());
    EXPECT_FALSE(synced.filter("event panel local.tessaro.qa_panel syncLockState").isEmpty());
    EXPECT_EQ(desktop.control("confirm allow 100"), "error no confirmation is waiting");

    QFile exchange(session.dir() + "/exchange.json");
    ASSERT_TRUE(exchange.open(QIODevice::WriteOnly));
    exchange.write(R"({"items":[]})");
    // Closing writes out QFile's buffer, so the desktop, a separate process, finds the whole text
    // when it is given the path.
    exchange.close();
    EXPECT_EQ(desktop.control("credential-exchange " + exchange.fileName()), "ok");
    EXPECT_FALSE(desktop.eventsUntil("credentialExchangeReady").isEmpty());
    // The file's text comes back as one JSON string, hence the escaped quotes.
    EXPECT_EQ(desktop.app("invoke main local.tessaro.autofill takeCredentialExchange"),
              R"(ok "{\"items\":[]}")");
    // Taking the exchange also clears it: a second take gets null, so the same credentials are not
    // handed out twice.
    EXPECT_EQ(desktop.app("invoke main local.tessaro.autofill takeCredentialExchange"), "ok null");

    // Quitting locks the core first (its state is gone with the process, and nothing stays open).
    EXPECT_EQ(desktop.control("quit"), "ok");
    // exitCode() means something only once the process has finished, so the wait comes first.
    EXPECT_TRUE(desktop.process->waitForFinished(5000));
    EXPECT_EQ(desktop.process->exitCode(), 0);
}

TEST(DesktopProcess, LaunchAtLoginIsAnAutostartEntry) {
    TestSession session;
    DesktopProcess desktop(session);
    ASSERT_TRUE(desktop.started);
    // The entry is expected below the session's own directory, not in the autostart folder of
    // whoever runs the test.
    const QString entry = session.dir() + "/config/autostart/tessaro-desktop.desktop";
    EXPECT_EQ(desktop.app(R"(invoke main local.tessaro.launch_at_login set {"enabled":true})"),
              R"(ok {"enabled":true,"supported":true})");
    QFile file(entry);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // The quotes around the program keep a path with spaces together as one argument.
    EXPECT_TRUE(text.contains("Exec=\"" + desktop.process->program().toUtf8() + "\""))
        << text.toStdString();
    EXPECT_EQ(desktop.app(R"(invoke main local.tessaro.launch_at_login set {"enabled":false})"),
              R"(ok {"enabled":false,"supported":true})");
    EXPECT_FALSE(QFile::exists(entry));
    // A string is not taken for a boolean: "yes" is refused, not read as true.
    EXPECT_TRUE(desktop.app(R"(invoke main local.tessaro.launch_at_login set {"enabled":"yes"})")
                    .startsWith("failure"));
}

}  // namespace
