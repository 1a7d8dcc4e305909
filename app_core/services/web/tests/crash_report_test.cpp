// Crash reports: queue, scrubbing, fingerprints and the upload to a server on 127.0.0.1.
#include <QDir>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include "app_core/services/web/crash_report_service.h"
#include "app_core/services/web/tests/web_test_support.h"
#include "app_core/testing/event_wait.h"
#include "testing/task_wait/await_task.h"

using namespace tessaro;
using namespace std::chrono_literals;
using bridge_test::awaitTask;
using tessaro::fakes::LocalHttpServer;

namespace {

class CrashReportTest : public ::testing::Test, public test_support::WebFixture {
protected:
    CrashReportTest() {
        // The status is read at each request, so a test can change it between uploads.
        server.handle([this](const LocalHttpServer::Request&) {
            return LocalHttpServer::Reply{status, {}, "ok"};
        });
    }
    nlohmann::json queue() const {
        return nlohmann::json::parse(preferences->crashQueue().value_or("[]").toStdString());
    }
    // The frame text differs for each i, and that is what makes the reports distinct; a different
    // message alone would not. A second call with the same n repeats the same reports.
    void recordDistinct(CrashReportService& s, int n) {
        for (int i = 0; i < n; ++i) {
            s.record("StateError", "failure " + QString::number(i), "#0 frame" + QString::number(i),
                     "toolkit");
        }
    }
    int status = 200;
    // For tests that look at the queue or at build() and need no upload.
    CrashReportService service{preferences, "", clock, "1.2.3"};
};

TEST_F(CrashReportTest, ReportsWaitForTheOptInAndThenGoInOneRequest) {
    CrashReportService s(preferences, server.baseUrl(), clock, "1.2.3", "Debian 12");
    recordDistinct(s, 3);
    EXPECT_EQ(queue().size(), 3u);
    // With the choice not yet made, a flush sends nothing and leaves the reports queued. That
    // differs from an explicit refusal, which drops them.
    awaitTask(s.flush());
    EXPECT_TRUE(server.requests().isEmpty());

    awaitTask(preferences->setCrashReportsEnabled(true));
    awaitTask(s.flush());
    ASSERT_EQ(server.requests().size(), 1);
    const auto& r = server.requests()[0];
    EXPECT_EQ(r.path, "/client-errors");
    EXPECT_EQ(r.headers.value("content-type"), "application/json");
    // ordered_json keeps the members as they were sent, where plain json would sort them, so the
    // comparison below also checks their order. The source kept in the queue is not among the
    // uploaded members.
    const auto body = nlohmann::ordered_json::parse(r.body.toStdString());
    ASSERT_EQ(body["reports"].size(), 3u);
    std::vector<std::string> keys;
    for (const auto& [k, v] : body["reports"][0].items())
        keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"fingerprint", "error_type", "message", "stack",
                                              "platform", "os_version", "app_version"}));
    EXPECT_EQ(body["reports"][0]["os_version"], "Debian 12");
    EXPECT_EQ(body["reports"][2]["message"], "failure 2");
    EXPECT_FALSE(preferences->crashQueue());
}

TEST_F(CrashReportTest, TheQueueHoldsTwentyDistinctReportsAndDecliningDropsIt) {
    service.record("E", "same", "#0 a\n#1 b", "toolkit");
    // Type and stack match the first report, so the new message and source do not make a second
    // entry.
    service.record("E", "other text", "#0 a\n#1 b", "uncaught");
    EXPECT_EQ(queue().size(), 1u);
    // One report is already queued, so these make 21. The oldest is pushed out, which leaves
    // "failure 0" first and "failure 19" last.
    recordDistinct(service, 20);
    ASSERT_EQ(queue().size(), 20u);
    EXPECT_EQ(queue()[0]["message"], "failure 0");
    EXPECT_EQ(queue()[19]["source"], "toolkit");

    // Refusing clears the twenty waiting reports as well as keeping new ones out.
    awaitTask(preferences->setCrashReportsEnabled(false));
    recordDistinct(service, 2);
    EXPECT_FALSE(preferences->crashQueue());
}

TEST_F(CrashReportTest, TheServersAnswerDecidesWhetherTheQueueIsKept) {
    awaitTask(preferences->setCrashReportsEnabled(true));
    CrashReportService s(preferences, server.baseUrl(), clock);
    // A 503 or 404 keeps the reports for a later try. The 4xx refusals 426 and 422 drop them just
    // as the success 204 does, so they are not sent again.
    for (const auto& [code, kept] : std::vector<std::pair<int, bool>>{
             {503, true}, {404, true}, {426, false}, {422, false}, {204, false}}) {
        recordDistinct(s, 1);
        status = code;
        awaitTask(s.flush());
        EXPECT_EQ(preferences->crashQueue().has_value(), kept) << code;
        // Resets the queue, so that a report kept after one code cannot affect the result for the
        // next.
        awaitTask(preferences->setCrashQueue(""));
    }
}

TEST_F(CrashReportTest, ANewReportFlushesFiveSecondsLaterOnlyOnce) {
    awaitTask(preferences->setCrashReportsEnabled(true));
    CrashReportService s(preferences, server.baseUrl(), clock);
    recordDistinct(s, 1);
    // The second report comes at 4 s. At 8 s the first is more than five seconds old but the
    // second only four, and no request is expected yet; at 9 s the second reaches five and a
    // single upload empties the queue.
    clock->advance(4s);
    s.record("E", "second", "#0 z", "toolkit");
    clock->advance(4s);
    EXPECT_TRUE(server.requests().isEmpty());
    clock->advance(1s);
    // The upload runs on the event loop; wait for its answer.
    fakes::runEventsUntil([&] { return !preferences->crashQueue(); });
    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_FALSE(preferences->crashQueue());
}

TEST_F(CrashReportTest, FingerprintAndStackFollowTheTypeAndTheFirstFiveLines) {
    QString trace;
    for (int i = 0; i < 45; ++i)
        trace += QString("#%1 at file:///home/x/src/a.cpp:%1  \n\n").arg(i);
    const auto a = service.build("TypeError", "boom", trace, "toolkit");
    const QStringList lines = QString::fromStdString(a["stack"].get<std::string>()).split('\n');
    ASSERT_EQ(lines.size(), 40);
    EXPECT_EQ(lines[3], "#3 at <file>");
    // Every frame takes two newline-separated fields, so fields 0 to 9 are frames 0 to 4. The
    // sixth line then differs, along with message and source, and the fingerprint must not.
    QString sameStart = trace.section('\n', 0, 9) + "\n#99 elsewhere";
    EXPECT_EQ(service.build("TypeError", "other", sameStart, "uncaught")["fingerprint"],
              a["fingerprint"]);
    EXPECT_NE(service.build("RangeError", "boom", trace, "toolkit")["fingerprint"],
              a["fingerprint"]);
    EXPECT_EQ(a["fingerprint"].get<std::string>().size(), 40u);
    // An over-long type is cut to 128 characters, and an empty stack is accepted.
    EXPECT_EQ(service.build(QString(300, 'T'), QString(900, 'm'), "", "x")["error_type"]
                  .get<std::string>()
                  .size(),
              128u);
}

TEST(CrashScrubTest, NothingThatIdentifiesTheUserOrTheirDataLeaves) {
    const QString home = QDir::homePath();
    // Each pair is an input and its expected result. Some inputs guard against removing too much:
    // seven digits stay while nine are replaced, and a url keeps its host and path but loses its
    // query. The home folder is that of whoever runs the test, and /home/alice covers a path that
    // need not be theirs.
    const std::vector<std::pair<QString, QString>> cases = {
        {"mail bob.smith+x@mail.example.org now", "mail <email> now"},
        {"GET https://bank.example/login?user=bob&token=1 failed",
         "GET https://bank.example/login?<redacted> failed"},
        {"card 4111111111111111 and pin 123456789", "card <digits> and pin <digits>"},
        {"short 1234567 stays", "short 1234567 stays"},
        {"line one\r\n\tline two", "line one line two"},
        {"open " + home + "/.local/share/tessaro/db failed",
         "open ~/.local/share/tessaro/db failed"},
        {"read /home/alice/notes.txt", "read ~/notes.txt"},
        {"versionConflict(title: \"My bank login\")", "versionConflict(title: <text>)"},
        {"note 'the wifi key is hunter2' kept", "note <text> kept"},
        {"token ghp_abcdEFGH1234ijklMNOP5678 leaked", "token <secret> leaked"},
        {"seed JBSWY3DPEHPK3PXP7Q here", "seed <secret> here"},
        {"  plain failure in sync  ", "plain failure in sync"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(CrashReportService::scrub(in), out) << in.toStdString();
}

TEST(CrashTypeTest, TheRunTimeTypeIsNamed) {
    // Only the exception_ptr is passed on, so the type has to be found at run time. The expected
    // text is the readable name, not the mangled one that GCC's typeid gives.
    const auto e = std::make_exception_ptr(std::out_of_range("x"));
    EXPECT_EQ(CrashReportService::typeName(e), "std::out_of_range");
}

}  // namespace
