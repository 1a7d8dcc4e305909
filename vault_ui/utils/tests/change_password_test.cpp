// The change-password link: when it is offered, the https origin of item URLs, and the probe
// of the well-known address against a TLS server on 127.0.0.1 (found, redirected, missing,
// silent), and the button's opening state.
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "app_core/testing/event_wait.h"
#include "app_core/testing/local_http_server.h"
#include "testing/task_wait/await_task.h"
#include "vault_ui/utils/change_password.h"
#include "vault_ui/utils/tests/ui_test_support.h"

using namespace tessaro;
using namespace tessaro::ui;
using namespace tessaro::ui::testing;
using namespace std::chrono_literals;
using bridge_test::awaitTask;
using tessaro::fakes::LocalHttpServer;
using tessaro::fakes::TestCertificates;

// One item is changed step by step, so each expectation differs from the one before by a single
// cause. The length limit lies between 11 characters, which are short, and 12, which are not.
TEST(ChangePasswordOfferTest, OnlyFlaggedOrShortLoginsWithAUrl) {
    VaultItem login;
    login.kind = ItemKind::login;
    login.urls = {"https://example.com"};
    login.password = QString(12, 'x');
    EXPECT_FALSE(shouldOfferChangePassword(login));
    login.password = QString(11, 'x');
    EXPECT_TRUE(shouldOfferChangePassword(login));
    // An empty password does not count as a short one, although its length is below the limit.
    login.password = QString();
    EXPECT_FALSE(shouldOfferChangePassword(login));
    // The flag is enough on its own, here with the password still empty.
    login.flags.reused = true;
    EXPECT_TRUE(shouldOfferChangePassword(login));
    // Without a URL there is nowhere to go, so this outweighs the flag.
    login.urls.clear();
    EXPECT_FALSE(shouldOfferChangePassword(login));
    // The copy keeps the reused flag and is given a URL again, which leaves the kind as the one
    // reason for the refusal.
    VaultItem email = login;
    email.kind = ItemKind::emailAccount;
    email.urls = {"https://mail.example.com"};
    EXPECT_FALSE(shouldOfferChangePassword(email));
}

TEST(ChangePasswordOriginTest, Table) {
    // A missing scheme or http becomes https, and path, query and fragment are dropped. Port 80 of
    // an http URL is that scheme's default and goes away, as does 443, the default of https; 8080
    // and 8443 are kept. Host names come out in lower case, and schemes other than the web's give
    // no origin.
    const struct {
        const char* in;
        const char* origin;  // null: nothing is opened
    } cases[] = {
        {"example.com:8443/account/login?x=1#f", "https://example.com:8443"},
        {"http://example.com:80/login", "https://example.com"},
        {"http://example.com:8080/", "https://example.com:8080"},
        {"https://example.com:443/a", "https://example.com"},
        {"  https://Sub.Example.com/path  ", "https://sub.example.com"},
        {"http://example.com:443", "https://example.com"},
        {"", nullptr},
        {"   ", nullptr},
        {"https://", nullptr},
        {"file:///etc/passwd", nullptr},
        {"javascript://alert(1)", nullptr},
        {"smb://server/share", nullptr},
    };
    for (const auto& c : cases) {
        const auto origin = changePasswordOrigin(QString::fromUtf8(c.in));
        if (c.origin == nullptr) {
            EXPECT_EQ(origin, std::nullopt) << c.in;
        } else {
            // ASSERT, because the next line dereferences the optional.
            ASSERT_TRUE(origin.has_value()) << c.in;
            EXPECT_EQ(origin->toString(), c.origin) << c.in;
        }
    }
}

namespace {

// Runs a real TLS server on localhost and points the probe at it through the options. The opener
// collects addresses in `opened` and starts no browser, so a test compares that list with the
// requests the server saw.
class ChangePasswordProbeTest : public ::testing::Test {
protected:
    void SetUp() override {
        certs = TestCertificates::create(dir.path(), {"localhost"});
        // A skip in SetUp also keeps the test body from running, so no test meets the null server.
        if (!certs)
            GTEST_SKIP() << "openssl is needed for the test certificates";
        server = std::make_unique<LocalHttpServer>(QList<QSslCertificate>{certs->server},
                                                   certs->serverKey);
        // This is how long a silent server is waited for; tests with a hanging reply really wait
        // it out, so it is kept short.
        options.timeout = 400ms;
        // The server's certificate is signed by this test authority, which the system does not
        // know; without it the TLS handshake would fail.
        options.extraCaCertificates = {certs->ca};
        options.openUrl = [this](const QUrl& url) { opened << url.toString(); };
    }
    // No scheme, as users type addresses, while `origin` is the https form expected from it. The
    // port is not 443 and so has to survive in both.
    QString site() const { return QStringLiteral("localhost:%1").arg(server->port()); }
    QString origin() const { return QStringLiteral("https://localhost:%1").arg(server->port()); }

    QTemporaryDir dir;
    std::optional<TestCertificates> certs;
    std::unique_ptr<LocalHttpServer> server;
    ChangePasswordOptions options;
    QStringList opened;
};

}  // namespace

TEST_F(ChangePasswordProbeTest, AnAnsweringWellKnownAddressIsOpened) {
    server->handle([](const LocalHttpServer::Request& r) {
        // Any other path gets 404, so a probe of the wrong address would end in opening the bare
        // origin.
        if (r.path == "/.well-known/change-password")
            return LocalHttpServer::Reply{200, {}, {}};
        return LocalHttpServer::Reply{404, {}, {}};
    });
    awaitTask(openChangePasswordPage(site() + "/login?next=/home", options));
    EXPECT_EQ(opened, QStringList{origin() + "/.well-known/change-password"});
    // One HEAD request is enough for the answer; the page itself is not fetched.
    ASSERT_EQ(server->requests().size(), 1);
    EXPECT_EQ(server->requests()[0].method, "HEAD");
    EXPECT_EQ(server->requests()[0].path, "/.well-known/change-password");
}

TEST_F(ChangePasswordProbeTest, RedirectsAreFollowed) {
    server->handle([](const LocalHttpServer::Request& r) {
        if (r.path == "/.well-known/change-password") {
            return LocalHttpServer::Reply{301, {{"Location", "/settings/password"}}, {}};
        }
        return LocalHttpServer::Reply{r.path == "/settings/password" ? 200 : 404, {}, {}};
    });
    // The http URL still has to reach a server that speaks TLS, so the scheme is changed before
    // the probe and the port is kept.
    awaitTask(openChangePasswordPage("http://" + site() + "/", options));
    // The well-known address is opened and not the redirect's target; the browser follows the
    // redirect itself.
    EXPECT_EQ(opened, QStringList{origin() + "/.well-known/change-password"});
    // The first request got the 301, the second the 200 at /settings/password.
    EXPECT_EQ(server->requests().size(), 2);
}

TEST_F(ChangePasswordProbeTest, AMissingOrSilentAddressOpensTheOrigin) {
    server->handle([](const LocalHttpServer::Request&) {
        return LocalHttpServer::Reply{404, {}, {}};
    });
    awaitTask(openChangePasswordPage(site(), options));
    // The new handler replaces the first. The 404 came at once, whereas this request gets no reply
    // and ends with the 400 ms timeout; both lead to the plain origin.
    server->handle([](const LocalHttpServer::Request&) {
        LocalHttpServer::Reply r;
        r.hang = true;
        return r;
    });
    awaitTask(openChangePasswordPage(site(), options));
    EXPECT_EQ(opened, QStringList({origin(), origin()}));
}

TEST_F(ChangePasswordProbeTest, AnUnusableUrlOpensNothing) {
    awaitTask(openChangePasswordPage("  ", options));
    awaitTask(openChangePasswordPage("file:///etc/passwd", options));
    EXPECT_TRUE(opened.isEmpty());
    // The URL is refused before the network is touched.
    EXPECT_TRUE(server->requests().isEmpty());
}

TEST_F(ChangePasswordProbeTest, TheButtonSaysOpeningUntilThePageWasHandedOver) {
    server->handle([](const LocalHttpServer::Request&) {
        LocalHttpServer::Reply r;
        // The missing reply holds the button in its opening state until the timeout, long enough
        // to look at it.
        r.hang = true;
        return r;
    });
    UiWindow w(AppLocale::zh);
    VaultItem item;
    item.kind = ItemKind::login;
    item.urls = {site()};
    auto* button = new ChangePasswordButton(item, options, w.get());
    button->show();
    EXPECT_EQ(button->label(), "去网站修改密码");
    click(button);
    EXPECT_TRUE(button->isOpening());
    EXPECT_EQ(button->label(), "正在打开…");
    EXPECT_FALSE(button->isInteractive());
    // The timeout makes the probe fall back to the origin. The opener runs before the button has
    // finished, so the events are settled before its label is checked again.
    fakes::runEventsUntil([&] { return !opened.isEmpty(); });
    settle();
    EXPECT_FALSE(button->isOpening());
    EXPECT_EQ(button->label(), "去网站修改密码");
    EXPECT_EQ(opened, QStringList{origin()});
}

TEST_F(ChangePasswordProbeTest, ABrowserThatCannotStartEndsOpeningAndIsReported) {
    server->handle([](const LocalHttpServer::Request&) {
        return LocalHttpServer::Reply{404, {}, {}};
    });
    // Replaces the recording opener from SetUp. The 404 makes the probe finish quickly, so the
    // failure comes from the opening alone.
    options.openUrl = [](const QUrl&) { throw std::runtime_error("no browser"); };
    UiWindow w;
    VaultItem item;
    item.kind = ItemKind::login;
    item.urls = {site()};
    auto* button = new ChangePasswordButton(item, options, w.get());
    button->show();
    QStringList failures;
    QObject::connect(button, &ChangePasswordButton::openFailed,
                     [&](const QString& message) { failures << message; });
    click(button);
    fakes::runEventsUntil([&] { return !failures.isEmpty(); });
    EXPECT_EQ(failures, QStringList{"no browser"});
    // No settling comes first, so the opening state must be over by the time the wait for the
    // signal returns.
    EXPECT_FALSE(button->isOpening());
    EXPECT_EQ(button->label(), "Change password on website");
}
