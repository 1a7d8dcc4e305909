// The sensitive copy: the use record before the copy, the clearing time (a day when none is
// chosen), the toast texts in both languages and "Clear now".
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "app_core/services/prefs/key_value_store.h"
#include "app_core/services/prefs/usage_stats_service.h"
#include "app_core/services/providers.h"
#include "app_core/services/settings_providers.h"
#include "design_system/controls/toast_manager.h"
#include "testing/fake_clock/fake_clock.h"
#include "testing/task_wait/await_task.h"
#include "vault_ui/utils/sensitive_copy.h"
#include "vault_ui/utils/tests/ui_test_support.h"

using namespace tessaro;
using namespace tessaro::ui;
using namespace tessaro::ui::testing;
using namespace std::chrono_literals;
using bridge_test::awaitTask;
using tessaro::fakes::FakeClock;

namespace {

// Notes, for each use it records, whether the usage statistics already knew of it.
class RecordingVaultService final : public VaultService {
public:
    using VaultService::VaultService;
    // Has to be set before the first use is recorded: calling an empty `std::function` throws.
    std::function<bool(const QString&)> usageKnows;
    QList<QPair<QString, bool>> uses;
    // Asks the statistics before the base class does its work, so `false` in the pair proves that
    // the vault service was told first.
    QCoro::Task<void> recordUse(QString id) override {
        uses.append({id, usageKnows(id)});
        co_return co_await VaultService::recordUse(id);
    }
};

// Real services on a fake clock and a memory clipboard. Clipboard service, vault and statistics
// share the one clock, so advancing it moves them together.
class SensitiveCopyTest : public ::testing::Test {
protected:
    // The clearing time has to be known before `SetUp` builds the container, so a derived fixture
    // passes it through the constructor.
    explicit SensitiveCopyTest(int clearSeconds = 30) : seconds(clearSeconds) {}

    void SetUp() override {
        // The store lies in a temporary folder of this fixture object, and each test gets a new
        // object, so the statistics start empty.
        usage = std::make_shared<UsageStatsService>(KeyValueStore::open(dir.path()), clock);
        ref = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
            clockProvider.overrideWithValue(std::shared_ptr<platform::Clock>(clock)),
            clipboardSecurityServiceProvider.overrideWith([this](state::Ref) {
                return std::make_shared<ClipboardSecurityService>(board, clock);
            }),
            vaultServiceProvider.overrideWith([this](state::Ref) {
                auto s = std::make_shared<RecordingVaultService>(clock);
                // Looks at `usage` when a use is recorded, not when the service is built.
                s->usageKnows = [this](const QString& id) { return usage->entry(id).has_value(); };
                return std::static_pointer_cast<VaultService>(s);
            }),
            usageStatsServiceProvider.overrideWithValue(usage),
            clipboardClearSecondsProvider.overrideWithValue(seconds),
        });
        VaultItem item;
        item.id = "item-1";
        item.title = "GitHub";
        ref->notifier(vaultServiceProvider)->create(item);
    }

    // Null while no toast is shown. Ask again after each step instead of keeping the pointer,
    // because a new message may come in a new body.
    ToastBody* toast(QWidget* window) { return ToastHost::of(window)->current(); }

    int seconds;
    QTemporaryDir dir;
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<MemoryClipboard> board = std::make_shared<MemoryClipboard>();
    std::shared_ptr<UsageStatsService> usage;
    // Declared last and so destroyed first, while the clock, clipboard, statistics and folder that
    // its services use still exist.
    std::unique_ptr<state::ProviderContainer> ref;
};

// Runs the same set-up with 0 seconds, which stands for no clearing time chosen.
class NoClearingTimeTest : public SensitiveCopyTest {
protected:
    NoClearingTimeTest() : SensitiveCopyTest(0) {}
};

}  // namespace

TEST_F(SensitiveCopyTest, CopiesConcealedRecordsTheUseAndOffersClearNow) {
    UiWindow w;
    awaitTask(copySensitiveWithToast(w.get(), *ref, "Password", "hunter2", QString("item-1")));

    // An assertion, not an expectation, because the lines below index the first write.
    ASSERT_EQ(board->writes.size(), 1u);
    EXPECT_EQ(board->writes[0].text, "hunter2");
    EXPECT_TRUE(board->writes[0].concealed);
    EXPECT_EQ(board->writes[0].expires, 30);
    // The vault service first (the usage statistics did not know of it yet), then the ranking.
    auto vault =
        std::static_pointer_cast<RecordingVaultService>(ref->notifier(vaultServiceProvider));
    ASSERT_EQ(vault->uses.size(), 1);
    EXPECT_EQ(vault->uses[0], qMakePair(QString("item-1"), false));
    EXPECT_TRUE(usage->entry("item-1").has_value());
    // Exactly equal, since the fake clock has not moved since the copy.
    EXPECT_EQ(vault->get("item-1")->lastUsedAt, clock->now());

    ToastBody* body = toast(w.get());
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->message(), "Copied Password · clears in 30s");
    EXPECT_TRUE(body->hasAction());
    EXPECT_EQ(body->options().actionLabel, "Clear now");
    EXPECT_EQ(body->options().durationMs, 4000);

    // Runs the action directly instead of clicking the button; `settle()` lets the clearing finish
    // before the clipboard is read.
    body->options().onAction();
    settle();
    // An unset optional would not equal an empty text, so this also fails if nothing was ever
    // written.
    EXPECT_EQ(board->value, "");
    EXPECT_EQ(toast(w.get())->message(), "Clipboard cleared");
}

TEST_F(SensitiveCopyTest, ClearNowLeavesWhatTheUserCopiedSinceAndSaysNothing) {
    UiWindow w(AppLocale::zh);
    awaitTask(copySensitiveWithToast(w.get(), *ref, "密码", "hunter2"));
    EXPECT_EQ(toast(w.get())->message(), "已复制密码 · 30 秒后自动清除");
    EXPECT_EQ(toast(w.get())->options().actionLabel, "立即清除");
    // Without an item id nothing is recorded.
    auto vault =
        std::static_pointer_cast<RecordingVaultService>(ref->notifier(vaultServiceProvider));
    EXPECT_TRUE(vault->uses.isEmpty());
    EXPECT_EQ(usage->size(), 0);

    // Set past `setText`, as another program would change the clipboard without the service
    // hearing of it.
    board->value = "copied elsewhere";
    // A copy of the options, so the handler stays valid even if running it replaces the toast.
    const ToastOptions options = toast(w.get())->options();
    options.onAction();
    settle();
    EXPECT_EQ(board->value, "copied elsewhere");
    // Still the first message: a clearing that did not happen must not be announced.
    EXPECT_EQ(toast(w.get())->message(), "已复制密码 · 30 秒后自动清除");
}

TEST_F(SensitiveCopyTest, TheClipboardIsClearedAtTheDeadlineOnlyWhileItHoldsTheSecret) {
    UiWindow w;
    awaitTask(copySensitiveWithToast(w.get(), *ref, "Password", "hunter2"));
    // One second short of the 30, the secret must still be there; the next second reaches the
    // deadline.
    clock->advance(29s);
    EXPECT_EQ(board->value, "hunter2");
    clock->advance(1s);
    settle();
    EXPECT_EQ(board->value, "");
}

TEST_F(SensitiveCopyTest, NoToastOnceTheViewHasGone) {
    UiWindow w;
    // Makes the copy wait for the event loop. Otherwise it could finish inside the call, before
    // the view is deleted.
    board->slow = true;
    auto* view = new QWidget(w.get());
    auto task = copySensitiveWithToast(view, *ref, "Password", "hunter2");
    delete view;
    awaitTask(task);
    // The copy itself goes through although its view is gone; only the toast is dropped. The toast
    // is looked up from the window, which is still there.
    EXPECT_EQ(board->value, "hunter2");
    EXPECT_EQ(toast(w.get()), nullptr);
}

TEST_F(NoClearingTimeTest, WithoutAClearingTimeTheCopyExpiresAfterADayAndTheToastHasNoAction) {
    UiWindow w;
    awaitTask(copySensitiveWithToast(w.get(), *ref, "Card number", "4111"));
    ASSERT_EQ(board->writes.size(), 1u);
    // 24 × 60 × 60 seconds. The clock steps below, 86399 and then 1, check both sides of that
    // deadline.
    EXPECT_EQ(board->writes[0].expires, 86400);
    ToastBody* body = toast(w.get());
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->message(), "Copied Card number");
    EXPECT_FALSE(body->hasAction());
    // Compared with the default of `ToastOptions`, not a number: without an action the toast gets
    // no time of its own.
    EXPECT_EQ(body->options().durationMs, ToastOptions{}.durationMs);
    clock->advance(86399s);
    EXPECT_EQ(board->value, "4111");
    clock->advance(1s);
    settle();
    EXPECT_EQ(board->value, "");
}
