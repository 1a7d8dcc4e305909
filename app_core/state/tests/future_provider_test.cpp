/*
 * Exercises FutureProvider inside a ProviderContainer: first load, superseded loads, reload,
 * failure, invalidation, disposal and waiting through future(). Time moves when a test advances
 * the shared fake clock, so the delays in the Query values decide which load ends first, not the
 * speed of the machine. A test sets queryProvider, which restarts resultProvider because its
 * factory watches it, then advances the clock and reads the AsyncValue. The fixture installs the
 * clock before a load can start, since the factories reach it through a global.
 */
#include <QCoreApplication>
#include <chrono>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "testing/task_wait/await_task.h"

#include "app_core/state/state.h"
#include "testing/fake_clock/fake_clock.h"

using namespace tessaro::state;
using namespace std::chrono_literals;
using tessaro::fakes::FakeClock;

using bridge_test::awaitTask;

namespace {

// The tests share one fake clock; each load waits on it for as long as its query says.
std::shared_ptr<FakeClock> clock_;

struct Query {
    QString text;
    int delayMs = 0;
    bool fail = false;
    bool operator==(const Query&) const = default;
};

const StateProvider<Query> queryProvider{"queryProvider", Query{"first", 100}};
int loadsStarted = 0;
const FutureProvider<QString> resultProvider{
    "resultProvider", [](Ref ref) -> QCoro::Task<QString> {
        // The watch runs before the first suspension, so the dependency is known as soon as the
        // load starts. The query is copied into the coroutine, so a later set() starts another
        // load and leaves this one's text and delay alone.
        const Query q = ref.watch(queryProvider);
        ++loadsStarted;
        co_await clock_->delay(std::chrono::milliseconds(q.delayMs));
        if (q.fail)
            throw std::runtime_error("lookup failed");
        co_return "result:" + q.text;
    }};

class FutureProviderTest : public ::testing::Test {
protected:
    void SetUp() override {
        clock_ = std::make_shared<FakeClock>();
        loadsStarted = 0;
    }
    void TearDown() override {
        // One hour is far beyond the longest delay used here, 300 ms. The containers are locals of
        // the test bodies and are already gone, so loads resumed here end without one, before the
        // clock is released.
        clock_->advance(std::chrono::hours(1));  // let every load that still waits finish
        clock_.reset();
    }
};

TEST_F(FutureProviderTest, LoadsThenHoldsTheData) {
    ProviderContainer c;
    std::vector<AsyncValue<QString>::Status> heard;
    c.listen(resultProvider, nullptr,
             [&](const AsyncValue<QString>& v) { heard.push_back(v.status()); });
    // Listening has already started the load; the read just shows its state. The loading state is
    // not passed to the listener, which is why it hears a single status, data.
    EXPECT_TRUE(c.read(resultProvider).isLoading());
    clock_->advance(100ms);
    const auto v = c.read(resultProvider);
    ASSERT_TRUE(v.hasData());
    EXPECT_EQ(*v.value(), "result:first");
    EXPECT_EQ(heard, std::vector{AsyncValue<QString>::Status::data});
}

TEST_F(FutureProviderTest, ASupersededResultIsDropped) {
    ProviderContainer c;
    std::vector<QString> data;
    c.listen(resultProvider, nullptr, [&](const AsyncValue<QString>& v) {
        if (v.hasData())
            data.push_back(*v.value());
    });
    c.set(queryProvider, Query{"second", 10});  // the first load (100 ms) is still running
    clock_->advance(10ms);
    // The clock now stands at 210 ms, past the first load's end at 100 ms, so its late result had
    // its chance to overwrite the newer one.
    clock_->advance(200ms);  // the first load ends now, after the second
    EXPECT_EQ(data, std::vector<QString>{"result:second"});
    EXPECT_EQ(*c.read(resultProvider).value(), "result:second");
    EXPECT_EQ(loadsStarted, 2);
}

TEST_F(FutureProviderTest, ALoadThatEndsAfterItsReplacementStartedIsDroppedToo) {
    ProviderContainer c;
    c.listen(resultProvider, nullptr, [](const AsyncValue<QString>&) {});
    c.set(queryProvider, Query{"second", 300});
    clock_->advance(100ms);  // the first load ends while the second still runs
    EXPECT_TRUE(c.read(resultProvider).isLoading());
    // 100 + 200 = 300 ms, the moment the second load is due, as both loads started at time 0.
    clock_->advance(200ms);
    EXPECT_EQ(*c.read(resultProvider).value(), "result:second");
}

TEST_F(FutureProviderTest, AReloadKeepsThePreviousDataReadable) {
    ProviderContainer c;
    c.listen(resultProvider, nullptr, [](const AsyncValue<QString>&) {});
    clock_->advance(100ms);
    c.set(queryProvider, Query{"second", 50});
    const auto reloading = c.read(resultProvider);
    EXPECT_TRUE(reloading.isRefreshing());
    EXPECT_EQ(*reloading.value(), "result:first");
    // During a reload value() still gives the old data, while valueIfData() is empty until the new
    // load has ended.
    EXPECT_FALSE(reloading.valueIfData().has_value());
}

TEST_F(FutureProviderTest, AFailureBecomesTheErrorState) {
    ProviderContainer c;
    // Set before anything listens, so the failing query is the first one loaded.
    c.set(queryProvider, Query{"x", 5, true});
    c.listen(resultProvider, nullptr, [](const AsyncValue<QString>&) {});
    clock_->advance(5ms);
    const auto v = c.read(resultProvider);
    EXPECT_TRUE(v.hasError());
    EXPECT_EQ(v.errorText(), "lookup failed");
}

TEST_F(FutureProviderTest, InvalidateStartsANewLoad) {
    ProviderContainer c;
    c.listen(resultProvider, nullptr, [](const AsyncValue<QString>&) {});
    clock_->advance(100ms);
    c.invalidate(resultProvider);
    // The listener makes invalidate() start the second load at once, without a read.
    EXPECT_EQ(loadsStarted, 2);
    EXPECT_TRUE(c.read(resultProvider).isRefreshing());
}

TEST_F(FutureProviderTest, AnImmediateResultIsDataOnTheFirstRead) {
    // Nothing suspends in this coroutine, so it has finished by the time the first read returns
    // and no loading state is seen.
    const FutureProvider<int> answer{"answer", [](Ref) -> QCoro::Task<int> { co_return 42; }};
    ProviderContainer c;
    const auto v = c.read(answer);
    ASSERT_TRUE(v.hasData());
    EXPECT_EQ(*v.value(), 42);
}

TEST_F(FutureProviderTest, AResultArrivingAfterDisposalIsIgnored) {
    const auto dropped = resultProvider.autoDispose();
    ProviderContainer c;
    auto sub = c.listen(dropped, nullptr, [](const AsyncValue<QString>&) {});
    sub.close();
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(c.holds(dropped));
    // The late result must not bring the dropped entry back into the container.
    clock_->advance(100ms);  // the load ends with nobody to take it
    EXPECT_FALSE(c.holds(dropped));
}

TEST_F(FutureProviderTest, FutureWaitsForTheCurrentLoad) {
    ProviderContainer c;
    // Asking for the future starts the load, as nobody listens; it has to come before the clock is
    // advanced.
    auto task = c.future(resultProvider);
    clock_->advance(100ms);
    EXPECT_EQ(awaitTask(task), "result:first");

    c.set(queryProvider, Query{"bad", 1, true});
    // The container still holds the first result here, yet the future waits for the new load and
    // rethrows its exception.
    auto failing = c.future(resultProvider);
    clock_->advance(1ms);
    EXPECT_THROW(awaitTask(failing), std::runtime_error);
}

TEST_F(FutureProviderTest, AWaiterLearnsThatItsContainerWentAway) {
    auto c = std::make_unique<ProviderContainer>();
    auto task = c->future(resultProvider);
    c.reset();
    EXPECT_THROW(awaitTask(task), ProviderDisposed);
}

const Family<FutureProvider<int>, int> squareProvider{
    "squareProvider", [](Ref, int n) -> QCoro::Task<int> {
        // The argument is both delay and input: 3 gives 9 after 3 ms, and 7 gives 49 after 3 + 4 =
        // 7 ms.
        co_await clock_->delay(std::chrono::milliseconds(n));
        co_return n* n;
    }};

TEST_F(FutureProviderTest, AFutureFamilyLoadsEachArgumentOnItsOwn) {
    ProviderContainer c;
    c.listen(squareProvider(3), nullptr, [](const AsyncValue<int>&) {});
    c.listen(squareProvider(7), nullptr, [](const AsyncValue<int>&) {});
    clock_->advance(3ms);
    EXPECT_EQ(*c.read(squareProvider(3)).value(), 9);
    EXPECT_TRUE(c.read(squareProvider(7)).isLoading());
    clock_->advance(4ms);
    EXPECT_EQ(*c.read(squareProvider(7)).value(), 49);
}

}  // namespace
