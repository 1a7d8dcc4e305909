#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <nlohmann/json.hpp>

#include "app_core/services/settings_providers.h"
#include "app_core/services/web/feedback_service.h"
#include "app_core/testing/local_http_server.h"
#include "design_system/controls/toast_manager.h"
#include "design_system/controls/velto_input.h"
#include "design_system/theme/velto_environment.h"
#include "vault_ui/feedback/feedback_page.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/shell/detached.h"
#include "vault_ui/shell/navigation.h"
#include "vault_ui/shell/provider_scope.h"

namespace tessaro::ui {
namespace {

using fakes::LocalHttpServer;

// Each round runs pending events and then sends the deferred deletes explicitly, because
// processEvents called outside a running event loop does not reliably carry out deleteLater.
// Several rounds are needed when one event posts the next.
void settle(int rounds = 6) {
    for (int i = 0; i < rounds; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Counts pops, which is how a test sees that the page closed itself; go and push are ignored.
struct RecordingNavigation final : Navigation {
    int pops = 0;
    void go(const QString&) override {}
    void push(const QString&) override {}
    void pop() override { ++pops; }
    QString location() const override { return "/settings/feedback"; }
};

// Only the size of the content matters to the tests, so it is filled with one letter. The size is
// narrowed to int and must fit in one.
FeedbackImage image(const char* name, qint64 size) {
    return {QString::fromLatin1(name), QByteArray(int(size), 'x')};
}

// Members are destroyed in reverse order, so the window goes before the container it was given,
// and the container before the server its service talks to.
class FeedbackPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        VeltoMotion::setEnabled(false);
        // The handler reads the reply member on each request, so a test can still change the
        // answer after SetUp.
        server.handle([this](const LocalHttpServer::Request&) { return reply; });
        container = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
            feedbackServiceProvider.overrideWithValue(
                std::make_shared<FeedbackService>(server.baseUrl())),
            navigationProvider.overrideWithValue(std::static_pointer_cast<Navigation>(nav)),
            feedbackImagePickerProvider.overrideWithValue(
                FeedbackImagePicker([this]() -> QCoro::Task<QList<FeedbackImage>> {
                    // nextPick is read when the page opens the picker, not here, so each test sets
                    // it just before addImages(). The count shows whether the picker was opened at
                    // all.
                    ++picks;
                    co_return nextPick;
                })),
            appVersionProvider.overrideWithValue(QString("1.2.0"))});
        // The provider scope, the language and the theme environment go onto the window before the
        // page is created in it, so that they are in place when its constructor runs.
        ProviderScope::install(&window, *container);
        installAppLocalizations(&window, AppLocale::en);
        VeltoEnvironment::install(&window);
        window.resize(800, 700);
        page = new FeedbackPage(
            *container,
            [this](QWidget*) -> QCoro::Task<std::optional<QString>> {
                // The value handed back is the captcha's token; an empty optional plays a captcha
                // closed without an answer.
                ++captchas;
                co_return validate;
            },
            &window);
        page->resize(800, 700);
        window.show();
        settle();
    }
    // Waits up to 15 seconds for the task while pumping events, since the network reply arrives
    // through the event loop. On a timeout ASSERT_TRUE records the failure and leaves only this
    // helper.
    void run(QCoro::Task<void> task) {
        bool done = false;
        // The task and the flag are passed as parameters, not captured: the lambda object dies at
        // the end of this statement, while parameters are kept in the coroutine's frame across its
        // suspensions.
        runDetached([](QCoro::Task<void> t, bool* done) -> QCoro::Task<void> {
            co_await t;
            *done = true;
        }(std::move(task), &done));
        QElapsedTimer waited;
        waited.start();
        while (!done && waited.elapsed() < 15000)
            settle(1);
        ASSERT_TRUE(done);
    }
    // Gives an empty string when there is no toast host or no toast on show, so an empty result
    // means that nothing was said.
    QString toast() const {
        auto* host = ToastHost::of(const_cast<QWidget*>(&window));
        return host && host->current() ? host->current()->message() : QString();
    }
    // isHidden() reports the button's own hidden state and does not depend on whether its
    // ancestors are on screen.
    bool addButtonShown() const {
        auto* add = page->findChild<QWidget*>("feedbackAddScreenshot");
        return add && !add->isHidden();
    }

    LocalHttpServer server;
    LocalHttpServer::Reply reply{200, {}, R"({"id":"fb-1"})"};
    std::shared_ptr<RecordingNavigation> nav = std::make_shared<RecordingNavigation>();
    std::unique_ptr<state::ProviderContainer> container;
    QWidget window;
    FeedbackPage* page = nullptr;
    QList<FeedbackImage> nextPick;
    std::optional<QString> validate = QString("captcha-ok");
    int picks = 0;
    int captchas = 0;
};

TEST_F(FeedbackPageTest, ScreenshotsStopAtThreeAndSkipTheTooLarge) {
    nextPick = {image("a.png", 100), image("b.png", 100)};
    run(page->addImages());
    ASSERT_EQ(page->images().size(), 2);
    // Two images are attached, so one place is free. big.png is over the limit and takes no place,
    // c.png sits exactly on the limit and becomes the third, and d.png and e.png find no room. The
    // toast names the size, not the count.
    nextPick = {image("big.png", 6'000'000), image("c.png", kFeedbackImageLimitBytes),
                image("d.png", 10), image("e.png", 10)};
    run(page->addImages());
    settle();
    ASSERT_EQ(page->images().size(), 3);
    EXPECT_EQ(page->images()[2].fileName, "c.png");  // exactly 5 MB is accepted
    EXPECT_EQ(toast(), "Each screenshot must be under 5 MB");
    EXPECT_FALSE(addButtonShown());

    // With three attached the call is refused before the picker opens, so picks stays at 2 from
    // the two earlier calls.
    run(page->addImages());
    EXPECT_EQ(toast(), "Up to 3 screenshots");
    EXPECT_EQ(picks, 2) << "no picker when three are attached";

    page->removeImage(0);
    settle();
    EXPECT_EQ(page->images().size(), 2);
    EXPECT_TRUE(addButtonShown());
}

// Picking more than fits, when none of the images is too large, drops the surplus without a toast.
// The count message belongs to a call made when the list is already full.
TEST_F(FeedbackPageTest, FiveSmallPicksAttachTheFirstThreeQuietly) {
    nextPick = {image("1.png", 5), image("2.png", 5), image("3.png", 5), image("4.png", 5),
                image("5.png", 5)};
    run(page->addImages());
    ASSERT_EQ(page->images().size(), 3);
    EXPECT_EQ(page->images()[2].fileName, "3.png");
    EXPECT_TRUE(toast().isEmpty());
}

TEST_F(FeedbackPageTest, TheFormIsCheckedBeforeTheCaptchaAndNothingGoesOutUnsolved) {
    struct Case {
        const char* details;
        const char* email;
        const char* toast;
    };
    // Each row has one bad field, so the toast shows which check refused it. Details made only of
    // blanks count as empty.
    const Case refused[] = {
        {"   ", "a@b.c", "Please describe the issue"},
        {"It broke", "", "Please enter an email address"},
        {"It broke", "not-an-address", "Please enter an email address"},
    };
    for (const Case& c : refused) {
        page->detailsField()->setText(c.details);
        page->emailField()->setText(c.email);
        run(page->submit());
        settle();
        EXPECT_EQ(toast(), c.toast) << c.details << " / " << c.email;
    }
    EXPECT_EQ(captchas, 0);

    // A closed captcha: silence, nothing sent, the form kept.
    page->detailsField()->setText("It broke");
    // The check on the address is loose: "a@" passes it, as the single captcha below proves, while
    // the row without an @ was refused.
    page->emailField()->setText("a@");
    validate.reset();
    run(page->submit());
    EXPECT_EQ(captchas, 1);
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_EQ(page->detailsField()->text(), "It broke");
}

TEST_F(FeedbackPageTest, ASolvedCaptchaSendsTheFormAsOneMultipartRequest) {
    nextPick = {image("shot.png", 64)};
    run(page->addImages());
    page->selectCategory(FeedbackCategory::sync);
    // The blanks around the details and the address are there to be trimmed; the parsed request
    // below must hold both without them.
    page->detailsField()->setText("  Sync stops at 50%  ");
    page->emailField()->setText(" me@example.com ");
    run(page->submit());
    settle();
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(nav->pops, 1);
    EXPECT_EQ(toast(), "Received — we'll reply by email");
    EXPECT_FALSE(page->isBusy());

    // Python's own multipart parser reads the fields back.
    const auto& r = server.requests().first();
    QTemporaryDir dir;
    QFile body(dir.path() + "/body");
    ASSERT_TRUE(body.open(QIODevice::WriteOnly));
    // The multipart boundary stands only in the request's Content-Type header. Writing that header
    // and a blank line ahead of the body makes a complete MIME message, which the parser can
    // split.
    body.write("Content-Type: " + r.headers.value("content-type") + "\r\n\r\n" + r.body);
    body.close();
    QProcess python;
    // The script prints one [name, file name, value] triple per part. A part with a file name
    // gives its byte count in place of its content, so the 64-byte image becomes 64.
    python.start(
        "python3",
        {"-c",
         "import sys,json,email,email.policy\n"
         "m=email.message_from_binary_file(open(sys.argv[1],'rb'),policy=email.policy.default)\n"
         "out=[]\n"
         "for p in m.iter_parts():\n"
         "  v=p.get_payload(decode=True)\n"
         "  out.append([p.get_param('name',header='content-disposition'),p.get_filename(),"
         "v.decode('utf-8') if p.get_filename() is None else len(v)])\n"
         "print(json.dumps(out))",
         body.fileName()});
    ASSERT_TRUE(python.waitForFinished(20000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    const auto parts = nlohmann::json::parse(python.readAllStandardOutput().toStdString());
    const nlohmann::json expected = nlohmann::json::parse(R"([
        ["email", null, "me@example.com"], ["category", null, "sync"],
        ["content", null, "Sync stops at 50%"], ["app_version", null, "1.2.0"],
        ["platform", null, "macos"]])");
    // Stops here if there are fewer than eight parts, because the checks below index up to 7.
    ASSERT_GE(parts.size(), 8u);
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(parts[i], expected[i]) << i;
    // Only the name is compared, since the value depends on the machine that runs the test.
    EXPECT_EQ(parts[5][0], "os_version");
    EXPECT_EQ(parts[6], nlohmann::json::parse(R"(["captcha", null, "captcha-ok"])"));
    EXPECT_EQ(parts[7], nlohmann::json::parse(R"(["images", "shot.png", 64])"));
}

TEST_F(FeedbackPageTest, AFailedUploadKeepsTheFormAndSaysWhy) {
    // Replaces the default success reply. The toast has to end with the message nested in this
    // JSON; what stands before it is left open.
    reply = {429, {}, R"({"detail":{"message":"captcha expired"}})"};
    page->detailsField()->setText("It broke");
    page->emailField()->setText("me@example.com");
    run(page->submit());
    settle();
    EXPECT_EQ(nav->pops, 0);
    EXPECT_TRUE(toast().endsWith("captcha expired")) << toast().toStdString();
    EXPECT_EQ(page->detailsField()->text(), "It broke");
    EXPECT_FALSE(page->isBusy());
}

}  // namespace
}  // namespace tessaro::ui
