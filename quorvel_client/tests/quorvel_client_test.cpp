/*
 * Runs the captcha client against a local HTTP server that gives scripted replies and records what
 * it was sent, then checks both the recorded requests and the decoded results or exceptions. The
 * encrypted answer is opened by a Python script, so the client's encryption is not checked against
 * itself. Result parsing, geometry and text lookup are tested directly, without a server. In the
 * server tests a reply handler is installed before the request it has to answer.
 */
#include <gtest/gtest.h>

#include <QProcess>
#include <cmath>
#include <limits>

#include "app_core/testing/local_http_server.h"
#include "quorvel_client/quorvel_client.h"
#include "quorvel_client/quorvel_strings.h"
#include "testing/task_wait/await_task.h"

namespace tessaro {
namespace {

using bridge_test::awaitTask;
using fakes::LocalHttpServer;
using Json = nlohmann::json;

// Both the client's configuration and the Python script take this value, since the key is the
// SHA-256 of the token followed by the suffix; the two sides must agree on it.
constexpr const char* kSuffix = "test-key-suffix-1";

QByteArray dataUri(const QByteArray& bytes) {
    return "data:image/webp;base64," + bytes.toBase64();
}

// Built anew on each call, so a test may erase members freely. The values mix whole numbers and
// fractions on purpose of the checks: 119.9 seconds, for one, has to arrive as 119.
Json challengeJson() {
    // In nlohmann's brace syntax a list of pairs that each start with a string becomes an object,
    // while {12, 80.5} stays an array.
    return {{"token", "tok-123"},
            {"bg", dataUri("background-bytes").toStdString()},
            {"front", dataUri("piece-bytes").toStdString()},
            {"width", 320},
            {"height", 160},
            {"strip_width", 64.5},
            {"slider_width", 40},
            {"motion", {{"origin", {12, 80.5}}, {"ratio", 1.25}, {"k", 0.5}}},
            {"expires_in", 119.9}};
}

// GoogleTest builds a new fixture for each test, so the server's recorded requests belong to the
// running test alone.
class QuorvelClientTest : public ::testing::Test {
protected:
    // The client can be neither copied nor moved, so it has to be returned as a temporary;
    // returning a named local would not compile.
    QuorvelClient clientFor(QString base) {
        return QuorvelClient({std::move(base), QStringLiteral("7f0c9b4e6a2d5f81c7e03b96"),
                              QString::fromLatin1(kSuffix)});
    }
    LocalHttpServer server;
};

// Decrypts a check's `data` with Python's own AES-GCM, not ours.
QByteArray decryptWithPython(const QString& token, const QString& data) {
    // Needs python3 with the cryptography package. The first 12 bytes are the nonce and the rest
    // is cipher text plus tag, which AESGCM.decrypt takes as one piece. The token serves twice, in
    // the key and as additional authenticated data, so a different token makes decryption fail.
    QProcess python;
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import sys,base64,hashlib\n"
                                 "from cryptography.hazmat.primitives.ciphers.aead import AESGCM\n"
                                 "token,suffix,data=sys.argv[1:4]\n"
                                 "raw=base64.b64decode(data)\n"
                                 "key=hashlib.sha256((token+suffix).encode()).digest()\n"
                                 "sys.stdout.buffer.write(AESGCM(key).decrypt(raw[:12],raw[12:],"
                                 "token.encode()))\n"),
                  token, QString::fromLatin1(kSuffix), data});
    python.waitForFinished(20000);
    // A failed tag check raises an exception in the script, which shows up here as a non-zero exit
    // code with the traceback as the message.
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    return python.readAllStandardOutput();
}

TEST_F(QuorvelClientTest, AChallengeRequestGoesToOnePathWithItsMembersInOrder) {
    server.handle([](const LocalHttpServer::Request&) {
        return LocalHttpServer::Reply{200, {}, QByteArray::fromStdString(challengeJson().dump())};
    });
    // The extra slashes must not reach the request path, which is expected to begin with a single
    // one.
    QuorvelClient client = clientFor(server.baseUrl() + QStringLiteral("///"));
    const QuorvelChallenge c = awaitTask(client.fetchChallenge(1.0));
    // Stops the test here if the count is wrong, because first() on an empty list is not allowed.
    ASSERT_EQ(server.requests().size(), 1);
    const auto& request = server.requests().first();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/api/v1/captcha/get");
    EXPECT_EQ(request.headers.value("content-type"), "application/json");
    // Compared as text rather than as parsed JSON, so the order of the members and the
    // whole-number form of dpr are checked too.
    EXPECT_EQ(request.body, R"({"captcha_id":"7f0c9b4e6a2d5f81c7e03b96","dpr":1,"fmt":"webp"})");

    EXPECT_EQ(c.token, "tok-123");
    EXPECT_EQ(c.background, "background-bytes");
    EXPECT_EQ(c.piece, "piece-bytes");
    EXPECT_EQ(c.stripWidth, 64.5);
    EXPECT_EQ(c.originY, 80.5);
    // 119.9 is cut down, not rounded to 120.
    EXPECT_EQ(c.expiresIn, 119);
    EXPECT_DOUBLE_EQ(c.stripAngle(10), 0.5 * 1.25 * 10);

    // A sharp screen, and no view at all, both ask for the double-size pictures.
    for (std::optional<double> dpr : {std::optional<double>(1.5), std::optional<double>()}) {
        // Without this, first() would still return the request of an earlier round.
        server.clearRequests();
        awaitTask(client.fetchChallenge(dpr));
        EXPECT_TRUE(server.requests().first().body.contains(R"("dpr":2)"));
    }
}

TEST_F(QuorvelClientTest, AMalformedChallengeIsAPlainErrorNotARefusal) {
    for (const char* missing : {"token", "bg", "motion", "expires_in"}) {
        Json reply = challengeJson();
        reply.erase(missing);
        // The handler stays in the server after this round of the loop, so it holds its own copy
        // of the reply.
        server.handle([reply](const LocalHttpServer::Request&) {
            return LocalHttpServer::Reply{200, {}, QByteArray::fromStdString(reply.dump())};
        });
        QuorvelClient client = clientFor(server.baseUrl());
        // QuorvelException derives from std::runtime_error, so its handler has to come first;
        // otherwise a refusal would be caught as the plain error this test expects.
        try {
            awaitTask(client.fetchChallenge(1.0));
            ADD_FAILURE() << "no error without " << missing;
        } catch (const QuorvelException&) {
            ADD_FAILURE() << "a refusal without " << missing;
        } catch (const std::runtime_error&) {
        }
    }
}

TEST_F(QuorvelClientTest, RefusalsAndFailuresBecomeTheirKinds) {
    // An empty retryAfter means that the header is not sent at all; wait is the number of seconds
    // the exception should then report.
    struct Case {
        int status;
        QByteArray body;
        QByteArray retryAfter;
        const char* kind;
        const char* detail;
        int wait;
    };
    // The detail text picks the kind only for 429: "cooldown" and "quota_exceeded" name
    // themselves, anything else is "rate_limited". A body that is empty, not JSON or has a detail
    // that is not a string gives "HTTP" and the status instead. A Retry-After that is absent or
    // not a number, like "abc", counts as 0.
    const Case cases[] = {
        {429, R"({"detail":"cooldown"})", "7", "cooldown", "cooldown", 7},
        {429, R"({"detail":"cooldown"})", {}, "cooldown", "cooldown", 0},
        {429, R"({"detail":"quota_exceeded"})", "0", "quota_exceeded", "quota_exceeded", 0},
        {429, R"({"detail":"slow down"})", "abc", "rate_limited", "slow down", 0},
        {429, {}, "3", "rate_limited", "HTTP 429", 3},
        {502, "<html>Bad gateway</html>", {}, "server", "HTTP 502", 0},
        {404, R"({"detail":"no such captcha"})", {}, "http", "no such captcha", 0},
        {400, R"({"detail":{"message":"x"}})", {}, "http", "HTTP 400", 0},
    };
    for (const Case& c : cases) {
        server.handle([c](const LocalHttpServer::Request&) {
            LocalHttpServer::Reply reply{c.status, {}, c.body};
            if (!c.retryAfter.isEmpty())
                reply.headers.insert("Retry-After", c.retryAfter);
            return reply;
        });
        QuorvelClient client = clientFor(server.baseUrl());
        try {
            awaitTask(client.fetchChallenge(1.0));
            ADD_FAILURE() << "status " << c.status << " passed";
        } catch (const QuorvelException& e) {
            EXPECT_EQ(e.kind(), c.kind) << c.status << " " << c.body.toStdString();
            EXPECT_EQ(e.detail(), c.detail) << c.status;
            // The status is optional, and an empty one never equals a number, so this also checks
            // that it is present.
            EXPECT_EQ(e.status(), c.status);
            EXPECT_EQ(e.retryAfter(), c.wait) << c.status << " " << c.retryAfter.toStdString();
            // The number fills %1 first and the two strings then take %2 and %3, giving for the
            // first case "QuorvelException(429/cooldown): cooldown".
            EXPECT_EQ(std::string(e.what()),
                      QStringLiteral("QuorvelException(%1/%2): %3")
                          .arg(c.status)
                          .arg(QLatin1String(c.kind), QLatin1String(c.detail))
                          .toStdString());
        }
    }
}

TEST_F(QuorvelClientTest, NoAnswerIsANetworkFailure) {
    // Nothing listens there; and a server that never answers runs into the time-out.
    QuorvelClient closed = clientFor(QStringLiteral("http://127.0.0.1:9"));
    server.handle([](const LocalHttpServer::Request&) {
        LocalHttpServer::Reply reply;
        reply.hang = true;
        return reply;
    });
    // Built directly because clientFor() keeps the default time-out of 20 seconds, which this test
    // would have to sit through.
    QuorvelClient silent({server.baseUrl(), QStringLiteral("id"), QString::fromLatin1(kSuffix)},
                         std::chrono::milliseconds(300));
    // Pointers, since an initializer list would need copies of the clients.
    for (QuorvelClient* client : {&closed, &silent}) {
        try {
            awaitTask(client->fetchChallenge(1.0));
            ADD_FAILURE() << "answered";
        } catch (const QuorvelException& e) {
            EXPECT_EQ(e.kind(), "network");
            // No HTTP reply arrived, so there is no status to report; this sets the case apart
            // from a refusal.
            EXPECT_FALSE(e.status().has_value());
            EXPECT_EQ(e.retryAfter(), 0);
            EXPECT_FALSE(e.detail().isEmpty());
        }
    }
}

TEST_F(QuorvelClientTest, TheAnswerDecryptsToTheExactJsonWithAnIndependentImplementation) {
    server.handle([](const LocalHttpServer::Request&) {
        return LocalHttpServer::Reply{200, {}, R"({"success":true,"validate":"v-1"})"};
    });
    QuorvelClient client = clientFor(server.baseUrl());
    QuorvelEnv env;
    env.window = QSizeF(1280, 760);
    env.devicePixelRatio = 2;
    env.lang = QStringLiteral("en-US");
    env.timeZone = QStringLiteral("UTC");
    // The piece's width 64.54 becomes 64.5 and its height is not used; the offered width of 0 ends
    // the vector.
    env.geo = quorvelGeo(QSizeF(320, 160), QSizeF(64.54, 160), 320, 0);
    // Offsets are rounded to one decimal, so 10.04 becomes 10.0, -1.26 becomes -1.3 and 123.456
    // becomes 123.5. The distance keeps two decimals and becomes 123.46.
    const QList<QuorvelSample> trail = {{0, 0, 0}, {16, 10.04, -1.26}, {40, 123.456, 0}};
    const QuorvelCheckResult r = awaitTask(client.check("tok-9", 123.456, trail, 812, env));
    EXPECT_TRUE(r.success);
    EXPECT_EQ(r.validate, "v-1");

    const auto& request = server.requests().first();
    EXPECT_EQ(request.path, "/api/v1/captcha/check");
    const Json body = Json::parse(request.body.toStdString());
    // Token and data are the only members, so nothing of the answer travels outside the encrypted
    // text.
    ASSERT_EQ(body.size(), 2u);
    // Checked on the raw body, because the parsed Json sorts its keys and no longer shows their
    // order.
    EXPECT_TRUE(request.body.startsWith(R"({"token":"tok-9","data":")"));
    const QString data = QString::fromStdString(body["data"].get<std::string>());
    // An exact text match, number forms included: times and sizes are integers, while dpr is
    // written 2.0. The screen is the window times the pixel ratio, 1280 × 2 by 760 × 2, and the
    // viewport stays in logical pixels.
    EXPECT_EQ(decryptWithPython("tok-9", data),
              R"({"distance":123.46,"trail":[[0,0.0,0.0],[16,10.0,-1.3],[40,123.5,0.0]],)"
              R"("duration":812,"pointer":"touch","env":{"webdriver":false,"untrusted":0,)"
              R"("touch":true,"screen":[2560,1520],"viewport":[1280,760],"dpr":2.0,)"
              R"("lang":"en-US","tz":"UTC","platform":"macOS","hidden":false,"end":"qt",)"
              R"("sdk":"0.6.4","geo":[320.0,320.0,160.0,64.5,0.0]}})");

    // A whole distance keeps its decimal point; every answer has a nonce of its own.
    const QByteArray answer =
        QByteArray::fromStdString(QuorvelClient::answerJson(120, {}, 1, env).dump());
    EXPECT_TRUE(answer.startsWith(R"({"distance":120.0,)"));
    // The same token gives the same key both times, so only a fresh nonce can make the two texts
    // differ. AES-GCM depends on this: a nonce used twice under one key breaks its protection.
    const QString once = client.encryptPayload("tok-9", answer);
    const QString twice = client.encryptPayload("tok-9", answer);
    EXPECT_NE(once, twice);
    EXPECT_EQ(decryptWithPython("tok-9", once), answer);
    EXPECT_EQ(decryptWithPython("tok-9", twice), answer);
}

TEST(QuorvelCheckResultTest, OnlyATrueSuccessWithAValidateCounts) {
    struct Case {
        const char* reply;
        bool success;
        const char* code;
        int retryAfter;
    };
    // The string "true" is not accepted for the boolean, and a true success without a validate
    // string counts as failed. Missing members fall back to empty or 0 instead of throwing, and
    // 3.7 seconds are cut to 3.
    const Case cases[] = {
        {R"({"success":true,"validate":"v"})", true, "", 0},
        {R"({"success":true})", false, "", 0},
        {R"({"success":"true","validate":"v"})", false, "", 0},
        {R"({"success":false,"code":"mismatch"})", false, "mismatch", 0},
        {R"({"success":false,"retry_after":3.7})", false, "", 3},
    };
    for (const Case& c : cases) {
        const QuorvelCheckResult r = QuorvelCheckResult::fromJson(Json::parse(c.reply));
        EXPECT_EQ(r.success, c.success) << c.reply;
        EXPECT_EQ(r.code, c.code) << c.reply;
        EXPECT_EQ(r.retryAfter, c.retryAfter) << c.reply;
    }
}

TEST(QuorvelGeoTest, RoundsAndZeroesWhatIsNotThere) {
    const double inf = std::numeric_limits<double>::infinity();
    // One input for each way to reach 0: no panel size zeroes two entries, an undefined piece
    // width and an infinite offered width one each. Only 300.04 survives, rounded to 300.0.
    const auto geo = quorvelGeo(std::nullopt, QSizeF(std::nan(""), 10), 300.04, inf);
    EXPECT_EQ(geo, (std::array<double, 5>{300.0, 0, 0, 0, 0}));
}

TEST(QuorvelStringsTest, ResolvesTagsAsTheTableSays) {
    struct Case {
        const char* lang;
        const char* system;
        const char* locale;
    };
    // The last two cases name a language outright, so the system tag, though it points elsewhere,
    // must have no effect.
    const Case cases[] = {
        {"auto", "zh_Hant_HK", "zh-TW"},  {"auto", "zh_CN", "zh-CN"}, {"auto", "zh", "zh-CN"},
        {"auto", "zh-MO", "zh-TW"},       {"auto", "en-GB", "en"},    {"auto", "fr-FR", "en"},
        {"zh-CN", "zh_Hant_TW", "zh-CN"}, {"en", "zh-CN", "en"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QuorvelStrings::resolve(c.lang, c.system).locale(), c.locale)
            << c.lang << " " << c.system;
    const QuorvelStrings zh = QuorvelStrings::resolve("zh-CN", "en");
    EXPECT_EQ(zh["busy"], QString::fromUtf8("操作太频繁,{n} 秒后自动重试"));
    EXPECT_EQ(zh["no-such-key"], "no-such-key");
    EXPECT_EQ(QuorvelStrings::resolve("auto", "zh-TW")["title"],
              QString::fromUtf8("請完成安全驗證"));
}

}  // namespace
}  // namespace tessaro
