// Usage scores over the real store, with time from a fake clock.
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "app_core/services/prefs/usage_stats_service.h"
#include "testing/fake_clock/fake_clock.h"
#include "testing/task_wait/await_task.h"

using namespace tessaro;
using namespace std::chrono_literals;
using bridge_test::awaitTask;
using tessaro::fakes::FakeClock;

namespace {

// Exercises the usage table through the service itself: growth, fading and the cap of a score,
// pruning, reading of stored text, and ranking. Each test has its own temporary directory and fake
// clock, so days pass only through advance, and a second load in the same test reads what the
// first instance wrote.
constexpr qint64 kDay = 86'400'000;

class UsageStatsTest : public ::testing::Test {
protected:
    std::shared_ptr<UsageStatsService> load() {
        return awaitTask(UsageStatsService::load(KeyValueStore::open(dir.path()), clock));
    }
    QTemporaryDir dir;
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
};

TEST_F(UsageStatsTest, ScoresGrowByOneDecayByHalfEveryFourteenDaysAndStopAtSixtyFour) {
    auto stats = load();
    awaitTask(stats->recordUse("a"));
    EXPECT_DOUBLE_EQ(stats->scoreOf("a", clock->nowMs()), 1.0);
    EXPECT_EQ(stats->entry("a")->at, clock->nowMs());
    awaitTask(stats->recordUse("b"));
    awaitTask(stats->recordUse("b"));
    EXPECT_DOUBLE_EQ(stats->scoreOf("b", clock->nowMs()), 2.0);

    // Fourteen days halve the first use to 0.5 and the new use adds 1, which gives 1.5.
    clock->advance(std::chrono::milliseconds(14 * kDay));
    awaitTask(stats->recordUse("a"));
    EXPECT_DOUBLE_EQ(stats->scoreOf("a", clock->nowMs()), 1.5);

    // A hundred uses at one instant would add up to 100 without the ceiling.
    for (int i = 0; i < 100; ++i)
        awaitTask(stats->recordUse("c"));
    EXPECT_DOUBLE_EQ(stats->entry("c")->score, 64.0);
    // A use stamped in the future is not decayed.
    EXPECT_DOUBLE_EQ(stats->scoreOf("c", clock->nowMs() - kDay), 64.0);
    EXPECT_DOUBLE_EQ(stats->scoreOf("never-used", clock->nowMs()), 0.0);
}

TEST_F(UsageStatsTest, EntriesFadedBelowTheThresholdArePrunedByTheNextUse) {
    auto stats = load();
    awaitTask(stats->recordUse("sixty-one"));
    clock->advance(std::chrono::milliseconds(kDay));
    awaitTask(stats->recordUse("sixty"));
    // "sixty-one" is now 61 days old and has faded to about 0.0488, "sixty" is 60 days old at
    // about 0.0513; the threshold of 0.05 lies between them.
    clock->advance(std::chrono::milliseconds(60 * kDay));
    awaitTask(stats->recordUse("other"));
    EXPECT_FALSE(stats->entry("sixty-one"));
    EXPECT_TRUE(stats->entry("sixty"));
    // What was written is what a new instance reads.
    auto again = load();
    EXPECT_EQ(again->size(), 2);
    EXPECT_DOUBLE_EQ(again->scoreOf("sixty", clock->nowMs()),
                     stats->scoreOf("sixty", clock->nowMs()));
    EXPECT_EQ(again->storedText(), stats->storedText());
}

TEST_F(UsageStatsTest, LoadingKeepsWhatWasReadBeforeABadMemberAndSkipsMembersItCannotUse) {
    // The first text stops at b, so the good c after it is lost too. The second passes over a,
    // which is no object, and b, which lacks t, and still reaches c. The broken text yields
    // nothing, not even its complete first member, because parsing fails as a whole.
    const std::vector<std::pair<QString, std::vector<QString>>> cases = {
        {R"({"a":{"s":1,"t":5},"b":{"s":"x","t":5},"c":{"s":1,"t":5}})", {"a"}},
        {R"({"a":7,"b":{"s":1},"c":{"s":2.5,"t":9.9}})", {"c"}},
        {R"([1,2])", {}},
        {R"({"a":{"s":1,"t":5}, broken)", {}},
        {"", {}},
    };
    for (const auto& [text, ids] : cases) {
        UsageStatsService stats(KeyValueStore::open(dir.path()), clock);
        stats.readStored(text);
        EXPECT_EQ(stats.size(), int(ids.size())) << text.toStdString();
        for (const auto& id : ids)
            EXPECT_TRUE(stats.entry(id)) << text.toStdString();
    }
    UsageStatsService stats(KeyValueStore::open(dir.path()), clock);
    stats.readStored(R"({"c":{"s":2.5,"t":9.9}})");
    // The fraction of t is cut off, not rounded.
    EXPECT_EQ(stats.entry("c")->at, 9);
}

TEST_F(UsageStatsTest, RankingPutsTheHigherScoreFirstAndBreaksTiesByTheLastUse) {
    auto stats = load();
    awaitTask(stats->recordUse("often"));
    awaitTask(stats->recordUse("often"));
    awaitTask(stats->recordUse("once"));
    // "often" scores 2 and "once" 1; the other two score 0, so the later time, 200, goes before
    // 100.
    const std::vector<RankCandidate> candidates = {
        {"old-unused", 100}, {"once", 0}, {"new-unused", 200}, {"often", 0}};
    EXPECT_EQ(rankByUsage(*stats, candidates, clock->nowMs()), (std::vector<int>{3, 1, 2, 0}));
}

}  // namespace
