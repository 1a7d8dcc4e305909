// Sync through a real WebDAV server on 127.0.0.1 (rclone over TLS with a
// self-signed certificate): certificate pinning and normal validation, two
// cores meeting there, and the answers a server gives when it refuses.

#include <gtest/gtest.h>

#include "testing/sync/sync_test_support.h"
#include "testing/sync/test_servers.h"

namespace core::sync::testing {
namespace {

using Kind = CoreError::Kind;

// Every test gets its own server, certificate and served folder, so nothing a test leaves on the
// server reaches the next one.
class WebdavSync : public ::testing::Test {
protected:
    WebdavSync()
        : fingerprint(makeCertificate(certs.path())),
          server(served.path(), certs.path(), "ann", "s3cret-dav") {}

    // The fingerprint has to be passed along, since the self-signed certificate would fail the
    // normal check.
    void configure(Device& d) {
        d.sync->configureWebdav(server.url(), "ann", std::string("s3cret-dav"), fingerprint,
                                std::nullopt, std::nullopt);
    }

    // The order of these members matters: both folders must exist before the constructor makes the
    // certificate and starts the server on them. Destruction runs in reverse, so the server goes
    // before the folders it uses.
    testkit::TempDir certs;
    testkit::TempDir served;
    std::string fingerprint;
    WebdavServer server;
};

TEST_F(WebdavSync, ACertificateIsTrustedOnlyWhenValidOrPinned) {
    Device a;
    // A self-signed certificate fails the normal check.
    const auto untrusted =
        errorOf([&] { a.sync->testWebdav(server.url(), "ann", "s3cret-dav", std::nullopt); });
    EXPECT_EQ(untrusted.kind(), Kind::invalidInput);
    EXPECT_NE(untrusted.message().find("is not trusted"), std::string::npos) << untrusted.message();
    EXPECT_EQ(errorOf([&] {
                  a.sync->testWebdav(server.url(), "ann", "s3cret-dav", std::string(""));
              }).kind(),
              Kind::invalidInput);
    // Another certificate's fingerprint is refused before anything is sent.
    const auto other = errorOf(
        [&] { a.sync->testWebdav(server.url(), "ann", "s3cret-dav", std::string(64, 'a')); });
    // Sixty-four hex digits are a well-formed fingerprint, so this attempt gets as far as the
    // comparison, unlike the malformed "zz:11" below.
    EXPECT_NE(other.message().find("is not the one whose fingerprint was entered"),
              std::string::npos)
        << other.message();
    EXPECT_EQ(errorOf([&] {
                  a.sync->testWebdav(server.url(), "ann", "s3cret-dav", std::string("zz:11"));
              }).kind(),
              Kind::invalidInput);
    // Its own fingerprint, written either way, is accepted; the folder is made.
    a.sync->testWebdav(server.url(), "ann", "s3cret-dav", fingerprint);
    // The same fingerprint without colons and in lower case, so "AB:0C" would become "ab0c". The
    // cast to unsigned char is needed because std::tolower is undefined for negative values.
    std::string plain;
    for (char c : fingerprint) {
        if (c != ':')
            plain.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    a.sync->testWebdav(server.url(), "ann", "s3cret-dav", plain);
    // Only the connection tests have run so far, so it is they that made the folder, before any
    // sync was configured.
    EXPECT_TRUE(std::filesystem::is_directory(served.path() / "tessaro"));
    // A wrong password is the words the settings page looks for.
    EXPECT_EQ(describeError([&] { a.sync->testWebdav(server.url(), "ann", "wrong", fingerprint); }),
              "FfiError.invalidCredentials()");
}

TEST_F(WebdavSync, TwoDevicesMeetAtTheServer) {
    Device a;
    a.account->createVault("pw");
    configure(a);
    const auto bank = a.add("Marker-Bank", "Marker-Secret");
    // Added before the first sync, so that the item and its attachment go up together and count as
    // one upload.
    a.items->attachments().addAttachment(bank.id, "scan.pdf", "application/pdf",
                                         std::vector<uint8_t>(5000, 'Z'), std::nullopt);
    EXPECT_EQ(a.syncNow().uploaded, 1u);

    // b never creates a vault: bootstrap fetches a's. The request carries two separate passwords,
    // one for the server and the master password that opens the vault.
    Device b;
    BootstrapRequest r;
    r.provider = kWebdav;
    r.webdavUrl = server.url();
    r.webdavUser = "ann";
    r.webdavFingerprint = fingerprint;
    r.secrets.password = "s3cret-dav";
    r.masterPassword = "pw";
    b.sync->bootstrap(r);
    EXPECT_EQ(passwords(b), passwords(a));
    const auto onB = b.byTitle().at("Marker-Bank");
    EXPECT_EQ(b.items->attachments().readAttachment(onB.summary.id, onB.attachments.at(0).id,
                                                    std::nullopt),
              std::vector<uint8_t>(5000, 'Z'));
    b.edit("Marker-Bank", "Marker-Secret-2");
    b.syncNow();
    EXPECT_EQ(a.syncNow().downloaded, 1u);
    EXPECT_EQ(passwords(a).at("Marker-Bank"), "Marker-Secret-2");
    // a has just taken b's edit; a further run must find nothing to do, or the two devices would
    // keep answering each other's writes.
    EXPECT_TRUE(a.syncNow().noChanges);

    // Sealed on the server, and the WebDAV password sealed in the store.
    for (const auto& [name, bytes] : filesUnder(served.path())) {
        // Title and password both start with this marker, so a single search covers the two of
        // them.
        EXPECT_EQ(bytes.find("Marker-"), std::string::npos) << name;
        // The attachment is 5000 of these letters. Eight in a row would hardly turn up by chance
        // in sealed bytes, while a single Z would.
        EXPECT_EQ(bytes.find("ZZZZZZZZ"), std::string::npos) << name;
    }
    a.restart();
    for (const auto& [name, bytes] : filesUnder(a.dir.path()))
        EXPECT_EQ(bytes.find("s3cret-dav"), std::string::npos) << name;
    const auto status = a.sync->status(std::nullopt);
    // Read after the restart, so address and user name come from what a stored, not from memory.
    EXPECT_EQ(status.webdavUrl, server.url());
    EXPECT_EQ(status.username, std::optional<std::string>("ann"));
}

// One way a server can refuse, with the error it must turn into.
struct RefusalCase {
    // Becomes the test's name suffix, so it must be unique and made of letters, digits or
    // underscores.
    const char* name;
    // Pairs of HTTP method and the status the fake server answers it with, separated by commas.
    const char* rules;
    bool onTest;  // the connection test sees it (else the first sync does)
    Kind kind;
    // Looked for anywhere in the described error, so a fragment is enough.
    const char* words;
};

class WebdavRefusals : public ::testing::TestWithParam<RefusalCase> {};

// The item is added before the server is contacted, so the last check shows that a refusal leaves
// the local vault as it was.
TEST_P(WebdavRefusals, EndWithTheirErrorAndLoseNothing) {
    const RefusalCase& c = GetParam();
    FakeServer fake({"webdav", c.rules});
    Device a;
    a.account->createVault("pw");
    a.add("Mail", "m");
    const std::string url = fake.base() + "/dav/";
    // Only a placeholder: both branches below overwrite it, and no case expects it.
    CoreError e = CoreError::internal("none");
    if (c.onTest) {
        e = errorOf([&] { a.sync->testWebdav(url, "ann", "pw", std::nullopt); });
    } else {
        a.sync->configureWebdav(url, "ann", std::string("pw"), std::nullopt, std::nullopt,
                                std::nullopt);
        e = errorOf([&] { a.syncNow(); });
        // The status must repeat the very error the sync threw, not a summary of it.
        EXPECT_EQ(a.sync->status(std::nullopt).lastError, describe(e));
    }
    EXPECT_EQ(e.kind(), c.kind) << describe(e);
    EXPECT_NE(describe(e).find(c.words), std::string::npos) << describe(e);
    EXPECT_EQ(passwords(a), (std::map<std::string, std::string>{{"Mail", "m"}}));
}

// A 409 to a PUT means that the parent folder is missing. With MKCOL refused as well it cannot be
// made, so "conflict" ends in the same words as "missingFolder", only during the sync instead of
// the connection test. A full server (507) is an io error, while 503 counts as unavailable.
INSTANTIATE_TEST_SUITE_P(
    Statuses, WebdavRefusals,
    ::testing::Values(RefusalCase{"unauthorized", "PROPFIND=401,GET=401,PUT=401", true,
                                  Kind::invalidCredentials, "invalidCredentials"},
                      RefusalCase{"missingFolder", "PROPFIND=404,MKCOL=403", true,
                                  Kind::invalidInput, "无法自动创建"},
                      RefusalCase{"forbidden", "PUT=403", false, Kind::io, "HTTP 403"},
                      RefusalCase{"conflict", "PUT=409,MKCOL=409", false, Kind::invalidInput,
                                  "无法自动创建"},
                      RefusalCase{"full", "PUT=507", false, Kind::io, "out of space"},
                      RefusalCase{"down", "PROPFIND=503,GET=503", false, Kind::unavailable,
                                  "backend unavailable"}),
    [](const auto& info) { return std::string(info.param.name); });

// Nothing answers at the port, so the attempt fails before any certificate is seen. It must be
// told apart from an untrusted certificate, which is invalidInput.
TEST(WebdavUnreachable, AServerThatIsNotThereIsUnavailable) {
    Device a;
    const auto e = errorOf([&] {
        a.sync->testWebdav("https://127.0.0.1:" + std::to_string(freePort()) + "/dav/", "ann", "pw",
                           std::nullopt);
    });
    EXPECT_EQ(e.kind(), Kind::unavailable);
    EXPECT_NE(e.message().find("backend unavailable: 127.0.0.1:"), std::string::npos)
        << e.message();
}

}  // namespace
}  // namespace core::sync::testing
