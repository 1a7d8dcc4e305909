// The feedback upload against a server on 127.0.0.1.
#include <gtest/gtest.h>

#include "app_core/services/web/feedback_service.h"
#include "app_core/services/web/tests/web_test_support.h"
#include "testing/task_wait/await_task.h"

using namespace tessaro;
using bridge_test::awaitTask;
using tessaro::fakes::LocalHttpServer;

namespace {

// The names and file names of the parts of a multipart body, in order.
QStringList partNames(const LocalHttpServer::Request& r) {
    QStringList names;
    qsizetype at = 0;
    // Adding 38, the length of the searched text, moves to the first character of the name and
    // also past this match, so the loop ends.
    while ((at = r.body.indexOf("Content-Disposition: form-data; name=\"", at)) >= 0) {
        at += 38;
        const qsizetype end = r.body.indexOf('\r', at);
        // The text runs to the end of the header line, so a file part keeps its file name:
        // images"; filename="shot.png" becomes images; filename=shot.png once the quotes are gone.
        names << QString::fromUtf8(r.body.mid(at, end - at)).remove('"');
    }
    return names;
}

class FeedbackTest : public ::testing::Test {
protected:
    FeedbackTest() {
        server.handle([this](const LocalHttpServer::Request&) { return reply; });
    }
    QString submit(std::optional<QString> version) {
        // A failed upload throws out of awaitTask, which the refusal test relies on.
        return awaitTask(service.submit(version, "cap-token", FeedbackCategory::sync, "it broke",
                                        "me@example.com",
                                        {{"shot.png", QByteArray("\x89PNG\r\n", 6)}}, "Debian 12"));
    }
    fakes::LocalHttpServer server;
    FeedbackService service{server.baseUrl()};
    LocalHttpServer::Reply reply{200, {}, R"({"id": "fb-42"})"};
};

TEST_F(FeedbackTest, SendsTheFieldsInOrderWithTheScreenshotsAndYieldsTheId) {
    EXPECT_EQ(submit(QString("1.4.2")), "fb-42");
    ASSERT_EQ(server.requests().size(), 1);
    const auto& r = server.requests()[0];
    EXPECT_EQ(r.path, "/feedback");
    EXPECT_EQ(partNames(r), (QStringList{"email", "category", "content", "app_version", "platform",
                                         "os_version", "captcha", "images; filename=shot.png"}));
    // The category travels as its name, directly after the blank line that ends the part's
    // headers.
    EXPECT_NE(r.body.indexOf("\r\n\r\nsync\r\n"), -1);
    EXPECT_NE(r.body.indexOf("Content-Type: application/octet-stream"), -1);
    // Without a version the whole part is left out, not sent empty.
    submit(std::nullopt);
    EXPECT_FALSE(partNames(server.requests()[1]).contains("app_version"));
}

TEST_F(FeedbackTest, RefusalsCarryTheServersMessageOrAFixedSentence) {
    // The server's text is used when detail is an object with a message. Otherwise 429 has its own
    // sentence and the rest share a general one, including a 200 whose body holds no id.
    const std::vector<std::pair<LocalHttpServer::Reply, QString>> cases = {
        {{429, {}, R"({"detail": {"message": "captcha expired"}})"}, "captcha expired"},
        {{429, {}, "slow down"}, "提交太频繁,请稍后再试"},
        {{500, {}, R"({"detail": "x"})"}, "提交失败,请稍后再试"},
        {{200, {}, "[]"}, "提交失败,请稍后再试"},
    };
    for (const auto& [r, message] : cases) {
        reply = r;
        try {
            submit(std::nullopt);
            // Records the failure without leaving the loop, so the remaining replies are still
            // tried.
            ADD_FAILURE() << "no failure for " << r.status;
        } catch (const FeedbackError& e) {
            EXPECT_EQ(QString::fromUtf8(e.what()), message);
        }
    }
}

}  // namespace
