// The sync settings page over the real core, with a second computer that is a core of its own
// over a data folder of its own (they meet only at the sync location, as two computers would):
// a folder (this computer's iCloud container), a real WebDAV server (rclone on 127.0.0.1, plain
// and over TLS with a pinned self-signed certificate) and the Dropbox stand-in. Every form's
// error sentence comes from the real failure; what reaches the location is ciphertext only.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>
#include <QUrlQuery>
#include <thread>

#include "app_core/testing/event_wait.h"
#include "apps/tessaro/bridge_generated/api/sync.h"
#include "design_system/controls/toast_manager.h"
#include "testing/sync/sync_test_support.h"
#include "testing/sync/test_servers.h"
#include "vault_core/sync_stores/http_client.h"
#include "vault_ui/shell/detached.h"
#include "vault_ui/sync/bootstrap_from_sync_page.h"
#include "vault_ui/sync/sync_dialogs.h"
#include "vault_ui/sync/sync_settings_page.h"
#include "vault_ui/sync/sync_widgets.h"
#include "vault_ui/sync/tests/sync_test_support.h"

using namespace tessaro;
using namespace tessaro::ui;
using namespace tessaro::ui::sync_test;
using core::sync::testing::Device;
using core::sync::testing::filesUnder;
using core::sync::testing::loginItem;
using core::sync::testing::passwords;
namespace servers = core::sync::testing;

namespace {

constexpr const char* kOtherPassword = "the other vault's passphrase";

// Every byte stored at the location, for looking for what must never be there.
std::string everythingUnder(const std::filesystem::path& root) {
    std::string all;
    for (const auto& [name, bytes] : filesUnder(root)) {
        all += name;
        all += "\n";
        all += bytes;
        all += "\n";
    }
    return all;
}

class SyncPage : public SyncScreensTest {
protected:
    // The other computer of the same account: it joins what this one published at `folder`.
    void joinFromFolder(Device& other, const std::string& folder) {
        core::sync::BootstrapRequest r;
        r.provider = "local_folder";
        r.folder = folder;
        r.masterPassword = services_test::kMasterPassword;
        other.sync->bootstrap(r);
    }
    std::string add(const std::string& title, const std::string& password) {
        return items().writes().createItem(loginItem(title, password), std::nullopt).id;
    }
    std::string passwordOnThisComputer(const std::string& title) {
        for (const auto& s : items().reads().listItems(core::items::VaultScope::active()))
            if (s.title == title && !s.deletedAt)
                return core::sync::testing::passwordOf(items().reads().getItem(s.id, std::nullopt));
        return {};
    }
    SyncSettingsPage* openPage() {
        auto* page = show(new SyncSettingsPage(ref(), window()));
        until([&] { return page->status().has_value(); });
        return page;
    }
    QString toastText() {
        ToastBody* t = ToastHost::of(window())->current();
        return t ? t->message() : QString();
    }
    void idle(SyncSettingsPage* page) {
        until([&] { return !page->busy() && !page->lanBusy(); });
    }
};

TEST_F(SyncPage, AFolderSyncsBothWaysAndAnEditOnBothSidesAsksWhichToKeep) {
    testkit::TempDir cloud;
    const QString container = QString::fromStdString(cloud.path().string());
    frame->host->answer("local.tessaro.icloud", "containerURL", container);
    add("Mail", "mail-secret-1");
    SyncSettingsPage* page = openPage();
    EXPECT_FALSE(page->showsHealthView());
    until([&] { return page->icloudPath() == container; });

    // iCloud with its container known: saved at once, and the first sync runs.
    clickOn("syncMethod:icloud");
    until([&] { return page->showsHealthView() && !page->busy(); });
    ASSERT_TRUE(page->lastRun().has_value()) << page->error().value_or("").toStdString();
    EXPECT_EQ(page->lastRun()->uploaded, 1);
    EXPECT_EQ(textOf(control("syncHealthTitle")), "Synced");
    const std::string stored = everythingUnder(cloud.path());
    EXPECT_EQ(stored.find("Mail"), std::string::npos);
    EXPECT_EQ(stored.find("mail-secret-1"), std::string::npos);
    EXPECT_EQ(stored.find("ann@example.com"), std::string::npos);

    // The other computer joins, gets the item and adds one; "Sync now" brings it here.
    Device other;
    joinFromFolder(other, cloud.path().string());
    other.add("Bank", "bank-secret");
    other.syncNow();
    EXPECT_EQ(passwords(other).at("Mail"), "mail-secret-1");
    clickOn("syncHealthButton");
    idle(page);
    EXPECT_EQ(page->lastRun()->downloaded, 1);
    EXPECT_EQ(passwordOnThisComputer("Bank"), "bank-secret");
    EXPECT_EQ(ref().read(vaultServiceProvider).size(), 2);

    // Last writer wins unless the location was set to leave conflicts to the user; then an edit
    // on both sides asks, starting on "Keep local", and keeping the remote version reaches the
    // core.
    delete page;
    core().sync().configureFolder("icloud", cloud.path().string(), std::string("manual"),
                                  std::nullopt);
    ref().invalidate(syncStatusProvider);
    page = openPage();
    EXPECT_EQ(page->conflictStrategy(), "manual");
    other.edit("Mail", "changed-over-there");
    other.syncNow();
    const auto mail = items().reads().listItems(core::items::VaultScope::active());
    for (const auto& s : mail)
        if (s.title == "Mail")
            items().writes().updateItem(s.id, s.version, loginItem("Mail", "changed-here"),
                                        std::nullopt);
    clickOn("syncHealthButton");
    until([&] { return dialogTitle() == "1 item(s) have sync conflicts"; });
    auto* dialog = control<SyncConflictDialog>("syncConflictDialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->decisions().values(), QStringList{"local"});
    clickOn("conflictKeepAllRemote");
    EXPECT_EQ(dialog->decisions().values(), QStringList{"remote"});
    clickOn("conflictApply");
    idle(page);
    EXPECT_EQ(passwordOnThisComputer("Mail"), "changed-over-there");
    EXPECT_EQ(page->lastRun()->pendingConflicts, 0);
    other.syncNow();
    EXPECT_EQ(passwords(other).at("Mail"), "changed-over-there");

    // Edited on both sides again; this time the user cancels: the conflict stays pending.
    other.edit("Mail", "third-over-there");
    other.syncNow();
    for (const auto& s : items().reads().listItems(core::items::VaultScope::active()))
        if (s.title == "Mail")
            items().writes().updateItem(s.id, s.version, loginItem("Mail", "third-here"),
                                        std::nullopt);
    clickOn("syncHealthButton");
    until([&] { return dialogTitle() == "1 item(s) have sync conflicts"; });
    clickOn("conflictCancel");
    idle(page);
    EXPECT_EQ(page->lastRun()->pendingConflicts, 1);
    EXPECT_EQ(passwordOnThisComputer("Mail"), "third-here");
    auto* pendingStat = control<QWidget>("syncStat:5");
    ASSERT_NE(pendingStat, nullptr);
    EXPECT_TRUE(static_cast<SyncStat*>(pendingStat)->warns());
}

TEST_F(SyncPage, StoppingAsksFirstAndKeepsTheLocalData) {
    testkit::TempDir cloud;
    frame->host->answer("local.tessaro.icloud", "containerURL",
                        QString::fromStdString(cloud.path().string()));
    add("Mail", "m");
    SyncSettingsPage* page = openPage();
    until([&] { return page->icloudPath().has_value(); });
    clickOn("syncMethod:icloud");
    until([&] { return page->showsHealthView() && !page->busy(); });

    clickOn("syncStopRow");
    until([&] { return dialogTitle() == "Turn off sync?"; });
    // Cancelled: nothing changes.
    clickOn("cancelButton");
    EXPECT_TRUE(page->showsHealthView());
    clickOn("syncStopRow");
    until([&] { return dialogTitle() == "Turn off sync?"; });
    clickOn("confirmButton");
    until([&] { return !page->configured() && !page->busy(); });
    EXPECT_EQ(toastText(), "Sync disabled");
    EXPECT_FALSE(page->lastRun().has_value());
    EXPECT_EQ(passwordOnThisComputer("Mail"), "m");
    // The set-up view with the four methods again.
    EXPECT_NE(control("syncMethod:webdav"), nullptr);
}

TEST_F(SyncPage, AFolderHoldingAnotherAccountsVaultIsMergedOrNotTurnedOn) {
    testkit::TempDir cloud;
    frame->host->answer("local.tessaro.icloud", "containerURL",
                        QString::fromStdString(cloud.path().string()));
    // Another person's vault is at the location already.
    Device stranger;
    stranger.account->createVault(kOtherPassword);
    stranger.add("Theirs", "their-secret");
    stranger.sync->configureFolder("local_folder", cloud.path().string(), std::nullopt,
                                   std::nullopt);
    stranger.syncNow();
    add("Mine", "my-secret");
    SyncSettingsPage* page = openPage();
    until([&] { return page->icloudPath().has_value(); });

    // Cancelled: sync is turned off again.
    clickOn("syncMethod:icloud");
    until([&] { return dialogTitle() == "The other device already has a vault"; });
    clickOn("adoptCancel");
    until([&] { return toastText() == "Cancelled — sync was not turned on"; });
    idle(page);
    until([&] { return !page->configured(); });

    // The iCloud form stays; saving again asks again. A wrong password keeps the dialog open
    // with the error; the right one merges.
    clickOn("syncSaveButton");
    until([&] { return dialogTitle() == "The other device already has a vault"; });
    type("adoptPassword", "not it");
    clickOn("adoptSubmit");
    until([&] { return control<AdoptVaultDialog>("adoptVaultDialog")->error().has_value(); });
    EXPECT_EQ(control<AdoptVaultDialog>("adoptVaultDialog")->error(),
              "Incorrect password, please check and try again");
    EXPECT_FALSE(ref().read(adoptingVaultProvider));
    type("adoptPassword", kOtherPassword);
    clickOn("adoptSubmit");
    until([&] {
        auto* d = control<AdoptVaultDialog>("adoptVaultDialog");
        return dialogTitle() == "Merged" || (d && d->error() && !d->working());
    });
    ASSERT_EQ(dialogTitle(), "Merged")
        << control<AdoptVaultDialog>("adoptVaultDialog")->error().value_or("").toStdString();
    EXPECT_FALSE(ref().read(adoptingVaultProvider));
    const VeltoOverlay* result = topOverlay(window());
    QStringList paragraphs;
    for (VeltoLabel* l : result->findChildren<VeltoLabel*>("adoptResultParagraph"))
        paragraphs << l->text();
    ASSERT_EQ(paragraphs.size(), 2);
    EXPECT_EQ(paragraphs[0], "Merged 1 item from this device. Both devices now share one vault.");
    clickOn("adoptResultOk");
    EXPECT_EQ(passwordOnThisComputer("Theirs"), "their-secret");
    EXPECT_EQ(passwordOnThisComputer("Mine"), "my-secret");
    stranger.syncNow();
    EXPECT_EQ(passwords(stranger).at("Mine"), "my-secret");
}

// The other computer changed the master password and every key: this one's next sync cannot
// read the location, asks for the new password (not the old one), keeps sync on when the
// question is put off, and once rejoined brings along the change it had not sent.
TEST_F(SyncPage, AVaultReKeyedOnTheOtherComputerIsRejoinedWithTheNewPassword) {
    testkit::TempDir cloud;
    frame->host->answer("local.tessaro.icloud", "containerURL",
                        QString::fromStdString(cloud.path().string()));
    add("Mail", "mail-secret-1");
    SyncSettingsPage* page = openPage();
    until([&] { return page->icloudPath().has_value(); });
    clickOn("syncMethod:icloud");
    until([&] { return page->showsHealthView() && !page->busy(); });
    Device other;
    joinFromFolder(other, cloud.path().string());
    const std::string fresh = "the rotated passphrase";
    other.account->changeMasterPasswordAndRotateKeys(services_test::kMasterPassword, fresh);
    other.account->unlock(fresh);
    other.syncNow();
    for (const auto& s : items().reads().listItems(core::items::VaultScope::active()))
        if (s.title == "Mail")
            items().writes().updateItem(s.id, s.version, loginItem("Mail", "changed-here"),
                                        std::nullopt);

    // Put off: nothing is turned off, and the card offers to reconnect.
    clickOn("syncHealthButton");
    until([&] { return dialogTitle() == "Reconnect this device"; });
    clickOn("adoptCancel");
    idle(page);
    EXPECT_TRUE(page->configured());
    until([&] { return textOf(control("syncHealthButton")) == "Reconnect"; });

    clickOn("syncHealthButton");
    until([&] { return dialogTitle() == "Reconnect this device"; });
    type("adoptPassword", QString::fromLatin1(services_test::kMasterPassword));
    clickOn("adoptSubmit");
    until([&] {
        auto* d = control<AdoptVaultDialog>("adoptVaultDialog");
        return d && d->error().has_value() && !d->working();
    });
    EXPECT_EQ(control<AdoptVaultDialog>("adoptVaultDialog")->error(),
              "Incorrect password, please check and try again");
    type("adoptPassword", QString::fromStdString(fresh));
    clickOn("adoptSubmit");
    until([&] {
        auto* d = control<AdoptVaultDialog>("adoptVaultDialog");
        return dialogTitle() == "Reconnected" || (d && d->error() && !d->working());
    });
    ASSERT_EQ(dialogTitle(), "Reconnected")
        << control<AdoptVaultDialog>("adoptVaultDialog")->error().value_or("").toStdString();
    QStringList paragraphs;
    for (VeltoLabel* l : topOverlay(window())->findChildren<VeltoLabel*>("adoptResultParagraph"))
        paragraphs << l->text();
    ASSERT_FALSE(paragraphs.isEmpty());
    EXPECT_EQ(paragraphs[0],
              "This device now uses the new keys, and 1 changes it hadn't synced were brought "
              "along.");
    clickOn("adoptResultOk");
    other.syncNow();
    EXPECT_EQ(passwords(other).at("Mail"), "changed-here");
    EXPECT_EQ(passwordOnThisComputer("Mail"), "changed-here");
}

// This program's LAN server listens on loopback only, on a port of its own, and answers the
// discovery of this test alone: set before the core of this program reads them.
class LanOnLoopback : public ::testing::Environment {
public:
    void SetUp() override {
        ::setenv("TESSARO_LAN_BIND_ADDRESS", "127.0.0.1", 1);
        ::setenv("TESSARO_LAN_PORT", "0", 1);
        ::setenv("TESSARO_LAN_DISCOVERY_PORT", std::to_string(servers::freePort()).c_str(), 1);
    }
};
const auto* const lanOnLoopback = ::testing::AddGlobalTestEnvironment(new LanOnLoopback);

// The device-sync dialog over this program's real LAN server: hosting turned on from its switch
// (the vault then syncs into the folder the server shares), the code with its countdown, a new
// code when the countdown ends and when a device has paired (the core closes its pairing window
// then), the paired device listed and removed after its question, and the pairing window closed
// with the dialog.
TEST_F(SyncPage, TheDeviceSyncDialogHostsRenewsItsCodeAndRemovesAPairedDevice) {
    add("Mail", "mail-secret-1");
    auto& lan = core().sync().lan();
    SyncSettingsPage* page = openPage();
    clickOn("syncMethod:lan");
    until([&] { return control("deviceSyncHostSwitch") != nullptr; });
    EXPECT_EQ(dialogTitle(), "Sync with my other devices");
    EXPECT_FALSE(page->lanServer() && page->lanServer()->running);
    EXPECT_EQ(control("deviceSyncCode"), nullptr);

    clickOn("deviceSyncHostSwitch");
    until([&] { return page->lanServer() && page->lanServer()->running && !page->lanBusy(); });
    ASSERT_TRUE(lan.status().running);
    const QString first = page->lanServer()->pairingCode;
    EXPECT_EQ(first, QString::fromStdString(lan.status().pairingCode));
    EXPECT_EQ(textOf(control("deviceSyncCode")), first.left(3) + " " + first.mid(3));
    EXPECT_EQ(textOf(control("syncCodeCountdownText")), "New code in 4:50");
    // Hosting alone is this computer's sync: the first run put the vault into the shared folder.
    until([&] { return page->lastRun().has_value(); });
    EXPECT_EQ(page->status()->provider, "lan_share");
    EXPECT_EQ(page->lastRun()->uploaded, 1);
    EXPECT_TRUE(prefs->lanShareOn());

    // The countdown runs down; at its end the page asks the core for a new code.
    frame->clock->advance(260s);
    settle();
    EXPECT_EQ(textOf(control("syncCodeCountdownText")), "New code in 0:30");
    frame->clock->advance(30s);
    until([&] { return textOf(control("syncCodeCountdownText")) == "New code in 4:50"; });
    const QString second = page->lanServer()->pairingCode;
    EXPECT_EQ(second, QString::fromStdString(lan.status().pairingCode));
    EXPECT_TRUE(lan.pairingOpen());

    // Another computer pairs with the code shown; the window closes, so within three seconds
    // the page lists the device and shows a fresh code.
    Device other;
    other.account->createVault(services_test::kMasterPassword);
    const auto info = lan.status();
    other.sync->lan().pair("127.0.0.1", info.port, info.fingerprint, second.toStdString());
    ASSERT_EQ(lan.devices().size(), 1u);
    EXPECT_FALSE(lan.pairingOpen());
    for (int i = 0; i < 3; ++i) {
        frame->clock->advance(1s);
        settle();
    }
    until([&] { return page->lanDevices().size() == 1 && control("deviceSyncDeviceName"); });
    EXPECT_EQ(textOf(control("deviceSyncDeviceName")), "test device");
    until([&] { return lan.pairingOpen(); });
    EXPECT_EQ(page->lanServer()->pairingCode, QString::fromStdString(lan.status().pairingCode));

    // Removing it asks first; cancelled, it stays.
    const QString removeName = "deviceSyncRemove:" + page->lanDevices().first().id;
    clickOn(removeName);
    until([&] { return dialogTitle() == "Remove “test device”?"; });
    clickOn("cancelButton");
    EXPECT_EQ(lan.devices().size(), 1u);
    clickOn(removeName);
    until([&] { return dialogTitle() == "Remove “test device”?"; });
    clickOn("confirmButton");
    until([&] { return page->lanDevices().isEmpty() && toastText() == "Removed"; });
    EXPECT_TRUE(lan.devices().empty());
    EXPECT_EQ(control("deviceSyncDeviceName"), nullptr);

    // Closing the dialog closes the pairing window; the server keeps running.
    clickOn("deviceSyncClose");
    until([&] { return !lan.pairingOpen(); });
    EXPECT_TRUE(lan.status().running);
    EXPECT_EQ(control("deviceSyncCard"), nullptr);
    lan.stop();
}

class WebdavPage : public SyncPage {
protected:
    void chooseWebdav(SyncSettingsPage* page) {
        clickOn("syncMethod:webdav");
        until([&] { return page->target() == "webdav"; });
    }
    // The form filled and "Connect" pressed; answers the error sentence (empty on success).
    QString connect(SyncSettingsPage* page, const QString& url, const QString& user,
                    const QString& password, const QString& fingerprint = {}) {
        type("syncWebdavUrl", url);
        type("syncWebdavUser", user);
        type("syncWebdavPassword", password);
        if (!fingerprint.isEmpty()) {
            if (!control("syncWebdavFingerprint"))
                clickOn("syncWebdavAdvanced");
            type("syncWebdavFingerprint", fingerprint);
        }
        clickOn("syncSaveButton");
        idle(page);
        return page->error().value_or(QString());
    }
    testkit::TempDir served;
};

TEST_F(WebdavPage, EveryErrorSentenceComesFromTheRealFailureAndTheRightSettingsSync) {
    const std::string user = "ann", pass = "dav-pass";
    servers::WebdavServer plain(served.path(), std::nullopt, user, pass);
    add("Mail", "mail-secret-1");
    SyncSettingsPage* page = openPage();
    chooseWebdav(page);
    // Nothing is asked of the server without a user name.
    EXPECT_EQ(connect(page, QString::fromStdString(plain.url()), "", "x"),
              "WebDAV URL and username are required");
    EXPECT_EQ(connect(page, QString::fromStdString(plain.url()), "ann", "wrong"),
              "Wrong username or password. Services like Jianguoyun need an app password, not "
              "your login password.");
    const QString unreachable = connect(
        page, QStringLiteral("http://127.0.0.1:%1/tessaro/").arg(servers::freePort()), "ann", "x");
    EXPECT_TRUE(unreachable.startsWith("Can't reach the sync location"))
        << unreachable.toStdString();
    EXPECT_FALSE(page->configured());

    // A read-only server cannot get its sync folder created.
    testkit::TempDir readOnlyRoot;
    const uint16_t roPort = servers::freePort();
    servers::ChildProcess readOnly({TESSARO_RCLONE, "serve", "webdav", readOnlyRoot.path().string(),
                                    "--config", "/dev/null", "--addr",
                                    "127.0.0.1:" + std::to_string(roPort), "--user", user, "--pass",
                                    pass, "--read-only"});
    for (int i = 0; i < 200 && !servers::accepts(roPort); ++i)
        QThread::msleep(25);
    EXPECT_EQ(connect(page, QStringLiteral("http://127.0.0.1:%1/tessaro/").arg(roPort), "ann",
                      QString::fromStdString(pass)),
              "The WebDAV sync folder doesn't exist and couldn't be created. Check the address and "
              "that this account can write there.");

    // The right settings: configured, first sync, ciphertext only on the server.
    EXPECT_EQ(connect(page, "  " + QString::fromStdString(plain.url()) + "  ", "ann",
                      QString::fromStdString(pass)),
              "");
    until([&] { return page->showsHealthView(); });
    EXPECT_EQ(page->status()->webdavUrl, QString::fromStdString(plain.url()));
    EXPECT_EQ(page->lastRun()->uploaded, 1);
    const std::string stored = everythingUnder(served.path());
    EXPECT_FALSE(stored.empty());
    for (const char* secret : {"Mail", "mail-secret-1", "dav-pass", "ann@example.com"})
        EXPECT_EQ(stored.find(secret), std::string::npos) << secret;
}

TEST_F(WebdavPage, ASelfSignedServerIsTrustedOnlyWithItsFingerprint) {
    testkit::TempDir certs;
    const std::string fingerprint = servers::makeCertificate(certs.path());
    servers::WebdavServer tls(served.path(), certs.path(), "ann", "pw");
    add("Mail", "m");
    SyncSettingsPage* page = openPage();
    chooseWebdav(page);
    const QString url = QString::fromStdString(tls.url());
    const QString unpinned = connect(page, url, "ann", "pw");
    const QString host = QStringLiteral("127.0.0.1:%1").arg(tls.port());
    EXPECT_TRUE(unpinned.startsWith("Configuration incomplete: the certificate of " + host +
                                    " is not trusted; for a self-signed certificate enter its "
                                    "SHA-256 fingerprint"))
        << unpinned.toStdString();
    QString wrong = QString::fromStdString(fingerprint);
    wrong[0] = wrong[0] == 'A' ? 'B' : 'A';
    EXPECT_EQ(connect(page, url, "ann", "pw", wrong),
              "Configuration incomplete: the certificate of " + host +
                  " is not the one whose fingerprint was entered; update the fingerprint if the "
                  "server's certificate was changed");
    EXPECT_FALSE(page->configured());
    // The advanced section stays open while a fingerprint is typed.
    EXPECT_NE(control("syncWebdavFingerprint"), nullptr);
    EXPECT_EQ(connect(page, url, "ann", "pw", QString::fromStdString(fingerprint)), "");
    until([&] { return page->showsHealthView(); });
    EXPECT_EQ(page->lastRun()->uploaded, 1);
}

// The Dropbox stand-in, started before the core of this program reads where Dropbox is.
class DropboxStandIn : public ::testing::Environment {
public:
    void SetUp() override {
        root = std::make_unique<testkit::TempDir>();
        fake = std::make_unique<servers::FakeServer>(
            std::vector<std::string>{"dropbox", root->path().string()});
        ::setenv("TESSARO_DROPBOX_API_BASE", fake->base().c_str(), 1);
        ::setenv("TESSARO_DROPBOX_CONTENT_BASE", fake->base().c_str(), 1);
        ::setenv("TESSARO_DROPBOX_AUTHORIZE_URL", (fake->base() + "/oauth2/authorize").c_str(), 1);
        ::setenv("TESSARO_DROPBOX_APP_KEY", "test-app", 1);
        ::setenv("TESSARO_DROPBOX_REDIRECT_PORT", "0", 1);
    }
    void TearDown() override {
        fake.reset();
        root.reset();
    }
    static inline std::unique_ptr<testkit::TempDir> root;
    static inline std::unique_ptr<servers::FakeServer> fake;
};
const auto* const dropboxStandIn = ::testing::AddGlobalTestEnvironment(new DropboxStandIn);

class DropboxPage : public SyncPage {
protected:
    void SetUp() override {
        SyncPage::SetUp();
        // Each sign-in spends a code of its own.
        code = QStringLiteral("code-%1").arg(++codes);
        core::sync::HttpClient c({});
        c.send({"POST", fake->base() + "/_control/code?name=" + code.toStdString(), {}, {}});
    }
    const servers::FakeServer* fake = DropboxStandIn::fake.get();
    const std::filesystem::path dropboxFolder = DropboxStandIn::root->path();
    QString code;
    static inline int codes = 0;

    // What the person at the browser does: allow, and the service redirects to the app.
    static void allowInBrowser(const QUrl& authorize, const QString& code) {
        const QUrlQuery q(authorize);
        const QString redirect = q.queryItemValue("redirect_uri", QUrl::FullyDecoded);
        const QString state = q.queryItemValue("state");
        core::sync::HttpClient browser({});
        browser.send(
            {"GET", (redirect + "?code=" + code + "&state=" + state).toStdString(), {}, {}});
    }
};

TEST_F(DropboxPage, TheBrowserSignInConfiguresAndSyncs) {
    add("Mail", "mail-secret-1");
    SyncSettingsPage* page = openPage();
    const QString allowed = code;
    browser = [allowed](const QUrl& url) {
        // The browser answers a moment later, as a person would.
        QTimer::singleShot(50, [url, allowed] {
            std::thread([url, allowed] { allowInBrowser(url, allowed); }).detach();
        });
    };
    clickOn("syncMethod:dropbox");
    until([&] { return page->showsHealthView() && !page->busy(); }, 40s);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(opened.first().toString().startsWith(QString::fromStdString(fake->base())));
    EXPECT_FALSE(page->authUrl().has_value());
    EXPECT_EQ(page->status()->provider, "dropbox");
    EXPECT_EQ(page->lastRun()->uploaded, 1);
    const std::string stored = everythingUnder(dropboxFolder);
    EXPECT_FALSE(stored.empty());
    EXPECT_EQ(stored.find("mail-secret-1"), std::string::npos);
    EXPECT_EQ(stored.find("Mail"), std::string::npos);
}

TEST_F(DropboxPage, TheDeepLinkPathChecksItsCallback) {
    add("Mail", "m");
    SyncSettingsPage* page = openPage();
    // The sign-in was started elsewhere; its answer comes back as a tessaro://oauth link.
    runDetached(page->pickTarget(QStringLiteral("dropbox")));
    until([&] { return page->target() == "dropbox"; });
    const QString url = bridge_test::awaitTask(bridge().api().syncDropboxOauthStart());
    const QString state = QUrlQuery(QUrl(url)).queryItemValue("state");
    const auto callback = [&](std::optional<QString> code, std::optional<QString> st,
                              std::optional<QString> error, const QString& provider, qint64 seq) {
        ref().set(deeplinkOauthCallbackProvider,
                  std::optional<OauthCallback>(OauthCallback{provider, code, error, st, seq}));
        settle();
    };
    callback(std::nullopt, state, QString("access_denied"), "dropbox", 1);
    until([&] { return toastText() == "Authorization cancelled"; });
    callback(code, std::nullopt, std::nullopt, "dropbox", 2);
    until([&] {
        return toastText().startsWith("The authorization callback is missing its verification");
    });
    // Another provider's link changes nothing; the same callback twice is handled once.
    callback(code, state, std::nullopt, "box", 3);
    callback(code, state, std::nullopt, "dropbox", 4);
    callback(code, state, std::nullopt, "dropbox", 4);
    until([&] { return page->lastRun() && page->showsHealthView() && !page->busy(); }, 40s);
    ASSERT_TRUE(page->lastRun()) << "busy " << page->busy() << " error "
                                 << page->error().value_or("").toStdString() << " toast "
                                 << toastText().toStdString();
    EXPECT_EQ(page->status()->provider, "dropbox");
    EXPECT_TRUE(page->hasDropboxToken());
    EXPECT_EQ(page->lastRun()->uploaded, 1);
}

// ---- joining at first start

class JoinPage : public SyncPage {};

TEST_F(JoinPage, AFolderJoinUnlocksWithTheOtherComputersPasswordAndPicksAmongSeveralVaults) {
    testkit::TempDir location;
    Device first;
    first.account->createVault(services_test::kMasterPassword);
    first.add("Mail", "mail-secret-1");
    first.sync->configureFolder("local_folder", location.path().string(), std::nullopt,
                                std::nullopt);
    first.syncNow();
    account().resetLocalData();

    auto* page = show(new BootstrapFromSyncPage(ref(), window()));
    clickOn("bootstrapTab:local_folder");
    ASSERT_EQ(page->method(), BootstrapFromSyncPage::Method::localFolder);
    EXPECT_EQ(control("bootstrapMasterPassword"), nullptr);
    type("bootstrapFolderPath", QString::fromStdString(location.path().string()));
    ASSERT_TRUE(page->providerReady());
    type("bootstrapMasterPassword", "not the password");
    clickOn("bootstrapSubmit");
    until([&] { return !page->submitting() && page->error().has_value(); });
    EXPECT_FALSE(account().accountExists());

    // A second vault of that account at the same place: the picker, then the join.
    first.account->createNamedVault("work", "Work", "");
    first.sync->configureFolder("local_folder", location.path().string(), std::nullopt,
                                std::string("work"));
    first.sync->syncNow(std::string("work"));
    type("bootstrapMasterPassword", services_test::kMasterPassword);
    clickOn("bootstrapSubmit");
    until([&] { return control("bootstrapVaultPicker") != nullptr; });
    const auto rows = control("bootstrapVaultPicker")
                          ->findChildren<QWidget*>(QRegularExpression("^bootstrapVault:"));
    ASSERT_EQ(rows.size(), 2);
    clickOn("bootstrapVaultCancel");
    until([&] { return page->error() == "Selection canceled"; });
    clickOn("bootstrapSubmit");
    until([&] { return control("bootstrapVaultPicker") != nullptr; });
    click(control("bootstrapVaultPicker")
              ->findChildren<QWidget*>(QRegularExpression("^bootstrapVault:"))
              .first());
    until([&] { return !page->submitting(); });
    EXPECT_TRUE(account().isUnlocked()) << page->error().value_or("").toStdString();
    EXPECT_TRUE(ref().read(hasVaultProvider));
    EXPECT_TRUE(ref().read(isUnlockedProvider));
    EXPECT_EQ(frame->navigation().location(), "/");
}

// A computer hosting on the local network is found under "Nearby devices"; a mistyped code is
// refused under the field, the right one pairs and the password field shows.
TEST_F(JoinPage, ANearbyComputerIsFoundAndPairedByItsCode) {
    auto options = Device::testOptions();
    options.lan.discoveryPort = uint16_t(std::stoi(std::getenv("TESSARO_LAN_DISCOVERY_PORT")));
    Device host(options);
    host.account->createVault(services_test::kMasterPassword);
    host.add("Mail", "mail-secret-1");
    const auto info = host.sync->startLanServer(std::nullopt, std::nullopt);
    host.syncNow();
    account().resetLocalData();

    auto* page = show(new BootstrapFromSyncPage(ref(), window()));
    clickOn("bootstrapNearby");
    until([&] { return control("nearbyPeer:0") != nullptr; });
    ASSERT_NE(control("nearbyPeer:0"), nullptr)
        << textOf(control("nearbyNothingFound")).toStdString()
        << textOf(control("nearbyError")).toStdString();
    clickOn("nearbyPeer:0");
    QString wrong = QString::fromStdString(info.pairingCode);
    wrong[5] = wrong[5] == '0' ? '1' : '0';
    type("nearbyCodeField", wrong);
    clickOn("nearbyConnect");
    until([&] { return control("nearbyError") != nullptr; });
    EXPECT_TRUE(textOf(control("nearbyError")).startsWith("Wrong or expired code"))
        << textOf(control("nearbyError")).toStdString();
    EXPECT_TRUE(host.sync->lan().devices().empty());
    type("nearbyCodeField", QString::fromStdString(info.pairingCode));
    clickOn("nearbyConnect");
    until([&] { return page->providerReady(); });
    EXPECT_EQ(host.sync->lan().devices().size(), 1u);
    EXPECT_NE(control("bootstrapMasterPassword"), nullptr);
    host.sync->stopLanServer(std::nullopt);
}

}  // namespace
