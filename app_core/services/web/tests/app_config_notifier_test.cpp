// The app-config notifier against a server on 127.0.0.1.
#include <gtest/gtest.h>

#include "app_core/services/web/app_config_notifier.h"
#include "app_core/services/web/tests/web_test_support.h"
#include "app_core/testing/log_capture.h"
#include "testing/task_wait/await_task.h"

using namespace tessaro;
using namespace std::chrono_literals;
using bridge_test::awaitTask;
using tessaro::fakes::LocalHttpServer;

namespace {

// The release hash has padding and capitals, the size is not a whole number and the announcement
// id is a number, so one document exercises the clean-up of several members at once.
const QByteArray kGood = R"({"min_version": "2.1.0+45",
  "latest": {"version": "2.2.0", "url": "https://example.com/t.dmg", "sha256": "  )" +
                         QByteArray(64, 'A') + R"(  ", "size": 12.5},
  "announcement": {"id": 7, "text": "hello"}})";

class AppConfigTest : public ::testing::Test, public test_support::WebFixture {
protected:
    // The handler copies the reply member at each request, so a test changes the next answer by
    // assigning to it.
    AppConfigTest() {
        server.handle([this](const LocalHttpServer::Request&) { return reply; });
    }
    std::shared_ptr<AppConfigNotifier> notifier() {
        // The cached document is read when the notifier is built, so its starting state is what
        // the preferences hold at that moment.
        return std::make_shared<AppConfigNotifier>(preferences, server.baseUrl(), clock,
                                                   AppConfigNotifier::loadCached(*preferences), 2s);
    }
    LocalHttpServer::Reply reply{200, {}, kGood};
    fakes::LogCapture log;
};

TEST_F(AppConfigTest, AGoodDocumentIsTakenCachedAndReadBackAtTheNextStart) {
    auto n = notifier();
    int notified = 0;
    n->addListener([&](const AppConfig&, const AppConfig&) { ++notified; });
    EXPECT_TRUE(awaitTask(n->refresh()));
    EXPECT_EQ(notified, 1);
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].method, "GET");
    EXPECT_EQ(server.requests()[0].path, "/app/config?platform=macos");
    const AppConfig& c = n->state();
    EXPECT_EQ(c.minVersion, "2.1.0+45");
    ASSERT_TRUE(c.latest);
    // Spaces around the hash are trimmed and its capitals lowered: 64 times 'A' is stored as 64
    // times 'a'.
    EXPECT_EQ(c.latest->sha256, QString(64, 'a'));
    // A size of 12.5 is left out without costing the release.
    EXPECT_FALSE(c.latest->size);
    EXPECT_EQ(c.announcement->id, "7");
    // 2.0.9 is below the minimum of 2.1.0, while 2.1 counts as equal to it: the absent third part
    // reads as zero and the +45 does not raise the bar.
    EXPECT_TRUE(c.needsUpdate("2.0.9"));
    EXPECT_FALSE(c.needsUpdate("2.1"));
    EXPECT_EQ(preferences->appConfigFetchedAt(), clock->nowMs());

    // The cache holds every member, nulls included, and loads again.
    const auto cached = nlohmann::json::parse(preferences->appConfigJson()->toStdString());
    // The served announcement had no level, so the cache shows the default filled in.
    EXPECT_EQ(cached["announcement"]["level"], "info");
    EXPECT_EQ(AppConfigNotifier::loadCached(*preferences), c);
    awaitTask(preferences->setAppConfigJson(
        R"({"min_version": null, "latest": null, "announcement": null})"));
    EXPECT_EQ(AppConfigNotifier::loadCached(*preferences), AppConfig{});
}

TEST_F(AppConfigTest, FailedOrMalformedAnswersKeepTheLastGoodDocument) {
    auto n = notifier();
    ASSERT_TRUE(awaitTask(n->refresh()));
    const AppConfig good = n->state();
    const QString cache = *preferences->appConfigJson();
    const qint64 fetchedAt = preferences->appConfigFetchedAt();
    // Moves time on, so that a fetch time wrongly rewritten by a failed refresh would differ from
    // the saved one.
    clock->advance(2h);
    // The 304 carries a good body and must still change nothing. The 200 answers fail on their
    // content instead: an array, cut-off JSON, a number as the version, an empty body.
    const std::vector<LocalHttpServer::Reply> bad = {
        {304, {}, kGood},
        {500, {}, "oops"},
        {200, {}, "[1, 2]"},
        {200, {}, "{\"min_version\": "},
        {200, {}, R"({"min_version": 3})"},
        {200, {}, ""},
        {200, {}, {}, true},
    };
    for (const auto& r : bad) {
        reply = r;
        EXPECT_FALSE(awaitTask(n->refresh()));
        EXPECT_EQ(n->state(), good);
        EXPECT_EQ(preferences->appConfigJson(), cache);
        EXPECT_EQ(preferences->appConfigFetchedAt(), fetchedAt);
    }
    // Seven replies are refused but five lines are expected, so two of the refusals go without
    // this message.
    EXPECT_EQ(log.filter("[Tessaro] app config fetch skipped: ").size(), 5);
}

TEST_F(AppConfigTest, AnInvalidReleaseIsDroppedAndTheRestKept) {
    // The hash is well formed, so it is not what costs the release its place; the url is plain
    // http.
    reply.body = R"({"min_version": " 1.0 ", "latest": {"version": "1.2", "url": "http://x/y",
                     "sha256": ")" +
                 QByteArray(64, 'b') + R"("}, "announcement": {"id": "a", "level": "warning"}})";
    auto n = notifier();
    ASSERT_TRUE(awaitTask(n->refresh()));
    EXPECT_EQ(n->state().minVersion, "1.0");
    EXPECT_FALSE(n->state().latest);
    EXPECT_EQ(n->state().announcement->level, "warning");
}

TEST_F(AppConfigTest, RefreshesOnlyWhenTheLastSuccessIsAnHourOld) {
    auto n = notifier();
    ASSERT_TRUE(awaitTask(n->refresh()));
    // One millisecond short of 3,600,000, so no request goes out. The next millisecond makes it
    // exactly an hour, which already counts as stale.
    clock->advance(3'599'999ms);
    awaitTask(n->refreshIfStale());
    EXPECT_EQ(server.requests().size(), 1);
    clock->advance(1ms);
    awaitTask(n->refreshIfStale());
    EXPECT_EQ(server.requests().size(), 2);

    AppConfigNotifier withoutPreferences(nullptr, server.baseUrl(), clock);
    // With no preferences a refresh reports failure without contacting the server, so the count
    // stays at two.
    EXPECT_FALSE(awaitTask(withoutPreferences.refresh()));
    awaitTask(withoutPreferences.refreshIfStale());
    EXPECT_EQ(server.requests().size(), 2);
}

TEST(ApiBaseTest, TheEnvironmentChoosesTheBase) {
    qputenv("TESSARO_API_BASE", "http://127.0.0.1:9/");
    EXPECT_EQ(productApiBase(), "http://127.0.0.1:9");
    // The variable belongs to the whole process, so it is removed before the default is checked
    // and cannot reach later tests.
    qunsetenv("TESSARO_API_BASE");
    EXPECT_TRUE(productApiBase().startsWith("https://"));
}

}  // namespace
