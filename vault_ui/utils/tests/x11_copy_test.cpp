// The sensitive copy on a real X clipboard (run under xvfb-run), read back with xclip: the
// password-manager marker, and "Clear now" emptying it.
#include <QEventLoop>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include "app_core/services/prefs/key_value_store.h"
#include "app_core/services/prefs/usage_stats_service.h"
#include "app_core/services/settings_providers.h"
#include "app_core/testing/event_wait.h"
#include "design_system/controls/toast_manager.h"
#include "testing/task_wait/await_task.h"
#include "vault_ui/utils/sensitive_copy.h"
#include "vault_ui/utils/tests/ui_test_support.h"

using namespace tessaro;
using namespace tessaro::ui;
using namespace tessaro::ui::testing;

namespace {

// xclip's answer, while this process keeps serving its clipboard.
QByteArray xclipOut(const QString& target) {
    QProcess p;
    // An X clipboard has no store of its own: its owner hands out the text on request. Blocking
    // here would leave xclip waiting for this very process, so an event loop runs meanwhile.
    QEventLoop loop;
    QObject::connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
    // Ends the wait after 10 seconds if xclip hangs; what it has written by then is returned.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    p.start("xclip", {"-selection", "clipboard", "-out", "-target", target});
    // If xclip could not start, there is no end to wait for, and the answer is empty.
    if (p.state() != QProcess::NotRunning)
        loop.exec();
    return p.readAllStandardOutput();
}

}  // namespace

TEST(X11CopyTest, TheSecretIsMarkedForClipboardManagersAndClearNowEmptiesIt) {
    if (qgetenv("DISPLAY").isEmpty() || QStandardPaths::findExecutable("xclip").isEmpty()) {
        GTEST_SKIP() << "runs under xvfb-run with xclip (scripts/setup installs both)";
    }
    QTemporaryDir dir;
    // Only the statistics and the clearing time are replaced; the clipboard service stays the real
    // one.
    state::ProviderContainer ref{{
        usageStatsServiceProvider.overrideWithValue(std::make_shared<UsageStatsService>(
            KeyValueStore::open(dir.path()), platform::systemClock())),
        clipboardClearSecondsProvider.overrideWithValue(45),
    }};
    UiWindow w;
    bridge_test::awaitTask(copySensitiveWithToast(w.get(), ref, "Password", "x11-hunter2"));
    EXPECT_EQ(xclipOut("UTF8_STRING"), "x11-hunter2");
    // The target by which Klipper recognises a password and keeps it out of its history.
    EXPECT_EQ(xclipOut("x-kde-passwordManagerHint"), "secret");
    ToastBody* toast = ToastHost::of(w.get())->current();
    ASSERT_NE(toast, nullptr);
    EXPECT_EQ(toast->message(), "Copied Password · clears in 45s");
    toast->options().onAction();
    // The clearing takes several turns of the event loop, and the new message is the sign that it
    // is over; reading sooner could still find the secret.
    fakes::runEventsUntil(
        [&] { return ToastHost::of(w.get())->current()->message() == "Clipboard cleared"; });
    EXPECT_EQ(xclipOut("UTF8_STRING"), "");
}
