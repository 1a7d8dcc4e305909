// The sync service against the real core of this program and a second core (another data
// folder, as another computer would be) that meets it only at the sync location: a local
// folder, a WebDAV server (rclone over TLS) and the LAN server on 127.0.0.1. Conflicts with the
// user's decisions, the status, pairing, adoption of a foreign vault and rejoining a re-keyed
// one; the failures the settings pages show.

#include "apps/tessaro/services/ffi_sync_service.h"

#include <QUrl>
#include <QUrlQuery>

#include "app_core/models/sync_models.h"
#include "app_core/services/service_errors.h"
#include "apps/tessaro/bridge_generated/api/vault_account.h"
#include "apps/tessaro/bridge_generated/api/vault_items.h"
#include "testing/real_core/core_fixture.h"
#include "testing/sync/sync_test_support.h"
#include "testing/sync/test_servers.h"

namespace {

using namespace tessaro;
using bridge::FfiError;
using services_test::awaitTask;
using services_test::ffiErrorOf;
using services_test::kMasterPassword;
using Variant = FfiError::Variant;
using Peer = core::sync::testing::Device;

class SyncServiceCore : public services_test::CoreTest {
protected:
    static void SetUpTestSuite() {
        // This program's LAN server listens on loopback only, on a port of the system's choice.
        ::setenv("TESSARO_LAN_BIND_ADDRESS", "127.0.0.1", 1);
        ::setenv("TESSARO_LAN_PORT", "0", 1);
        // Dropbox is a stand-in of its API on 127.0.0.1, for the whole program.
        dropboxRoot = new testkit::TempDir;
        dropbox = new core::sync::testing::FakeServer({"dropbox", dropboxRoot->path().string()});
        for (const char* name : {"TESSARO_DROPBOX_API_BASE", "TESSARO_DROPBOX_CONTENT_BASE"})
            ::setenv(name, dropbox->base().c_str(), 1);
        ::setenv("TESSARO_DROPBOX_AUTHORIZE_URL", (dropbox->base() + "/oauth2/authorize").c_str(),
                 1);
        ::setenv("TESSARO_DROPBOX_APP_KEY", "test-app", 1);
        ::setenv("TESSARO_DROPBOX_REDIRECT_PORT", "0", 1);
        CoreTest::SetUpTestSuite();
    }
    static void TearDownTestSuite() {
        delete dropbox;
        dropbox = nullptr;
    }
    void TearDown() override {
        // The next test starts without a server and without sync.
        try {
            awaitTask(sync.stopLanServer());
        } catch (...) {
        }
    }

    static QString pathOf(const testkit::TempDir& dir) {
        return QString::fromStdString(dir.path().string());
    }
    static QString add(const QString& title, const QString& password) {
        return awaitTask(
                   vault::createItem(
                       {.title = title, .body = bridge::ItemBodyDto::login({.password = password})},
                       std::nullopt))
            .id;
    }
    // Title -> password of this program's live items.
    static std::map<QString, QString> passwords() {
        std::map<QString, QString> out;
        for (const auto& row : awaitTask(vault::listItems())) {
            if (row.deletedAt)
                continue;
            const auto detail = awaitTask(vault::getItem(row.id, std::nullopt));
            const auto* login = detail.body.as<bridge::ItemBodyDto_Login>();
            out[row.title] = login ? login->password.value_or("") : QString();
        }
        return out;
    }
    static QString edit(const QString& title, const QString& password) {
        for (const auto& row : awaitTask(vault::listItems())) {
            if (row.title != title)
                continue;
            return awaitTask(vault::updateItem(
                                 row.id, row.version,
                                 {.title = title,
                                  .body = bridge::ItemBodyDto::login({.password = password})},
                                 std::nullopt))
                .id;
        }
        ADD_FAILURE() << "no item " << title.toStdString();
        return {};
    }
    // The peer joins the vault at `request`'s location with this program's master password.
    static void join(Peer& peer, core::sync::BootstrapRequest request) {
        request.masterPassword = kMasterPassword;
        peer.sync->bootstrap(request);
    }
    static core::sync::BootstrapRequest folderRequest(const QString& folder) {
        core::sync::BootstrapRequest r;
        r.provider = "local_folder";
        r.folder = folder.toStdString();
        return r;
    }
    static std::map<QString, QString> passwordsOf(Peer& peer) {
        std::map<QString, QString> out;
        for (const auto& [title, password] : core::sync::testing::passwords(peer))
            out[QString::fromStdString(title)] = QString::fromStdString(password);
        return out;
    }

    FfiSyncService sync{bridge()};
    static inline testkit::TempDir* dropboxRoot = nullptr;
    static inline core::sync::testing::FakeServer* dropbox = nullptr;
};

TEST_F(SyncServiceCore, TwoDevicesSyncThroughALocalFolder) {
    const SyncStatus off = awaitTask(sync.status());
    EXPECT_FALSE(off.configured);
    EXPECT_FALSE(off.provider || off.lastErrorAt || off.lastSuccessAt || off.lastError);

    add("Mail", "mail-secret");
    add("Bank", "bank-secret");
    testkit::TempDir folder;
    awaitTask(sync.configureLocalFolder(pathOf(folder), "lww"));
    const SyncRunResult first = awaitTask(sync.syncNow());
    EXPECT_EQ(first.uploaded, 2);
    EXPECT_FALSE(first.noChanges);
    EXPECT_LE(first.startedAt, first.finishedAt);
    EXPECT_TRUE(awaitTask(sync.syncNow()).noChanges);

    const SyncStatus on = awaitTask(sync.status());
    EXPECT_TRUE(on.configured);
    EXPECT_EQ(on.provider, std::optional<QString>("local_folder"));
    EXPECT_EQ(on.localPath, std::optional<QString>(pathOf(folder)));
    EXPECT_EQ(on.conflictStrategy, std::optional<QString>("lww"));
    ASSERT_TRUE(on.lastSuccessAt);
    EXPECT_LE(qAbs(on.lastSuccessAt->secsTo(QDateTime::currentDateTime())), 60);
    EXPECT_FALSE(on.lastError);
    EXPECT_EQ(syncStateOf(on), SyncState::synced);

    Peer peer;
    join(peer, folderRequest(pathOf(folder)));
    EXPECT_EQ(passwordsOf(peer), passwords());
    peer.edit("Mail", "from-the-peer");
    peer.syncNow();
    const SyncRunResult back = awaitTask(sync.syncNow());
    EXPECT_EQ(back.downloaded, 1);
    EXPECT_EQ(back.uploaded, 0);
    EXPECT_EQ(passwords()["Mail"], "from-the-peer");

    awaitTask(sync.disable());
    EXPECT_FALSE(awaitTask(sync.status()).configured);
    EXPECT_EQ(passwords().size(), 2u);  // turning sync off keeps every item
}

// With the "manual" strategy an item changed on both devices waits for the user; the decision
// "remote" takes the other device's version.
TEST_F(SyncServiceCore, AConflictWaitsForTheUsersDecision) {
    const QString id = add("Mail", "original");
    testkit::TempDir folder;
    awaitTask(sync.configureLocalFolder(pathOf(folder), "manual"));
    awaitTask(sync.syncNow());
    Peer peer;
    join(peer, folderRequest(pathOf(folder)));
    peer.edit("Mail", "theirs");
    peer.syncNow();
    edit("Mail", "ours");

    const SyncRunResult asked = awaitTask(sync.syncNow());
    EXPECT_EQ(asked.pendingConflicts, 1);
    ASSERT_EQ(asked.conflicts.size(), 1);
    const PendingConflict& c = asked.conflicts[0];
    EXPECT_EQ(c.itemId, id);
    EXPECT_GE(c.localVersion, 2);
    EXPECT_GE(c.remoteVersion, 2);
    EXPECT_TRUE(c.localUpdatedAt.isValid() && c.remoteUpdatedAt.isValid());
    EXPECT_EQ(awaitTask(sync.status()).pendingCount, 1);
    EXPECT_EQ(passwords()["Mail"], "ours");  // nothing decided yet

    // An empty map decides nothing.
    EXPECT_EQ(awaitTask(sync.syncNowWithDecisions({})).pendingConflicts, 1);
    const SyncRunResult decided = awaitTask(sync.syncNowWithDecisions({{id, "remote"}}));
    EXPECT_EQ(decided.pendingConflicts, 0);
    EXPECT_EQ(passwords()["Mail"], "theirs");
    EXPECT_EQ(awaitTask(sync.status()).pendingCount, 0);
}

TEST_F(SyncServiceCore, WebDavOverTlsPinsTheServersCertificate) {
    testkit::TempDir certs, root;
    const std::string fingerprint = core::sync::testing::makeCertificate(certs.path());
    core::sync::testing::WebdavServer server(root.path(), certs.path(), "ann", "webdav-pw");
    const QString url = QString::fromStdString(server.url());
    const QString pin = QString::fromStdString(fingerprint);

    // A self-signed certificate passes only when its fingerprint is the one given.
    for (const std::optional<QString>& wrongPin :
         {std::optional<QString>(), std::optional<QString>(""),
          std::optional<QString>(QString(64, 'a'))}) {
        const FfiError e = ffiErrorOf(sync.testWebDavConnection(url, "ann", "webdav-pw", wrongPin));
        EXPECT_EQ(e.variant(), Variant::invalidInput) << e.toString().toStdString();
        EXPECT_TRUE(e.toString().contains("not trusted") || e.toString().contains("fingerprint"))
            << e.toString().toStdString();
    }
    EXPECT_EQ(ffiErrorOf(sync.testWebDavConnection(url, "ann", "wrong", pin)).variant(),
              Variant::invalidCredentials);
    awaitTask(sync.testWebDavConnection(url, "ann", "webdav-pw", pin));
    EXPECT_FALSE(awaitTask(sync.status()).configured);  // a test keeps nothing

    add("Mail", "mail-secret");
    awaitTask(sync.configureWebDav(url, "ann", "webdav-pw", pin, "lww"));
    EXPECT_EQ(awaitTask(sync.syncNow()).uploaded, 1);
    const SyncStatus status = awaitTask(sync.status());
    EXPECT_EQ(status.provider, std::optional<QString>("webdav"));
    EXPECT_EQ(status.username, std::optional<QString>("ann"));
    EXPECT_TRUE(status.webdavUrl && status.webdavUrl->startsWith("https://127.0.0.1:"));

    // What is on the server is sealed.
    for (const auto& [name, bytes] : core::sync::testing::filesUnder(root.path())) {
        EXPECT_EQ(bytes.find("mail-secret"), std::string::npos) << name;
        EXPECT_EQ(bytes.find("Mail"), std::string::npos) << name;
    }

    core::sync::BootstrapRequest r;
    r.provider = "webdav";
    r.webdavUrl = server.url();
    r.webdavUser = "ann";
    r.webdavFingerprint = fingerprint;
    r.secrets.password = "webdav-pw";
    Peer peer;
    join(peer, r);
    EXPECT_EQ(passwordsOf(peer), passwords());
}

// The Dropbox sign-in ends the wait with the tokens, whether the browser's redirect or the
// app's link brings the code; a cancel ends a wait with an error. The tokens then sync.
TEST_F(SyncServiceCore, DropboxSignsInAndSyncs) {
    const QString url = awaitTask(sync.dropboxOauthStart());
    EXPECT_TRUE(url.startsWith(QString::fromStdString(dropbox->base()) + "/oauth2/authorize?"));
    const QString state = QUrlQuery(QUrl(url)).queryItemValue("state");
    ASSERT_FALSE(state.isEmpty());
    EXPECT_EQ(ffiErrorOf(sync.dropboxOauthSubmitCode("good-code", "forged")).variant(),
              Variant::invalidInput);
    auto waiting = sync.dropboxOauthWait();
    const DropboxTokens tokens = awaitTask(sync.dropboxOauthSubmitCode("good-code", state));
    EXPECT_EQ(tokens, (DropboxTokens{"access-1", QStringLiteral("refresh-1")}));
    EXPECT_EQ(awaitTask(std::move(waiting)), tokens);

    awaitTask(sync.dropboxOauthStart());
    auto cancelled = sync.dropboxOauthWait();
    awaitTask(sync.dropboxOauthCancel());
    EXPECT_TRUE(bridge_test::failureOf(std::move(cancelled)) != nullptr);

    add("Mail", "mail-secret");
    awaitTask(sync.configureDropbox(tokens, QString(), "lww"));
    EXPECT_EQ(awaitTask(sync.syncNow()).uploaded, 1);
    EXPECT_EQ(awaitTask(sync.status()).provider, std::optional<QString>("dropbox"));
}

// This desktop serves its vault on the LAN: a device pairs with the code of the open window,
// joins, syncs, and is shut out once it is removed.
TEST_F(SyncServiceCore, ADevicePairsWithThisDesktopUntilItIsRemoved) {
    add("Mail", "mail-secret");
    const LanServerInfo info = awaitTask(sync.startLanServer(std::nullopt));
    EXPECT_TRUE(info.running);
    EXPECT_GT(info.port, 0);
    EXPECT_EQ(info.pairingCode.size(), 6);
    EXPECT_FALSE(info.fingerprint.isEmpty());
    EXPECT_EQ(info.address, "127.0.0.1");
    EXPECT_EQ(awaitTask(sync.lanServerStatus()), info);
    EXPECT_TRUE(awaitTask(sync.lanPairingOpen()));
    EXPECT_EQ(awaitTask(sync.status()).provider, std::optional<QString>("lan_share"));
    awaitTask(sync.syncNow());  // what the server shares

    Peer phone;
    const auto paired =
        phone.sync->lan().pair("127.0.0.1", static_cast<uint16_t>(info.port),
                               info.fingerprint.toStdString(), info.pairingCode.toStdString());
    EXPECT_FALSE(awaitTask(sync.lanPairingOpen()));  // one pairing per window
    const auto devices = awaitTask(sync.lanPairedDevices());
    ASSERT_EQ(devices.size(), 1);
    EXPECT_EQ(devices[0].name, "test device");
    EXPECT_TRUE(devices[0].pairedAt.has_value());
    EXPECT_FALSE(devices[0].lastSeenAt.has_value());  // never synced yet

    core::sync::BootstrapRequest r;
    r.provider = "lan";
    r.lanHost = "127.0.0.1";
    r.lanPort = static_cast<uint16_t>(info.port);
    r.lanFingerprint = info.fingerprint.toStdString();
    r.lanToken = paired.token;
    join(phone, r);
    EXPECT_EQ(passwordsOf(phone), passwords());
    EXPECT_TRUE(awaitTask(sync.lanPairedDevices())[0].lastSeenAt.has_value());

    EXPECT_TRUE(awaitTask(sync.lanRevokeDevice(devices[0].id)));
    EXPECT_TRUE(awaitTask(sync.lanPairedDevices()).isEmpty());
    EXPECT_NE(core::sync::testing::describeError([&] { phone.syncNow(); }).find("lan_unpaired"),
              std::string::npos);

    // A new window has a new code; closing it leaves the server running.
    const LanServerInfo again = awaitTask(sync.startLanServer(std::nullopt));
    EXPECT_NE(again.pairingCode, info.pairingCode);
    awaitTask(sync.closeLanPairing());
    EXPECT_FALSE(awaitTask(sync.lanPairingOpen()));
    EXPECT_TRUE(awaitTask(sync.lanServerStatus()).running);
    awaitTask(sync.stopLanServer());
    EXPECT_FALSE(awaitTask(sync.lanServerStatus()).running);
}

// Pairing with another account's desktop by its code: the first run finds a foreign vault,
// which this device adopts, merging its own items into it.
TEST_F(SyncServiceCore, APairedDesktopsVaultIsAdoptedWithItsPassword) {
    add("Ours", "our-secret");
    Peer desktop;
    desktop.account->createVault("their password");
    desktop.add("Theirs", "their-secret");
    const auto served = desktop.sync->startLanServer(std::nullopt, std::nullopt);
    desktop.syncNow();

    const LanPeer found{"Their desktop", "127.0.0.1", served.port,
                        QString::fromStdString(served.fingerprint)};
    EXPECT_TRUE(ffiErrorOf(sync.lanPairByCode(found, "000000"))
                    .toString()
                    .contains("lan pairing rejected"));
    const LanPaired paired =
        awaitTask(sync.lanPairByCode(found, QString::fromStdString(served.pairingCode)));
    EXPECT_EQ(paired.host, "127.0.0.1");
    EXPECT_EQ(paired.port, served.port);
    EXPECT_EQ(paired.name, "Their desktop");
    EXPECT_EQ(paired.fingerprint, found.fingerprint);
    EXPECT_FALSE(paired.token.isEmpty());

    awaitTask(sync.configureLanSyncPaired(paired, "lww"));
    const SyncStatus status = awaitTask(sync.status());
    EXPECT_EQ(status.provider, std::optional<QString>("lan"));
    EXPECT_EQ(status.detail->toLower(), found.fingerprint.toLower());
    const std::exception_ptr foreign = bridge_test::failureOf(sync.syncNow());
    EXPECT_TRUE(isForeignVaultError(foreign));

    EXPECT_EQ(ffiErrorOf(sync.adoptRemoteVaultAndMerge("wrong")).variant(),
              Variant::invalidCredentials);
    EXPECT_EQ(passwords().size(), 1u);  // a failed adoption leaves everything as it was
    const AdoptVaultResult adopted = awaitTask(sync.adoptRemoteVaultAndMerge("their password"));
    EXPECT_EQ(adopted.mergedItems, 1);
    const auto ours = passwords();
    EXPECT_EQ(ours.at("Ours"), "our-secret");
    EXPECT_EQ(ours.at("Theirs"), "their-secret");
    desktop.syncNow();
    EXPECT_EQ(passwordsOf(desktop), ours);
}

TEST_F(SyncServiceCore, ADeviceRejoinsAVaultReKeyedElsewhere) {
    add("Mail", "mail-secret");
    testkit::TempDir folder;
    awaitTask(sync.configureLocalFolder(pathOf(folder), "lww"));
    awaitTask(sync.syncNow());
    Peer other;
    join(other, folderRequest(pathOf(folder)));
    other.account->changeMasterPasswordAndRotateKeys(kMasterPassword, "new password");
    other.account->unlock("new password");
    other.syncNow();
    edit("Mail", "changed-here");

    EXPECT_TRUE(isVaultRekeyedError(bridge_test::failureOf(sync.syncNow())));
    EXPECT_EQ(ffiErrorOf(sync.rejoinRekeyedVault(kMasterPassword)).variant(),
              Variant::invalidCredentials);
    const AdoptVaultResult rejoined = awaitTask(sync.rejoinRekeyedVault("new password"));
    EXPECT_EQ(rejoined.mergedItems, 1);  // the change not synced yet
    EXPECT_FALSE(rejoined.message);
    other.syncNow();
    EXPECT_EQ(passwordsOf(other).at("Mail"), "changed-here");
}

// What the settings pages meet when something is wrong; nothing is configured by a failure.
TEST_F(SyncServiceCore, BadSettingsAndALockedVaultAreRefused) {
    testkit::TempDir folder;
    EXPECT_EQ(ffiErrorOf(sync.syncNow()).variant(), Variant::invalidInput);  // not configured
    EXPECT_EQ(ffiErrorOf(sync.configureLocalFolder(pathOf(folder), "fastest")).variant(),
              Variant::invalidInput);
    EXPECT_EQ(ffiErrorOf(sync.configureWebDav("ftp://127.0.0.1/", "ann", "pw", std::nullopt, "lww"))
                  .variant(),
              Variant::invalidInput);
    EXPECT_FALSE(awaitTask(sync.status()).configured);

    // An unreachable WebDAV server is an unavailable location, on record in the status.
    const uint16_t closed = core::sync::testing::freePort();
    awaitTask(sync.configureWebDav(QStringLiteral("http://127.0.0.1:%1/tessaro/").arg(closed),
                                   "ann", "pw", std::nullopt, "lww"));
    EXPECT_EQ(ffiErrorOf(sync.syncNow()).variant(), Variant::unavailable);
    const SyncStatus failing = awaitTask(sync.status());
    EXPECT_TRUE(failing.lastErrorAt && failing.lastError);
    EXPECT_TRUE(failing.isFailing());

    // Ports the wire cannot carry never reach the core.
    for (int port : {0, -1, 65536}) {
        EXPECT_THROW(awaitTask(sync.lanPair("127.0.0.1", port, "ab", "123456")), InvalidArgument);
        EXPECT_THROW(
            awaitTask(sync.configureLanSyncPaired({"127.0.0.1", port, "ab", "t", "x"}, "lww")),
            InvalidArgument);
    }

    awaitTask(sync.configureLocalFolder(pathOf(folder), "lww"));
    awaitTask(vault::lockVault());
    EXPECT_TRUE(awaitTask(sync.status()).configured);  // the status works while locked
    EXPECT_EQ(ffiErrorOf(sync.syncNow()).variant(), Variant::notUnlocked);
}

}  // namespace
