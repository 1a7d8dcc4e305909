// Dropbox: the sign-in with its redirect listener, the code handed over by
// the app's link, cancelling, and sync through a stand-in of the Dropbox API
// (fake_http.py) with token renewal and its failures.

#include <gtest/gtest.h>

#include <future>

#include "testing/sync/sync_test_support.h"
#include "testing/sync/test_servers.h"
#include "vault_core/sync_stores/dropbox_store.h"
#include "vault_core/sync_stores/http_client.h"

namespace core::sync::testing {
namespace {

using Kind = CoreError::Kind;

// Finds the first "key=" as plain text and decodes no escapes, so the key must not also end an
// earlier parameter's name. From "?state=ab&x=1" the key state gives "ab". A missing key gives an
// empty string.
std::string queryValue(const std::string& url, const std::string& key) {
    const size_t at = url.find(key + "=");
    if (at == std::string::npos)
        return {};
    const size_t start = at + key.size() + 1;
    // For the last parameter find returns npos; the length is then far too large and substr cuts
    // it at the end of the string.
    return url.substr(start, url.find('&', start) - start);
}

// Each test gets its own directory and a fake server working on it. options() points the API,
// content and sign-in addresses at that server, redirect() plays the browser, and control()
// switches the server into a failure state for the calls that follow.
class DropboxSync : public ::testing::Test {
protected:
    DropboxSync() : fake({"dropbox", root.path().string()}) {}

    SyncServiceOptions options() {
        SyncServiceOptions o = Device::testOptions();
        o.backends.dropbox.apiBase = fake.base();
        o.backends.dropbox.contentBase = fake.base();
        o.backends.dropbox.authorizeUrl = fake.base() + "/oauth2/authorize";
        o.backends.dropbox.appKey = "test-app";
        // No fixed port, so the tests ask redirectUri() for the listener's address.
        o.backends.dropbox.redirectPort = 0;
        return o;
    }

    // What the browser does after the user allowed access.
    long redirect(const std::string& redirectUri, const std::string& query) {
        HttpClient browser({});
        return browser.send({"GET", redirectUri + "?" + query, {}, {}}).status;
    }

    void control(const std::string& what) {
        HttpClient c({});
        c.send({"POST", fake.base() + "/_control/" + what, {}, {}});
    }

    // Must stay declared before fake: members are built in this order and the server is started
    // with this path. It also means the server is destroyed before its directory.
    testkit::TempDir root;
    FakeServer fake;
};

TEST_F(DropboxSync, TheBrowserSignInEndsTheWaitWithTokens) {
    Device a(options());
    const std::string url = a.sync->dropbox().start();
    EXPECT_EQ(url.rfind(fake.base() + "/oauth2/authorize?client_id=test-app", 0), 0u) << url;
    EXPECT_NE(url.find("code_challenge_method=S256"), std::string::npos);
    EXPECT_NE(url.find("token_access_type=offline"), std::string::npos);
    const std::string state = queryValue(url, "state");
    // An ASSERT, as the redirects below make no sense without a proper state.
    ASSERT_EQ(state.size(), 32u);
    // wait() blocks until the sign-in ends, so it runs on its own thread while this one sends the
    // redirects.
    auto waited = std::async(std::launch::async, [&] { return a.sync->dropbox().wait(); });
    const std::string redirectUri = a.sync->dropbox().redirectUri();
    // Another page's redirect is refused and the wait goes on.
    EXPECT_EQ(redirect(redirectUri, "code=good-code&state=not-the-state"), 400);
    // A timeout here means the wait is still pending after the refused redirect; had it ended, the
    // future would be ready.
    EXPECT_EQ(waited.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    EXPECT_EQ(redirect(redirectUri, "code=good-code&state=" + state), 200);
    const auto tokens = waited.get();
    EXPECT_EQ(tokens.accessToken, "access-1");
    EXPECT_EQ(tokens.refreshToken, std::optional<std::string>("refresh-1"));
}

TEST_F(DropboxSync, ACodeFromTheAppsLinkNeedsTheStateThatWasHandedOut) {
    Device a(options());
    const std::string state = queryValue(a.sync->dropbox().start(), "state");
    // The refusal must leave the sign-in alive, since the right state is accepted further down
    // without a new start().
    EXPECT_EQ(errorOf([&] { a.sync->dropbox().submitCode("good-code", "forged"); }).kind(),
              Kind::invalidInput);
    auto waited = std::async(std::launch::async, [&] { return a.sync->dropbox().wait(); });
    const auto tokens = a.sync->dropbox().submitCode("good-code", state);
    EXPECT_EQ(tokens.accessToken, "access-1");
    // The waiting sign-in ends with the same tokens.
    EXPECT_EQ(waited.get().accessToken, "access-1");
    // A code the service does not know is refused as credentials.
    a.sync->dropbox().start();
    // A second start() while one is pending replaces it, so the state has to come from this latest
    // URL.
    const std::string again = queryValue(a.sync->dropbox().start(), "state");
    EXPECT_NE(describeError([&] {
                  a.sync->dropbox().submitCode("used-code", again);
              }).find("sync_credentials_missing:Dropbox"),
              std::string::npos);
}

TEST_F(DropboxSync, ACancelEndsTheWaitAndWithoutAnAppKeyThereIsNoSignIn) {
    Device a(options());
    a.sync->dropbox().start();
    auto waited = std::async(std::launch::async, [&] { return a.sync->dropbox().wait(); });
    // Gives the other thread time to enter wait(), so that the cancel meets a sign-in already
    // being waited for.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    a.sync->dropbox().cancel();
    try {
        waited.get();
        ADD_FAILURE() << "the wait ended with tokens";
    } catch (const CoreError& e) {
        EXPECT_NE(e.message().find("cancelled"), std::string::npos) << e.message();
    }
    // With an empty key start() itself must fail, and its message has to name the setting that is
    // missing.
    SyncServiceOptions noKey = options();
    noKey.backends.dropbox.appKey.clear();
    Device b(noKey);
    EXPECT_NE(describeError([&] { b.sync->dropbox().start(); }).find("TESSARO_DROPBOX_APP_KEY"),
              std::string::npos);
}

// One story in order, each step building on the last: first upload, a second device joining, token
// renewal, a restart, a full store and finally a revoked sign-in.
TEST_F(DropboxSync, TwoDevicesSyncAndAnExpiredTokenIsRenewed) {
    Device a(options());
    a.account->createVault("pw");
    a.sync->configureDropbox("access-1", std::string("refresh-1"), std::string("/Tessaro"),
                             std::nullopt, std::nullopt);
    a.add("Mail", "mail-secret");
    a.add("Bank", "bank-secret");
    EXPECT_EQ(a.syncNow().uploaded, 2u);
    EXPECT_TRUE(std::filesystem::exists(root.path() / "Tessaro" / "tessaro.keys"));

    Device b(options());
    BootstrapRequest r;
    r.provider = kDropbox;
    r.secrets.accessToken = "access-1";
    r.secrets.refreshToken = "refresh-1";
    r.masterPassword = "pw";
    b.sync->bootstrap(r);
    EXPECT_EQ(passwords(b), passwords(a));

    // Both devices still hold access-1, so each has to renew before its next request succeeds. The
    // one download on the first device proves that the second one's upload went through.
    control("expire");  // the token in force goes stale for both
    b.edit("Mail", "changed");
    b.syncNow();
    EXPECT_EQ(a.syncNow().downloaded, 1u);
    // The renewed token was kept: a new process needs no renewal for it.
    a.restart();
    a.account->unlock("pw");
    EXPECT_TRUE(a.syncNow().noChanges);
    // Looks through all files on the server side for a password in plain text; only encrypted
    // content may get there.
    for (const auto& [name, bytes] : filesUnder(root.path()))
        EXPECT_EQ(bytes.find("bank-secret"), std::string::npos) << name;

    // A full store must surface as an io error with a readable message, not as a credentials
    // problem.
    control("full");
    a.edit("Bank", "more");
    const auto full = errorOf([&] { a.syncNow(); });
    EXPECT_EQ(full.kind(), Kind::io);
    EXPECT_NE(full.message().find("Dropbox is full"), std::string::npos) << full.message();

    // Both switches are needed: expiring alone is cured by a renewal, as shown above, and the
    // revocation makes that renewal fail.
    control("revoke");
    control("expire");
    EXPECT_NE(describeError([&] { a.syncNow(); }).find("sync_credentials_missing:Dropbox;"),
              std::string::npos);
    // The edit made before the two failed runs must still be there locally.
    EXPECT_EQ(passwords(a).at("Bank"), "more");
}

// Drives the store directly, without a device. Besides the listing it pins down the write
// conditions: absent() fails on an existing file, matches() fails on a stale etag and passes with
// the one just read.
TEST_F(DropboxSync, AListingFollowsEveryPage) {
    DropboxSettings s = options().backends.dropbox;
    DropboxStore store(s, "/Tessaro", {"access-1", std::nullopt}, {});
    for (int i = 0; i < 5; ++i)
        store.put("v/items/f" + std::to_string(i), std::vector<uint8_t>{1}, Precondition::none());
    EXPECT_EQ(store.list("v/items/").size(), 5u);
    EXPECT_TRUE(store.list("v/none/").empty());
    EXPECT_THROW(store.put("v/items/f0", std::vector<uint8_t>{2}, Precondition::absent()),
                 PreconditionFailed);
    const auto blob = store.get("v/items/f1");
    ASSERT_TRUE(blob);
    EXPECT_THROW(store.put("v/items/f1", std::vector<uint8_t>{3}, Precondition::matches("stale")),
                 PreconditionFailed);
    store.put("v/items/f1", std::vector<uint8_t>{3}, Precondition::matches(blob->etag));
    store.remove("v/items/f1");
    // Removing a file that is already gone must not throw, so a repeated delete is harmless.
    store.remove("v/items/f1");
    EXPECT_FALSE(store.get("v/items/f1"));
}

}  // namespace
}  // namespace core::sync::testing
