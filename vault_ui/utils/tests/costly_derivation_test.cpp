// The question before a key derivation costlier than this program's own, and the derivation
// run once agreed, under a progress dialog whose Cancel ends it.

#include "vault_ui/utils/costly_derivation.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>

#include "app_core/services/core_services.h"
#include "design_system/controls/velto_button.h"
#include "design_system/controls/velto_label.h"
#include "testing/task_wait/await_task.h"
#include "vault_ui/utils/tests/ui_test_support.h"

namespace {

using namespace tessaro;
using namespace tessaro::ui;
using namespace tessaro::ui::testing;
using bridge_test::awaitTask;

// The error as text: 5400 seconds are an hour and a half, 2147483648 bytes are 2 GB counted as 2
// times 2^30, and 0a1b is the ticket later passed to allow and cancel.
const char* const kAsking =
    "FfiError.costlyDerivation(seconds: 5400, memory: 2147483648, ticket: 0a1b)";
const char* const kCancelled =
    "FfiError.invalidInput(field0: derivation cancelled: the key derivation was stopped)";

// Derives nothing: it notes the tickets it is given and reports a fixed elapsed time. A test's own
// call can watch `cancelled` to learn that it should stop.
class FakeDerivations final : public KeyDerivationService {
public:
    QStringList allowed;
    QStringList cancelled;
    quint64 elapsed = 0;

    QCoro::Task<void> allow(QString ticket) override {
        allowed << ticket;
        co_return;
    }
    QCoro::Task<quint64> elapsedMs(QString) override { co_return elapsed; }
    QCoro::Task<void> cancel(QString ticket) override {
        cancelled << ticket;
        co_return;
    }
};

// Waits (up to five seconds) for `done`.
bool eventually(const std::function<bool()>& done) {
    // 250 waits of 20 ms make the five seconds. QTest::qWait runs the event loop, without which
    // the coroutines and dialogs would not move on.
    for (int i = 0; i < 250 && !done(); ++i)
        QTest::qWait(20);
    // Asked once more, so a condition met during the last wait still counts.
    return done();
}

// A missing label gives an empty string, so the comparison fails with a message and no null
// pointer is followed.
QString labelText(const UiWindow& w, const char* name) {
    auto* label = w.find<VeltoLabel>(name);
    return label ? label->text() : QString();
}

TEST(CostlyDerivationText, TheErrorIsReadFromItsTextAndToldInBothLanguages) {
    EXPECT_EQ(costlyDerivationOf(std::make_exception_ptr(std::runtime_error(kAsking))),
              (CostlyDerivation{5400, quint64{2} << 30, "0a1b"}));
    // Another kind of error is not a costly derivation, and neither is an empty pointer.
    EXPECT_EQ(costlyDerivationOf(
                  std::make_exception_ptr(std::runtime_error("FfiError.corrupted(field0: x)"))),
              std::nullopt);
    EXPECT_EQ(costlyDerivationOf(nullptr), std::nullopt);

    const AppLocalizationsEn en;
    const AppLocalizationsZh zh;
    // 20 stays in seconds; 200 seconds are 3.3 minutes and become 3; 3600 are still told as 60
    // minutes; 5400 are 1.5 hours and are rounded up to 2.
    EXPECT_EQ(derivationTimeText(en, 20), "about 20 seconds");
    EXPECT_EQ(derivationTimeText(zh, 200), "约 3 分钟");
    EXPECT_EQ(derivationTimeText(en, 3600), "about 60 minutes");
    EXPECT_EQ(derivationTimeText(en, 5400), "about 2 hours");
    EXPECT_EQ(derivationMemoryText(quint64{2} << 30), "2 GB");
    EXPECT_EQ(derivationMemoryText(quint64{300} << 20), "300 MB");
    const CostlyDerivation d{5400, quint64{4} << 30, "t"};
    EXPECT_EQ(costlyDerivationQuestion(en, d),
              "Opening this takes about 2 hours and 4 GB of memory on this computer, far more "
              "than Tessaro itself ever asks for. A file made to stall a computer looks just like "
              "this.\n\nContinue only if you trust where it came from; you can cancel while it "
              "runs.");
    EXPECT_EQ(costlyDerivationQuestion(zh, d),
              "在这台电脑上打开它需要约 2 小时和 4 GB 内存,远超 Tessaro "
              "自己所用的。故意拖垮电脑的文件看起来也是这样。\n\n"
              "只有确定来源可信时才继续;运行中可以随时取消。");
}

TEST(CostlyDerivation, DeclinedItIsNotAllowedAndNothingRunsAgain) {
    UiWindow w;
    auto derivations = std::make_shared<FakeDerivations>();
    int calls = 0;
    int asked = 0;
    auto task = withDerivationConsent(
        w.get(), derivations,
        [&]() -> QCoro::Task<void> {
            ++calls;
            // The co_return after the throw makes this lambda a coroutine, so the exception is
            // kept in the task and comes out when it is awaited.
            throw std::runtime_error(kAsking);
            co_return;
        },
        [&] { ++asked; });
    settle();
    // The optional callback ran once for the one question.
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(labelText(w, "confirmTitle"), "An unusually slow unlock");
    click(w.find<VeltoButton>("cancelButton"));
    EXPECT_FALSE(awaitTask(task));
    // The one call is the attempt that raised the question; declining starts no second one and
    // grants no ticket.
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(derivations->allowed.isEmpty());
}

TEST(CostlyDerivation, AgreedItRunsWithTheTimeLeftShownAndCancelEndsIt) {
    UiWindow w;
    auto derivations = std::make_shared<FakeDerivations>();
    // 600,000 ms are 10 of the 90 minutes, which leaves the 80 expected in the dialog.
    derivations->elapsed = 600'000;  // ten minutes of an hour and a half
    int calls = 0;
    auto task = withDerivationConsent(w.get(), derivations, [&]() -> QCoro::Task<void> {
        // The first run raises the question. The second plays a long derivation: it looks every 10
        // ms whether a cancel was recorded and then fails as a stopped derivation does.
        if (++calls == 1)
            throw std::runtime_error(kAsking);
        while (derivations->cancelled.isEmpty())
            co_await QCoro::sleepFor(std::chrono::milliseconds(10));
        throw std::runtime_error(kCancelled);
    });
    settle();
    click(w.find<VeltoButton>("confirmButton"));
    ASSERT_TRUE(eventually([&] { return w.find<VeltoOverlay>("derivationProgress") != nullptr; }));
    // The ticket read from the error text was allowed, which is what lets the second run go ahead.
    EXPECT_EQ(derivations->allowed, QStringList{"0a1b"});
    EXPECT_TRUE(eventually([&] {
        return labelText(w, "derivationProgressText") ==
               "about 80 minutes left. Keep this window open.";
    })) << labelText(w, "derivationProgressText").toStdString();

    click(w.find<VeltoButton>("derivationCancel"));
    // The failure that follows the user's own cancel is turned into false and is not thrown to the
    // caller.
    EXPECT_FALSE(awaitTask(task));
    EXPECT_EQ(derivations->cancelled, QStringList{"0a1b"});
    EXPECT_EQ(calls, 2);
    settle();
    EXPECT_EQ(w.topOverlay(), nullptr);
}

TEST(CostlyDerivation, AgreedTheCallRunsAgainAndOtherFailuresReachTheCaller) {
    UiWindow w(AppLocale::zh);
    auto derivations = std::make_shared<FakeDerivations>();
    int calls = 0;
    auto task = withDerivationConsent(w.get(), derivations, [&]() -> QCoro::Task<void> {
        // The lambda refers to `calls` by reference, which holds because the task is awaited
        // before the test ends.
        if (++calls == 1)
            throw std::runtime_error(kAsking);
        co_await QCoro::sleepFor(std::chrono::milliseconds(50));
    });
    settle();
    EXPECT_EQ(labelText(w, "confirmTitle"), "解锁异常耗时");
    click(w.find<VeltoButton>("confirmButton"));
    EXPECT_TRUE(awaitTask(task));
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(derivations->cancelled.isEmpty());
    settle();
    // The progress dialog has to close by itself when the call succeeds.
    EXPECT_EQ(w.topOverlay(), nullptr);

    // This error is not about cost, so no question is asked; the same exception reaches the
    // caller.
    EXPECT_THROW(awaitTask(withDerivationConsent(w.get(), derivations,
                                                 []() -> QCoro::Task<void> {
                                                     throw std::runtime_error(
                                                         "FfiError.corrupted(field0: x)");
                                                     co_return;
                                                 })),
                 std::runtime_error);
}

}  // namespace
