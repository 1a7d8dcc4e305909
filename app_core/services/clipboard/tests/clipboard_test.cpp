// Clipboard security: the timing rules over a recording adapter, and the system adapter against
// a real X clipboard (Xvfb, started by the test main) with xclip as the other program.
#include <QEventLoop>
#include <QProcess>
#include <QTimer>

#include <gtest/gtest.h>

#include "app_core/services/clipboard/clipboard_security_service.h"
#include "app_core/testing/event_wait.h"
#include "testing/fake_clock/fake_clock.h"
#include "testing/fake_host/fake_host.h"
#include "testing/task_wait/await_task.h"

using namespace tessaro;
using namespace std::chrono_literals;
using bridge_test::awaitTask;
using tessaro::fakes::FakeClock;
using tessaro::fakes::FakeHost;

namespace {

// A clipboard in memory that another "program" can write to.
class MemoryClipboard final : public ClipboardAdapter {
public:
    // Completes without suspending and records each write with its flags, so the tests can check
    // what the service asked for as well as the final value.
    QCoro::Task<void> setText(QString text, bool concealed, std::optional<int> expires) override {
        value = text;
        writes.push_back({text, concealed, expires});
        co_return;
    }
    QCoro::Task<std::optional<QString>> getText() override {
        ++reads;
        co_return std::optional<QString>(value);  // a copy: co_return moves
    }
    struct Write {
        QString text;
        bool concealed;
        std::optional<int> expires;
    };
    std::optional<QString> value;
    std::vector<Write> writes;
    int reads = 0;
};

// The provider is overridden so that the container builds the real service over the memory
// clipboard and the fake clock. Both are declared before the container because the service takes
// them when it is created.
class ClipboardRulesTest : public ::testing::Test {
protected:
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<MemoryClipboard> board = std::make_shared<MemoryClipboard>();
    state::ProviderContainer c{{clipboardSecurityServiceProvider.overrideWith(
        [this](state::Ref) { return std::make_shared<ClipboardSecurityService>(board, clock); })}};
    std::shared_ptr<ClipboardSecurityService> service =
        c.notifier(clipboardSecurityServiceProvider);
};

TEST_F(ClipboardRulesTest, ASecretIsClearedAtTheDeadlineWhenTheClipboardStillHoldsIt) {
    awaitTask(service->copySensitive("s3cret", 30));
    ASSERT_EQ(board->writes.size(), 1u);
    EXPECT_TRUE(board->writes[0].concealed);
    EXPECT_EQ(board->writes[0].expires, 30);
    EXPECT_TRUE(c.read(hasSensitiveClipboardProvider));
    // One second before the deadline the secret must still be there; the next second brings the
    // total to 30 and fires the timer.
    clock->advance(29s);
    EXPECT_EQ(board->value, "s3cret");
    clock->advance(1s);
    // The timer callback discards its task, so nothing waits for the clearing. The event loop runs
    // once before the result is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(board->value, "");
    // The clearing write is an ordinary one, as an empty text needs no concealment.
    EXPECT_FALSE(board->writes.back().concealed);
    EXPECT_FALSE(c.read(hasSensitiveClipboardProvider));
}

TEST_F(ClipboardRulesTest, WhatTheUserCopiedMeanwhileIsLeftAloneButOwnershipEnds) {
    awaitTask(service->copySensitive("s3cret", 30));
    // Set directly and not through setText(), as another program would, so the service learns of
    // it only by reading.
    board->value = "copied elsewhere";
    EXPECT_FALSE(awaitTask(service->clearIfStillOwned()));
    EXPECT_EQ(board->value, "copied elsewhere");
    EXPECT_FALSE(service->owns());
    // The first call ended the ownership, so the second must return before it reads the clipboard;
    // the unchanged count shows that.
    const int reads = board->reads;
    EXPECT_FALSE(awaitTask(service->clearIfStillOwned()));
    EXPECT_EQ(board->reads, reads);
}

TEST_F(ClipboardRulesTest, ASecondCopyRestartsTheOneTimerWithoutTellingObservers) {
    int notifications = 0;
    service->addListener([&](bool, bool) { ++notifications; });
    awaitTask(service->copySensitive("A", 30));
    clock->advance(10s);
    awaitTask(service->copySensitive("B", 30));
    // The state was already true when the second copy was made, and setting the same value again
    // notifies nobody.
    EXPECT_EQ(notifications, 1);
    EXPECT_EQ(clock->activeTimerCount(), 1);
    // A was copied at 0 s and B at 10 s. The clock now stands at 35 s, past A's deadline of 30 but
    // before B's at 40, so B must still be there. Five more seconds clear it.
    clock->advance(25s);
    EXPECT_EQ(board->value, "B");
    clock->advance(5s);
    QCoreApplication::processEvents();
    EXPECT_EQ(board->value, "");
    EXPECT_EQ(notifications, 2);
}

TEST_F(ClipboardRulesTest, AnEmptyTextIsOwnedUntilTheTimer) {
    awaitTask(service->copySensitive("", 5));
    EXPECT_TRUE(service->owns());
    // The owned value is an optional, so an empty string counts as owned. It equals the empty
    // clipboard, and the call reports true.
    EXPECT_TRUE(awaitTask(service->clearIfStillOwned()));
}

// ---- the real X clipboard ----

struct Run {
    // Stays at -1 for a program that did not end normally, so it cannot be mistaken for a real
    // exit code.
    int exitCode = -1;
    QByteArray out;
};

// Runs a program while this process keeps serving its own clipboard (the event loop runs).
Run runServing(const QString& program, const QStringList& args, const QByteArray& input = {}) {
    QProcess p;
    QEventLoop loop;
    QObject::connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
    // Ends the loop after ten seconds if the program hangs, so that a test fails and does not
    // block the run.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    p.start(program, args);
    p.write(input);
    p.closeWriteChannel();
    // A program that could not be started is already in this state and sends no finished signal,
    // so entering the loop would only wait for the time limit.
    if (p.state() != QProcess::NotRunning)
        loop.exec();
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput()};
}
// Without a target xclip asks for plain text; with one it asks for that format, or for the list of
// formats when the target is TARGETS.
QByteArray xclipOut(const QString& target = {}) {
    QStringList args{"-selection", "clipboard", "-out"};
    if (!target.isEmpty())
        args << "-target" << target;
    return runServing("/usr/bin/xclip", args).out;
}
void xclipIn(const QByteArray& text) {
    // xclip stays in the background to serve the selection. Its output is redirected so that it
    // does not keep the pipes of this process open, which would delay the finished signal.
    ASSERT_EQ(runServing("/bin/sh",
                         {"-c", "/usr/bin/xclip -selection clipboard -in >/dev/null 2>&1"}, text)
                  .exitCode,
              0);
}

class XClipboardTest : public ::testing::Test {
protected:
    // These tests need a real X display and xclip; where either is absent they are skipped and do
    // not fail.
    void SetUp() override {
        if (qgetenv("TESSARO_TEST_XDISPLAY").isEmpty() || access("/usr/bin/xclip", X_OK) != 0) {
            GTEST_SKIP() << "Xvfb and xclip are installed by scripts/setup";
        }
    }
    std::shared_ptr<FakeHost> host = std::make_shared<FakeHost>();
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    ClipboardSecurityService service{std::make_shared<SystemClipboardAdapter>(host), clock};
};

TEST_F(XClipboardTest, WithoutTheHostTheCopyIsPlainTextMarkedForClipboardManagers) {
    // The fake host has no answer registered here, so the channel counts as missing and the
    // adapter takes the system clipboard.
    awaitTask(service.copySensitive("hunter2-x11", 30));
    EXPECT_EQ(xclipOut(), "hunter2-x11");
    // TARGETS lists the formats on offer. The marker must be one of them, next to the text, for a
    // clipboard manager to notice it.
    EXPECT_NE(xclipOut("TARGETS").indexOf("x-kde-passwordManagerHint"), -1);
    EXPECT_EQ(xclipOut("x-kde-passwordManagerHint"), "secret");
    EXPECT_TRUE(awaitTask(service.clearIfStillOwned()));
    EXPECT_EQ(xclipOut(), "");
}

TEST_F(XClipboardTest, AnotherProgramsCopyIsNotCleared) {
    awaitTask(service.copySensitive("hunter2-x11", 30));
    // xclip takes over the selection, so the service finds a foreign value when its timer fires.
    xclipIn("the user's own text");
    clock->advance(30s);
    // Reading the clipboard may need the event loop, so events are processed until the ownership
    // has ended.
    fakes::runEventsUntil([&] { return !service.owns(); });
    EXPECT_FALSE(service.owns());
    EXPECT_EQ(xclipOut(), "the user's own text");
}

TEST_F(XClipboardTest, TheHostsConcealedCopyIsUsedWhenItAnswers) {
    host->answer("local.tessaro.secure_clipboard", "setConcealed", QVariant());
    // The fake host only records the call and writes nothing. If "before" is still there
    // afterwards, the adapter did not touch the system clipboard itself.
    xclipIn("before");
    awaitTask(service.copySensitive("via-host", 12));
    const auto calls = host->callsTo("local.tessaro.secure_clipboard", "setConcealed");
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].args.toMap().value("text"), "via-host");
    EXPECT_EQ(calls[0].args.toMap().value("expiresInSeconds"), 12);
    EXPECT_EQ(xclipOut(), "before");

    // The host exists this time but reports an error. The copy still has to succeed, now through
    // the system clipboard.
    host->fail("local.tessaro.secure_clipboard", "setConcealed", "busy", "pasteboard busy");
    awaitTask(service.copySensitive("fallback", 12));
    EXPECT_EQ(xclipOut(), "fallback");
}

TEST_F(XClipboardTest, AnImageGoesToTheHost) {
    host->answer("local.tessaro.secure_clipboard", "setImagePng", QVariant());
    awaitTask(copyPngToClipboard(host, QByteArray("\x89PNG", 4)));
    EXPECT_EQ(host->callsTo("local.tessaro.secure_clipboard", "setImagePng")[0].args.toMap().value(
                  "bytes"),
              QByteArray("\x89PNG", 4));
    // With the answer removed the method counts as missing. Unlike a text copy, an image has no
    // other way, so the exception reaches the caller.
    host->forget("local.tessaro.secure_clipboard", "setImagePng");
    EXPECT_THROW(awaitTask(copyPngToClipboard(host, "x")), platform::HostChannelMissing);
}

}  // namespace
