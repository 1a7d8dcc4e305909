// Feedback sent from the running program: the settings page, the form typed with real keys, the
// slider captcha dragged with the real pointer, and the upload as the product's server sees it.
// The captcha service and the product API are one server on loopback.
#include <QBuffer>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <mutex>

#include <nlohmann/json.hpp>

#include "apps/tessaro/tests/real_desktop.h"
#include "testing/http_server/local_http_server.h"

namespace tessaro::e2e {
namespace {

using testing_support::LocalHttpServer;

// Serves both the account creation in the first run and the unlock after the restart, so the two
// control lines must take the same value.
constexpr const char* kFeedbackPassword = "feedback journey password";

// Paints one flat colour, encodes it as PNG in memory and wraps the bytes as a base64 data URI.
// The sizes passed in must agree with the numbers the challenge states beside the images.
std::string pngDataUri(int w, int h, QColor color) {
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return "data:image/png;base64," + bytes.toBase64().toStdString();
}

// The parts of a multipart body as Python's e-mail parser reads them: [name, file name, value].
nlohmann::json multipartParts(const std::string& contentType, const std::string& body) {
    // Python reads the message from a path, so it goes through a file here. The folder is removed
    // when this function returns, after the process has been waited for.
    QTemporaryDir dir;
    QFile file(dir.path() + "/body");
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    // The boundary between the parts stands only in the Content-Type header, so that header and a
    // blank line are put in front of the body to make a whole message for the parser.
    file.write(QByteArray::fromStdString("Content-Type: " + contentType + "\r\n\r\n" + body));
    // Closing flushes what QFile still buffers; without it Python could read a short file.
    file.close();
    QProcess python;
    python.start(
        "python3",
        {"-c",
         "import sys,json,email,email.policy\n"
         "m=email.message_from_binary_file(open(sys.argv[1],'rb'),policy=email.policy.default)\n"
         "print(json.dumps([[p.get_param('name',header='content-disposition'),"
         "p.get_filename(),p.get_payload(decode=True).decode('utf-8','replace')]"
         " for p in m.iter_parts()]))",
         file.fileName()});
    // EXPECT and not ASSERT, because ASSERT needs a function that returns void.
    EXPECT_TRUE(python.waitForFinished(20000));
    // With exceptions off, unreadable output gives a discarded value. It is not an array, so the
    // caller's is_array() check reports it.
    return nlohmann::json::parse(python.readAllStandardOutput().toStdString(), nullptr, false);
}

// HTTP header names ignore case, so "content-type" matches "Content-Type". The first match wins;
// an absent header gives an empty string.
std::string header(const LocalHttpServer::Request& r, const std::string& name) {
    for (const auto& [key, value] : r.headers)
        if (QString::fromStdString(key).compare(QString::fromStdString(name),
                                                Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

// The account is made in a first run and used in a second one. The captcha is then opened twice,
// closed the first time and solved the second, and the server's request log is the evidence for
// both.
TEST(FeedbackJourney, SentOnlyOnceTheCaptchaIsSolved) {
    // The numbers match the images: a 320 by 160 background and a front strip 60 wide and 160
    // high. The token must come back in the check request.
    const nlohmann::json challenge = {{"token", "journey-token"},
                                      {"bg", pngDataUri(320, 160, Qt::darkBlue)},
                                      {"front", pngDataUri(60, 160, Qt::yellow)},
                                      {"width", 320},
                                      {"height", 160},
                                      {"strip_width", 60},
                                      {"slider_width", 40},
                                      {"motion", {{"origin", {30, 80}}, {"ratio", 1}, {"k", 0}}},
                                      {"expires_in", 120}};
    // Targets are compared whole, so a path with a query string would get the 404. The check
    // answers success whatever was dragged, so the 150 used below need not fit a gap in the
    // picture.
    LocalHttpServer server([&](const LocalHttpServer::Request& r) -> LocalHttpServer::Response {
        if (r.target == "/api/v1/captcha/get")
            return {200, challenge.dump()};
        if (r.target == "/api/v1/captcha/check")
            return {200, R"({"success":true,"validate":"validated-by-the-service"})"};
        if (r.target == "/feedback")
            return {200, R"({"id":"fb-7"})"};
        return {404, "{}"};
    });
    // Asks the server afresh on each call, so the polling loops below see requests as they arrive.
    const auto targets = [&] {
        std::vector<std::string> out;
        for (const auto& r : server.requests())
            out.push_back(r.target);
        return out;
    };

    RealDesktop desktop;
    auto& env = desktop.session().environment();
    // The test matches English text such as "Security check", so the language is fixed before the
    // first start.
    env.insert(QStringLiteral("LANGUAGE"), QStringLiteral("en"));
    env.insert(QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8"));
    ASSERT_TRUE(desktop.start());
    // RealDesktop points the product API at a closed port; this test has a server for it.
    env.insert(QStringLiteral("TESSARO_API_BASE"), QString::fromStdString(server.baseUrl()));
    // A running process keeps the environment it was launched with, so the two server addresses
    // need the stop and second start below.
    env.insert(QStringLiteral("TESSARO_CAPTCHA_BASE"), QString::fromStdString(server.baseUrl()));
    ASSERT_EQ(desktop.control(QStringLiteral("create ") + kFeedbackPassword), "ok");
    ASSERT_TRUE(desktop.stop());
    ASSERT_TRUE(desktop.start());
    ASSERT_TRUE(desktop.waitFor(QStringLiteral("location"), QStringLiteral("UnlockPage")));
    ASSERT_EQ(desktop.control(QStringLiteral("unlock ") + kFeedbackPassword), "ok");
    ASSERT_TRUE(desktop.waitFor(QStringLiteral("location"), QStringLiteral("VaultHomePage")));

    // Settings, then "Send feedback".
    ASSERT_TRUE(desktop.click(QStringLiteral("sidebarSettings")));
    ASSERT_TRUE(desktop.waitFor(QStringLiteral("location"), QStringLiteral("SettingsPage")));
    // The row is near the end of the page: the wheel brings it into view.
    const auto rowShown = [&] {
        // Both "none" and an error answer count as not shown, so the loop keeps scrolling.
        const QString at = desktop.probe(QStringLiteral("where settingsRow:feedback"), 2000);
        return at != QLatin1String("none") && !at.startsWith(QLatin1String("error"));
    };
    // At most 30 turns, with a short pause for the page to move. If the row never shows, the click
    // after the loop fails the test.
    for (int turn = 0; turn < 30 && !rowShown(); ++turn) {
        ASSERT_TRUE(desktop.wheel(QStringLiteral("settingsScroll"), 3));
        QThread::msleep(60);
    }
    ASSERT_TRUE(desktop.click(QStringLiteral("settingsRow:feedback")));
    ASSERT_TRUE(desktop.waitFor(QStringLiteral("location"), QStringLiteral("FeedbackPage")));
    desktop.shot(QStringLiteral("feedback-01-page"));

    ASSERT_TRUE(desktop.click(QStringLiteral("feedbackCategory-bug")));
    // Typed keys go to whatever has the focus, so each field is clicked before its text is typed.
    ASSERT_TRUE(desktop.click(QStringLiteral("feedbackDetails")));
    ASSERT_TRUE(desktop.type(QStringLiteral("Sync stops after the lid closes")));
    ASSERT_TRUE(desktop.click(QStringLiteral("feedbackEmail")));
    ASSERT_TRUE(desktop.type(QStringLiteral("ann@example.com")));

    // The captcha closed unsolved: nothing is sent.
    ASSERT_TRUE(desktop.click(QStringLiteral("feedbackSend")));
    ASSERT_TRUE(desktop.waitFor(QStringLiteral("dialog"), QStringLiteral("Security check")));
    ASSERT_TRUE(desktop.click(QStringLiteral("quorvelClose")));
    ASSERT_TRUE(desktop.waitFor(QStringLiteral("dialog"), QStringLiteral("none")));
    // There is no event to wait for when nothing should happen; the pause gives an unwanted upload
    // time to reach the server.
    QThread::msleep(500);
    for (const std::string& t : targets())
        EXPECT_NE(t, "/feedback");

    // Solved with the pointer: the handle dragged to the right.
    ASSERT_TRUE(desktop.click(QStringLiteral("feedbackSend")));
    ASSERT_TRUE(desktop.waitFor(QStringLiteral("dialog"), QStringLiteral("Security check")));
    // The closed captcha already fetched one challenge, so only a second fetch shows that the new
    // dialog has asked for its own.
    ASSERT_TRUE(waitUntil([&] {
        const auto t = targets();
        return std::count(t.begin(), t.end(), "/api/v1/captcha/get") >= 2;
    }));
    QThread::msleep(300);
    desktop.shot(QStringLiteral("feedback-02-captcha"));
    ASSERT_TRUE(desktop.drag(QStringLiteral("quorvelHandle"), 150));
    // The upload follows the drag through the check request, so it is polled for with a limit of
    // 20 seconds.
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto t = targets();
            return std::find(t.begin(), t.end(), "/feedback") != t.end();
        },
        std::chrono::seconds(20)));
    ASSERT_TRUE(desktop.waitFor(QStringLiteral("location"), QStringLiteral("SettingsPage")));
    desktop.shot(QStringLiteral("feedback-03-sent"));

    // The check came first, with the answer sealed; then the form with its validate string.
    const auto requests = server.requests();
    // Both searches run over the one copy in requests; that makes the iterators comparable and
    // lets their distance from begin() give the order of arrival.
    const auto check = std::find_if(requests.begin(), requests.end(), [](const auto& r) {
        return r.target == "/api/v1/captcha/check";
    });
    const auto upload = std::find_if(requests.begin(), requests.end(),
                                     [](const auto& r) { return r.target == "/feedback"; });
    ASSERT_NE(check, requests.end());
    ASSERT_LT(check - requests.begin(), upload - requests.begin());
    // raw holds the whole request. The body starts after the first blank line, and the 4 skips its
    // "\r\n\r\n".
    const std::string checkBody = check->raw.substr(check->raw.find("\r\n\r\n") + 4);
    const auto sealed = nlohmann::json::parse(checkBody, nullptr, false);
    ASSERT_TRUE(sealed.is_object()) << checkBody;
    EXPECT_EQ(sealed["token"], "journey-token");
    // A plain text search, so the word may appear neither as a key nor inside a value at any
    // depth.
    EXPECT_EQ(checkBody.find("distance"), std::string::npos) << "the answer went out in clear";

    const std::string body = upload->raw.substr(upload->raw.find("\r\n\r\n") + 4);
    const nlohmann::json parts = multipartParts(header(*upload, "Content-Type"), body);
    ASSERT_TRUE(parts.is_array()) << body;
    std::map<std::string, std::string> fields;
    // Each part is [name, file name, value], so index 0 becomes the key and index 2 the value. A
    // field that was not sent reads as an empty string below and fails its comparison.
    for (const auto& p : parts)
        fields[p[0].get<std::string>()] = p[2].get<std::string>();
    EXPECT_EQ(fields["category"], "bug");
    EXPECT_EQ(fields["content"], "Sync stops after the lid closes");
    EXPECT_EQ(fields["email"], "ann@example.com");
    EXPECT_EQ(fields["captcha"], "validated-by-the-service");
    // The version changes from build to build, so only its presence is checked.
    EXPECT_FALSE(fields["app_version"].empty());
}

}  // namespace
}  // namespace tessaro::e2e
