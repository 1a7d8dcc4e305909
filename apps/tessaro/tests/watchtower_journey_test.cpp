// Password health and the generator in the real tessaro-desktop under an X server, with real
// clicks: a vault with a weak, a reused and a breached password; the watchtower page reached from
// the sidebar; the breach check switched on through its explainer against a range service on
// 127.0.0.1 that only ever sees five characters of a hash; the breached finding first and opening
// it on its item; then the generator page, whose Copy puts the password on the real clipboard and
// into the page's list. Each step leaves a picture in $TESSARO_E2E_SHOTS.
#include <gtest/gtest.h>

#include <QCryptographicHash>

#include "apps/tessaro/tests/real_desktop.h"
#include "testing/http_server/local_http_server.h"

namespace {

using tessaro::e2e::RealDesktop;
using tessaro::e2e::waitUntil;

constexpr const char* kWatchtowerPassword = "correct horse battery staple";
constexpr const char* kBreached = "Breached-Password-42-xyz";

std::string sha1Upper(const char* text) {
    return QCryptographicHash::hash(QByteArray(text), QCryptographicHash::Sha1)
        .toHex()
        .toUpper()
        .toStdString();
}

class HealthJourney : public ::testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("TESSARO_E2E_SHOTS"))
            qputenv("TESSARO_E2E_SHOTS",
                    (qEnvironmentVariable("TESSARO_BIN_DIR") + "/../watchtower_journey_shots")
                        .toUtf8());
        auto& env = desktop.session().environment();
        env.insert(QStringLiteral("LANGUAGE"), QStringLiteral("en"));
        env.insert(QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8"));
        env.insert(QStringLiteral("TESSARO_BREACH_API_BASE"),
                   QString::fromStdString(range.baseUrl()));
        ASSERT_TRUE(tessaro::host::testing::requireProgram(QStringLiteral("xclip"),
                                                           QStringLiteral("xclip")));
        ASSERT_TRUE(desktop.start());
        ASSERT_EQ(desktop.control(QStringLiteral("create ") + kWatchtowerPassword), "ok");
        ASSERT_TRUE(desktop.stop());
        ASSERT_TRUE(desktop.start());
        ASSERT_EQ(desktop.control(QStringLiteral("unlock ") + kWatchtowerPassword), "ok");
        ASSERT_TRUE(desktop.waitFor(QStringLiteral("location"), QStringLiteral("VaultHomePage")));
        create({"create", "Forum", "--username", "bob", "--password", "forum1", "--url",
                "https://forum.example.org"});
        create({"create", "Shop", "--username", "ann", "--password", "Str0ng-and-l0ng-Shared!",
                "--url", "https://shop.example.org"});
        create({"create", "Blog", "--username", "ann.blog", "--password", "Str0ng-and-l0ng-Shared!",
                "--url", "https://blog.example.org"});
        create({"create", "Breached", "--username", "eve", "--password", kBreached, "--url",
                "https://breached.example.org"});
        ASSERT_TRUE(desktop.waitFor(QStringLiteral("count all"), QStringLiteral("4")))
            << desktop.tessaro({"list"}).out;
    }

    void create(std::vector<std::string> args) {
        auto running = desktop.tessaroAsync(std::move(args));
        ASSERT_TRUE(desktop.waitFor(QStringLiteral("dialog"), QStringLiteral("Confirm new item")));
        ASSERT_TRUE(desktop.click(QStringLiteral("confirmButton")));
        const auto done = running.get();
        ASSERT_EQ(done.exit_code, 0) << done.err;
        // The next request's dialog only after this one has gone.
        ASSERT_TRUE(desktop.waitFor(QStringLiteral("dialog"), QStringLiteral("none")));
    }

    QString clipboard() {
        return desktop.session().run(
            QStringLiteral("xclip"),
            {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")});
    }

    // Knows one password, 31337 times; answers every prefix as the Pwned Passwords service does.
    testing_support::LocalHttpServer range{
        [hash = sha1Upper(kBreached)](const testing_support::LocalHttpServer::Request& rq) {
            const std::string prefix = rq.target.substr(std::string("/range/").size());
            std::string body = "00D4F6E8FA6EECAD2A3AA415EEC418D38EC:3\r\n";
            if (hash.compare(0, 5, prefix) == 0)
                body += hash.substr(5) + ":31337\r\n";
            return testing_support::LocalHttpServer::Response{200, body};
        }};
    RealDesktop desktop;
};

TEST_F(HealthJourney, TheBreachCheckFindsTheBreachedPasswordAndTheGeneratorCopies) {
    // From the sidebar to the health page: the local checks have run.
    ASSERT_TRUE(desktop.click(QStringLiteral("sidebar.watchtower")));
    ASSERT_TRUE(desktop.waitFor(QStringLiteral("location"), QStringLiteral("WatchtowerPage")));
    EXPECT_TRUE(desktop.waitFor(QStringLiteral("text watchtowerSubtitle"),
                                QStringLiteral("Last scan: just now")));
    EXPECT_TRUE(desktop.waitFor(QStringLiteral("text findingText"),
                                QStringLiteral("“Forum” has a weak password")));
    desktop.shot(QStringLiteral("01-local-checks"));
    EXPECT_TRUE(range.requests().empty()) << "the breach check is off: nothing goes out";

    // The breach check, on through its explainer.
    ASSERT_TRUE(desktop.click(QStringLiteral("breachCheckToggle")));
    ASSERT_TRUE(
        desktop.waitFor(QStringLiteral("dialog"), QStringLiteral("Check for breached passwords")));
    desktop.shot(QStringLiteral("02-explainer"));
    ASSERT_TRUE(desktop.click(QStringLiteral("confirmButton")));
    EXPECT_TRUE(desktop.waitFor(QStringLiteral("text toast"),
                                QStringLiteral("Scanned 4 items, found 1 compromised"), 30000));
    EXPECT_TRUE(desktop.waitFor(
        QStringLiteral("text findingText"),
        QStringLiteral("The password for “Breached” has appeared in known data breaches 31337 "
                       "times")));
    desktop.shot(QStringLiteral("03-breach-found"));
    // What left the program: five hex characters of each hash, nothing more.
    const std::string hash = sha1Upper(kBreached);
    const auto requests = range.requests();
    ASSERT_FALSE(requests.empty());
    for (const auto& rq : requests) {
        EXPECT_EQ(rq.target.size(), std::string("/range/").size() + 5) << rq.target;
        EXPECT_EQ(rq.raw.find(hash.substr(5)), std::string::npos);
        EXPECT_EQ(rq.raw.find(kBreached), std::string::npos);
    }

    // The breached finding opens its item among the breached ones.
    ASSERT_TRUE(desktop.click(QStringLiteral("findingAction")));
    ASSERT_TRUE(desktop.waitFor(QStringLiteral("location"), QStringLiteral("VaultHomePage")));
    EXPECT_TRUE(desktop.waitFor(QStringLiteral("count pwned"), QStringLiteral("1")));
    desktop.shot(QStringLiteral("04-breached-item"));

    // The generator: Copy puts the shown password on the clipboard and into the page's list.
    ASSERT_TRUE(desktop.click(QStringLiteral("sidebar.generator")));
    ASSERT_TRUE(
        desktop.waitFor(QStringLiteral("location"), QStringLiteral("PasswordGeneratorPage")));
    QString value;
    ASSERT_TRUE(waitUntil([&] {
        value = desktop.probe(QStringLiteral("text generatorValue"));
        return value.size() == 20;
    })) << value.toStdString();
    ASSERT_TRUE(desktop.click(QStringLiteral("generatorCopy")));
    EXPECT_TRUE(waitUntil([&] { return clipboard() == value; }))
        << "the clipboard holds \"" << clipboard().toStdString() << "\"";
    EXPECT_TRUE(desktop.waitFor(QStringLiteral("text generatorHistoryValue"), value));
    desktop.shot(QStringLiteral("05-generator-copied"));
    // A new value, copied: it comes first.
    ASSERT_TRUE(desktop.click(QStringLiteral("generatorRegenerate")));
    QString second;
    ASSERT_TRUE(waitUntil([&] {
        second = desktop.probe(QStringLiteral("text generatorValue"));
        return second.size() == 20 && second != value;
    }));
    ASSERT_TRUE(desktop.click(QStringLiteral("generatorCopy")));
    EXPECT_TRUE(waitUntil([&] { return clipboard() == second; }));
    EXPECT_TRUE(desktop.waitFor(QStringLiteral("text generatorHistoryValue"), second));
    desktop.shot(QStringLiteral("06-generator-history"));
}

}  // namespace
