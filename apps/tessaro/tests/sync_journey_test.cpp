// Joining at first start (from a folder, a WebDAV server or another computer on the local
// network), in the real tessaro-desktop under an X server with real clicks and
// typing: another computer (a core of its own over a data folder of its own) has published its
// vault to a folder; this fresh program goes from the welcome page to "I've used Tessaro on
// another device", picks the local folder, types its path and the other computer's master
// password, and lands in the vault with the other computer's items. Then, from the sync page the
// vault switcher's badge opens, "Sync now" brings down what the other computer added since, and
// a login made in this window goes up to it. Nothing at the folder is in the clear. Two running
// programs, each set up from its own window, sync through a folder and through WebDAV, and an
// item changed on both is decided in the conflict dialog. Each step leaves a picture in
// $TESSARO_E2E_SHOTS.
#include <gtest/gtest.h>

#include <QProcess>

#include "apps/tessaro/tests/real_desktop.h"
#include "testing/sync/sync_test_support.h"
#include "testing/sync/test_servers.h"
#include "vault_core/store/database.h"

namespace {

using tessaro::e2e::RealDesktop;
using tessaro::e2e::waitUntil;

constexpr const char* kPassword = "Another-Computer-Passphrase-9";

bool shown(RealDesktop& desktop, const QString& name) {
    const QString where = desktop.probe(QStringLiteral("where ") + name);
    return !where.isEmpty() && where != QLatin1String("none");
}

// From the intro of a fresh program to the join page, through the welcome page's "I've used
// Tessaro on another device".
void openJoinPage(RealDesktop& desktop) {
    desktop.session().environment().insert(QStringLiteral("LANGUAGE"), QStringLiteral("en"));
    desktop.session().environment().insert(QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8"));
    ASSERT_TRUE(desktop.start());
    ASSERT_TRUE(desktop.waitFor(QStringLiteral("location"), QStringLiteral("IntroPage")));
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(desktop.click(QStringLiteral("introNextButton")));
    ASSERT_TRUE(desktop.waitFor(QStringLiteral("location"), QStringLiteral("WelcomePage")));
    ASSERT_TRUE(desktop.click(QStringLiteral("welcomeJoinButton")));
    ASSERT_TRUE(
        desktop.waitFor(QStringLiteral("location"), QStringLiteral("BootstrapFromSyncPage")));
}

void typeInto(RealDesktop& desktop, const QString& name, const QString& text) {
    ASSERT_TRUE(desktop.click(name));
    ASSERT_TRUE(desktop.key(QStringLiteral("ctrl+a")));
    ASSERT_TRUE(desktop.type(text));
}

void shotsBesideTheBuild() {
    if (qEnvironmentVariableIsEmpty("TESSARO_E2E_SHOTS"))
        qputenv("TESSARO_E2E_SHOTS",
                (qEnvironmentVariable("TESSARO_BIN_DIR") + "/../sync_journey_shots").toUtf8());
}

TEST(SyncJourney, AFreshProgramJoinsTheVaultAnotherComputerPublishedToAFolder) {
    shotsBesideTheBuild();
    testkit::TempDir location;
    core::sync::testing::Device other;
    other.account->createVault(kPassword);
    other.add("Forum", "forum-secret");
    other.add("Bank", "bank-secret");
    other.sync->configureFolder("local_folder", location.path().string(), std::nullopt,
                                std::nullopt);
    ASSERT_EQ(other.syncNow().uploaded, 2u);
    RealDesktop desktop;
    openJoinPage(desktop);
    if (HasFatalFailure())
        return;
    desktop.shot(QStringLiteral("01-join"));

    ASSERT_TRUE(desktop.click(QStringLiteral("bootstrapTab:local_folder")));
    ASSERT_TRUE(waitUntil([&] { return shown(desktop, QStringLiteral("bootstrapFolderPath")); }));
    ASSERT_TRUE(desktop.click(QStringLiteral("bootstrapFolderPath")));
    ASSERT_TRUE(desktop.type(QString::fromStdString(location.path().string())));
    ASSERT_TRUE(
        waitUntil([&] { return shown(desktop, QStringLiteral("bootstrapMasterPassword")); }));
    ASSERT_TRUE(desktop.click(QStringLiteral("bootstrapMasterPassword")));
    ASSERT_TRUE(desktop.type(QStringLiteral("not the password")));
    ASSERT_TRUE(desktop.key(QStringLiteral("Return")));
    ASSERT_TRUE(waitUntil([&] { return shown(desktop, QStringLiteral("bootstrapError")); },
                          std::chrono::seconds(30)));
    desktop.shot(QStringLiteral("02-wrong-password"));

    ASSERT_TRUE(desktop.click(QStringLiteral("bootstrapMasterPassword")));
    ASSERT_TRUE(desktop.key(QStringLiteral("ctrl+a")));
    ASSERT_TRUE(desktop.type(QString::fromLatin1(kPassword)));
    ASSERT_TRUE(desktop.click(QStringLiteral("bootstrapSubmit")));
    ASSERT_TRUE(
        desktop.waitFor(QStringLiteral("location"), QStringLiteral("VaultHomePage"), 60000));
    EXPECT_TRUE(desktop.waitFor(QStringLiteral("count all"), QStringLiteral("2")));
    desktop.shot(QStringLiteral("03-joined"));
    const auto list = desktop.tessaro({"list"});
    EXPECT_NE(list.out.find("Forum"), std::string::npos) << list.out << list.err;
    EXPECT_NE(list.out.find("Bank"), std::string::npos) << list.out << list.err;

    // Down: what the other computer adds arrives on "Sync now" of the sync page.
    other.add("Mail", "mail-secret");
    ASSERT_EQ(other.syncNow().uploaded, 1u);
    ASSERT_TRUE(desktop.click(QStringLiteral("vaultSwitcherSync")));
    ASSERT_TRUE(desktop.waitFor(QStringLiteral("location"), QStringLiteral("SyncSettingsPage")));
    ASSERT_TRUE(waitUntil([&] { return shown(desktop, QStringLiteral("syncHealthButton")); }));
    desktop.shot(QStringLiteral("04-sync-page"));
    ASSERT_TRUE(desktop.click(QStringLiteral("syncHealthButton")));
    EXPECT_TRUE(
        desktop.waitFor(QStringLiteral("text syncStat:1"), QStringLiteral("Downloaded 1"), 30000));
    EXPECT_TRUE(desktop.waitFor(QStringLiteral("count all"), QStringLiteral("3")));
    desktop.shot(QStringLiteral("05-synced-down"));

    // Up: a login made in this window reaches the other computer.
    ASSERT_TRUE(desktop.click(QStringLiteral("sidebar.all")));
    ASSERT_TRUE(desktop.waitFor(QStringLiteral("location"), QStringLiteral("VaultHomePage")));
    ASSERT_TRUE(desktop.click(QStringLiteral("newItemButton")));
    ASSERT_TRUE(waitUntil([&] { return shown(desktop, QStringLiteral("newItem:login")); }));
    ASSERT_TRUE(desktop.click(QStringLiteral("newItem:login")));
    ASSERT_TRUE(waitUntil([&] { return shown(desktop, QStringLiteral("itemEditTitle")); }));
    ASSERT_TRUE(desktop.click(QStringLiteral("itemEditTitle")));
    ASSERT_TRUE(desktop.type(QStringLiteral("Chat")));
    ASSERT_TRUE(desktop.click(QStringLiteral("itemEditPassword")));
    ASSERT_TRUE(desktop.type(QStringLiteral("chat-secret")));
    ASSERT_TRUE(desktop.click(QStringLiteral("itemEditSave")));
    EXPECT_TRUE(desktop.waitFor(QStringLiteral("count all"), QStringLiteral("4")));
    ASSERT_TRUE(waitUntil([&] { return !shown(desktop, QStringLiteral("itemEditSave")); }));
    ASSERT_TRUE(desktop.click(QStringLiteral("vaultSwitcherSync")));
    ASSERT_TRUE(desktop.waitFor(QStringLiteral("location"), QStringLiteral("SyncSettingsPage")));
    ASSERT_TRUE(waitUntil([&] { return shown(desktop, QStringLiteral("syncHealthButton")); }));
    ASSERT_TRUE(desktop.click(QStringLiteral("syncHealthButton")));
    EXPECT_TRUE(
        desktop.waitFor(QStringLiteral("text syncStat:0"), QStringLiteral("Uploaded 1"), 30000));
    desktop.shot(QStringLiteral("06-synced-up"));
    other.syncNow();
    const auto there = core::sync::testing::passwords(other);
    ASSERT_EQ(there.count("Chat"), 1u);
    EXPECT_EQ(there.at("Chat"), "chat-secret");
    EXPECT_EQ(there.size(), 4u);

    // What the folder holds is ciphertext: no title and no password of any item.
    for (const auto& [file, bytes] : core::sync::testing::filesUnder(location.path()))
        for (const char* secret : {"Forum", "forum-secret", "Bank", "bank-secret", "Mail",
                                   "mail-secret", "Chat", "chat-secret"})
            EXPECT_EQ(bytes.find(secret), std::string::npos) << secret << " in " << file;
    EXPECT_TRUE(desktop.stop());
}

// Joining over WebDAV from a real server on 127.0.0.1: a wrong password is refused with the
// server's own answer, the right one connects, and the other computer's password unlocks.
TEST(SyncJourney, AFreshProgramJoinsOverWebdavAfterAWrongServerPassword) {
    shotsBesideTheBuild();
    testkit::TempDir served;
    core::sync::testing::WebdavServer server(served.path(), std::nullopt, "ann", "dav-pass");
    core::sync::testing::Device other;
    other.account->createVault(kPassword);
    other.add("Forum", "forum-secret");
    other.sync->configureWebdav(server.url(), "ann", std::string("dav-pass"), std::nullopt,
                                std::nullopt, std::nullopt);
    ASSERT_EQ(other.syncNow().uploaded, 1u);

    RealDesktop desktop;
    openJoinPage(desktop);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(desktop.click(QStringLiteral("bootstrapTab:webdav")));
    ASSERT_TRUE(waitUntil([&] { return shown(desktop, QStringLiteral("bootstrapWebdavUrl")); }));
    typeInto(desktop, QStringLiteral("bootstrapWebdavUrl"), QString::fromStdString(server.url()));
    typeInto(desktop, QStringLiteral("bootstrapWebdavUser"), QStringLiteral("ann"));
    typeInto(desktop, QStringLiteral("bootstrapWebdavPassword"), QStringLiteral("not-it"));
    ASSERT_TRUE(desktop.click(QStringLiteral("bootstrapWebdavConnect")));
    EXPECT_TRUE(waitUntil(
        [&] {
            return desktop.probe(QStringLiteral("text bootstrapError"))
                .startsWith(QLatin1String("Wrong username or password"));
        },
        std::chrono::seconds(30)))
        << desktop.probe(QStringLiteral("text bootstrapError")).toStdString();
    desktop.shot(QStringLiteral("webdav-01-wrong-password"));
    EXPECT_FALSE(shown(desktop, QStringLiteral("bootstrapMasterPassword")));

    typeInto(desktop, QStringLiteral("bootstrapWebdavPassword"), QStringLiteral("dav-pass"));
    ASSERT_TRUE(desktop.click(QStringLiteral("bootstrapWebdavConnect")));
    ASSERT_TRUE(waitUntil([&] { return shown(desktop, QStringLiteral("bootstrapMasterPassword")); },
                          std::chrono::seconds(30)));
    typeInto(desktop, QStringLiteral("bootstrapMasterPassword"), QString::fromLatin1(kPassword));
    desktop.shot(QStringLiteral("webdav-02-connected"));
    ASSERT_TRUE(desktop.click(QStringLiteral("bootstrapSubmit")));
    ASSERT_TRUE(
        desktop.waitFor(QStringLiteral("location"), QStringLiteral("VaultHomePage"), 60000));
    EXPECT_TRUE(desktop.waitFor(QStringLiteral("count all"), QStringLiteral("1")));
    desktop.shot(QStringLiteral("webdav-03-joined"));
    const auto list = desktop.tessaro({"list"});
    EXPECT_NE(list.out.find("Forum"), std::string::npos) << list.out << list.err;
    for (const auto& [file, bytes] : core::sync::testing::filesUnder(served.path()))
        for (const char* secret : {"Forum", "forum-secret"})
            EXPECT_EQ(bytes.find(secret), std::string::npos) << secret << " in " << file;
    EXPECT_TRUE(desktop.stop());
}

// Puts `text` on the session's clipboard, held by xclip until the session ends.
void copyToClipboard(RealDesktop& desktop, const std::string& text) {
    QProcess* xclip = desktop.session().start(
        QStringLiteral("xclip"), {QStringLiteral("-i"), QStringLiteral("-selection"),
                                  QStringLiteral("clipboard"), QStringLiteral("-quiet")});
    ASSERT_NE(xclip, nullptr);
    ASSERT_TRUE(xclip->waitForStarted());
    xclip->write(text.c_str());
    ASSERT_TRUE(xclip->waitForBytesWritten());
    xclip->closeWriteChannel();
    const QString expected = QString::fromStdString(text);
    // Until the one before it has let go, the clipboard has no text or the old one.
    ASSERT_TRUE(waitUntil([&] {
        QProcess read;
        read.setProcessEnvironment(desktop.session().environment());
        read.start(QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"),
                                             QStringLiteral("clipboard")});
        return read.waitForFinished(5000) && read.exitCode() == 0 &&
               QString::fromUtf8(read.readAllStandardOutput()) == expected;
    }));
}

std::string pairingPayload(const core::sync::LanServerInfo& info, const std::string& code) {
    return R"({"t":"tessaro-lan","v":1,"h":"127.0.0.1","p":)" + std::to_string(info.port) +
           R"(,"c":")" + code + R"(","k":")" + info.fingerprint + R"("})";
}

// Joining the other computer on the local network: its pairing payload is read from the
// clipboard by "Scan", a payload with the wrong code is refused, the right one pairs, and the
// other computer's password unlocks its items here.
TEST(SyncJourney, AFreshProgramJoinsAnotherComputerOnTheLocalNetworkByItsPairingCode) {
    shotsBesideTheBuild();
    core::sync::testing::Device other;
    other.account->createVault(kPassword);
    other.add("Forum", "forum-secret");
    other.add("Bank", "bank-secret");
    const auto info = other.sync->startLanServer(std::nullopt, std::nullopt);
    ASSERT_TRUE(info.running);
    ASSERT_EQ(other.syncNow().uploaded, 2u);
    const std::string wrong = info.pairingCode == "000000" ? "111111" : "000000";

    RealDesktop desktop;
    openJoinPage(desktop);
    if (HasFatalFailure())
        return;
    copyToClipboard(desktop, pairingPayload(info, wrong));
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(desktop.click(QStringLiteral("bootstrapScan")));
    EXPECT_TRUE(waitUntil(
        [&] {
            return desktop.probe(QStringLiteral("text bootstrapError"))
                .startsWith(QLatin1String("Wrong or expired code"));
        },
        std::chrono::seconds(30)))
        << desktop.probe(QStringLiteral("text bootstrapError")).toStdString();
    desktop.shot(QStringLiteral("lan-01-wrong-code"));
    EXPECT_FALSE(shown(desktop, QStringLiteral("bootstrapMasterPassword")));
    EXPECT_TRUE(other.sync->lan().devices().empty());
    ASSERT_TRUE(desktop.click(QStringLiteral("bootstrapChangeMethod")));
    ASSERT_TRUE(waitUntil([&] { return shown(desktop, QStringLiteral("bootstrapScan")); }));

    copyToClipboard(desktop, pairingPayload(info, info.pairingCode));
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(desktop.click(QStringLiteral("bootstrapScan")));
    ASSERT_TRUE(waitUntil([&] { return shown(desktop, QStringLiteral("bootstrapMasterPassword")); },
                          std::chrono::seconds(30)));
    EXPECT_EQ(other.sync->lan().devices().size(), 1u);
    typeInto(desktop, QStringLiteral("bootstrapMasterPassword"), QString::fromLatin1(kPassword));
    desktop.shot(QStringLiteral("lan-02-paired"));
    ASSERT_TRUE(desktop.click(QStringLiteral("bootstrapSubmit")));
    ASSERT_TRUE(
        desktop.waitFor(QStringLiteral("location"), QStringLiteral("VaultHomePage"), 60000));
    EXPECT_TRUE(desktop.waitFor(QStringLiteral("count all"), QStringLiteral("2")));
    desktop.shot(QStringLiteral("lan-03-joined"));
    const auto list = desktop.tessaro({"list"});
    EXPECT_NE(list.out.find("Forum"), std::string::npos) << list.out << list.err;
    EXPECT_NE(list.out.find("Bank"), std::string::npos) << list.out << list.err;
    EXPECT_TRUE(desktop.stop());
}

QString dataDirOf(RealDesktop& desktop) {
    return desktop.session().environment().value(QStringLiteral("TESSARO_DATA_DIR"));
}

// The account's vault over the data folder of a program that is not running, unlocked with the
// master password: what that computer's core holds, read or changed as by the core itself.
struct StoreOf {
    explicit StoreOf(const QString& dir) : account(optionsFor(dir)), items(account) {
        account.unlock(kPassword);
    }
    static core::AccountOptions optionsFor(const QString& dir) {
        core::AccountOptions o;
        o.dataDir = dir.toStdString();
        o.kdf = core::crypto::minimumParams();
        return o;
    }
    std::map<std::string, core::items::ItemSummary> byTitle() {
        std::map<std::string, core::items::ItemSummary> out;
        for (const auto& s : items.listItems(core::items::VaultScope::active()))
            if (!s.deletedAt)
                out.emplace(s.title, s);
        return out;
    }
    std::map<std::string, std::string> passwords() {
        std::map<std::string, std::string> out;
        for (const auto& [title, s] : byTitle())
            out.emplace(title, core::sync::testing::passwordOf(items.getItem(s.id, std::nullopt)));
        return out;
    }
    void edit(const std::string& title, const std::string& password) {
        const auto s = byTitle().at(title);
        items.updateItem(s.id, s.version, core::sync::testing::loginItem(title, password),
                         std::nullopt);
    }
    core::Account account;
    core::items::Items items;
};

void unlockInWindow(RealDesktop& desktop) {
    ASSERT_TRUE(desktop.waitFor(QStringLiteral("location"), QStringLiteral("UnlockPage"), 30000));
    typeInto(desktop, QStringLiteral("unlockPasswordEditor"), QString::fromLatin1(kPassword));
    ASSERT_TRUE(desktop.key(QStringLiteral("Return")));
    ASSERT_TRUE(
        desktop.waitFor(QStringLiteral("location"), QStringLiteral("VaultHomePage"), 30000));
}

// The sync page from the vault switcher's badge.
void openSyncPage(RealDesktop& desktop) {
    ASSERT_TRUE(desktop.click(QStringLiteral("vaultSwitcherSync")));
    ASSERT_TRUE(desktop.waitFor(QStringLiteral("location"), QStringLiteral("SyncSettingsPage")));
    ASSERT_TRUE(waitUntil([&] { return shown(desktop, QStringLiteral("syncHealthButton")); }));
}

// "Sync now" on the sync page, until the run's closing toast.
void syncNowInWindow(RealDesktop& desktop) {
    openSyncPage(desktop);
    if (::testing::Test::HasFatalFailure())
        return;
    // An earlier run's toast goes first, so that the one awaited is this run's.
    waitUntil([&] { return desktop.probe(QStringLiteral("toast")) == QLatin1String("none"); },
              std::chrono::seconds(15));
    ASSERT_TRUE(desktop.click(QStringLiteral("syncHealthButton")));
    ASSERT_TRUE(waitUntil(
        [&] {
            return desktop.probe(QStringLiteral("toast"))
                .startsWith(QLatin1String("Sync complete"));
        },
        std::chrono::seconds(30)))
        << desktop.probe(QStringLiteral("toast")).toStdString();
}

// `tessaro edit` in the program's terminal, allowed in its window.
void editFromTerminal(RealDesktop& desktop, const std::string& title, const std::string& password) {
    auto running = desktop.tessaroAsync({"edit", title, "password", password});
    ASSERT_TRUE(desktop.waitFor(QStringLiteral("dialog"), QStringLiteral("Confirm item change")));
    ASSERT_TRUE(desktop.click(QStringLiteral("confirmButton")));
    const auto done = running.get();
    ASSERT_EQ(done.exit_code, 0) << done.err;
}

// A program started over a data folder holding a vault with `logins` (title, password) made
// before it starts, unlocked in its window; answers the items' ids by title.
std::map<std::string, std::string> startWithVault(
    RealDesktop& desktop, const std::vector<std::pair<std::string, std::string>>& logins) {
    std::map<std::string, std::string> ids;
    desktop.session().environment().insert(QStringLiteral("LANGUAGE"), QStringLiteral("en"));
    desktop.session().environment().insert(QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8"));
    EXPECT_TRUE(desktop.startSession());
    {
        core::Account account(StoreOf::optionsFor(dataDirOf(desktop)));
        account.createVault(kPassword);
        core::items::Items items(account);
        for (const auto& [title, password] : logins)
            ids[title] =
                items.createItem(core::sync::testing::loginItem(title, password), std::nullopt).id;
        account.lockVault();
    }
    EXPECT_TRUE(desktop.start());
    unlockInWindow(desktop);
    return ids;
}

// Two programs on two data folders of one account, each set up from its own window: the first
// turns on its machine's synced folder on the sync page, the second joins that vault at first
// start. A login made in the second window reaches the first. Then both change the same two
// items (the second while it is closed, with its location set to leave conflicts to the user);
// its "Sync now" asks which version wins, and each decision reaches both cores: the remote
// version of one item, the local version of the other.
TEST(SyncJourney, TwoProgramsSyncBothWaysAndAConflictIsDecidedInTheWindow) {
    shotsBesideTheBuild();
    testkit::TempDir location;
    const QString folder = QString::fromStdString(location.path().string());

    RealDesktop first;
    first.session().environment().insert(QStringLiteral("TESSARO_ICLOUD_CONTAINER"), folder);
    const auto ids = startWithVault(first, {{"Forum", "forum-1"}, {"Bank", "bank-1"}});
    if (HasFailure())
        return;
    const std::string forumId = ids.at("Forum"), bankId = ids.at("Bank");

    // The first program turns sync on with its machine's synced folder; the first run sends
    // both items up. (Until the page has found the folder, the method opens its form instead,
    // whose button saves it.)
    ASSERT_TRUE(first.click(QStringLiteral("vaultSwitcherSync")));
    ASSERT_TRUE(first.waitFor(QStringLiteral("location"), QStringLiteral("SyncSettingsPage")));
    ASSERT_TRUE(waitUntil([&] { return shown(first, QStringLiteral("syncMethod:icloud")); }));
    first.shot(QStringLiteral("two-00-first-sync-page"));
    ASSERT_TRUE(first.click(QStringLiteral("syncMethod:icloud")));
    ASSERT_TRUE(waitUntil([&] {
        return shown(first, QStringLiteral("syncStat:0")) ||
               shown(first, QStringLiteral("syncSaveButton"));
    }));
    if (!shown(first, QStringLiteral("syncStat:0"))) {
        ASSERT_TRUE(first.click(QStringLiteral("syncSaveButton")));
    }
    EXPECT_TRUE(
        first.waitFor(QStringLiteral("text syncStat:0"), QStringLiteral("Uploaded 2"), 30000));
    EXPECT_TRUE(first.waitFor(QStringLiteral("text syncHealthTitle"), QStringLiteral("Synced")));
    first.shot(QStringLiteral("two-01-first-synced"));

    // The second joins from the welcome page with the folder's path and the first's password.
    RealDesktop second;
    openJoinPage(second);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(second.click(QStringLiteral("bootstrapTab:local_folder")));
    ASSERT_TRUE(waitUntil([&] { return shown(second, QStringLiteral("bootstrapFolderPath")); }));
    typeInto(second, QStringLiteral("bootstrapFolderPath"), folder);
    ASSERT_TRUE(
        waitUntil([&] { return shown(second, QStringLiteral("bootstrapMasterPassword")); }));
    typeInto(second, QStringLiteral("bootstrapMasterPassword"), QString::fromLatin1(kPassword));
    ASSERT_TRUE(second.click(QStringLiteral("bootstrapSubmit")));
    ASSERT_TRUE(second.waitFor(QStringLiteral("location"), QStringLiteral("VaultHomePage"), 60000));
    EXPECT_TRUE(second.waitFor(QStringLiteral("count all"), QStringLiteral("2")));

    // A login made in the second window arrives in the first.
    ASSERT_TRUE(second.click(QStringLiteral("newItemButton")));
    ASSERT_TRUE(waitUntil([&] { return shown(second, QStringLiteral("newItem:login")); }));
    ASSERT_TRUE(second.click(QStringLiteral("newItem:login")));
    ASSERT_TRUE(waitUntil([&] { return shown(second, QStringLiteral("itemEditTitle")); }));
    typeInto(second, QStringLiteral("itemEditTitle"), QStringLiteral("Chat"));
    typeInto(second, QStringLiteral("itemEditPassword"), QStringLiteral("chat-secret"));
    ASSERT_TRUE(second.click(QStringLiteral("itemEditSave")));
    EXPECT_TRUE(second.waitFor(QStringLiteral("count all"), QStringLiteral("3")));
    ASSERT_TRUE(waitUntil([&] { return !shown(second, QStringLiteral("itemEditSave")); }));
    syncNowInWindow(second);
    if (HasFatalFailure())
        return;
    syncNowInWindow(first);
    if (HasFatalFailure())
        return;
    EXPECT_TRUE(first.waitFor(QStringLiteral("count all"), QStringLiteral("3"), 30000));
    first.shot(QStringLiteral("two-02-arrived-from-the-second"));

    // Both change Forum and Bank: the second while it is closed, the first in its window, sent
    // up before the second comes back.
    ASSERT_TRUE(second.stop());
    {
        StoreOf store(dataDirOf(second));
        store.edit("Forum", "forum-second");
        store.edit("Bank", "bank-second");
    }
    {
        auto db = core::store::Database::open(
            std::filesystem::path(dataDirOf(second).toStdString()) / "vault.db");
        db.run("UPDATE sync_config SET conflict_strategy = ?", std::string("manual"));
        ASSERT_EQ(db.changes(), 1);
    }
    editFromTerminal(first, "Forum", "forum-first");
    if (HasFatalFailure())
        return;
    editFromTerminal(first, "Bank", "bank-first");
    if (HasFatalFailure())
        return;
    syncNowInWindow(first);
    if (HasFatalFailure())
        return;

    ASSERT_TRUE(second.start());
    unlockInWindow(second);
    if (HasFatalFailure())
        return;
    openSyncPage(second);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(second.click(QStringLiteral("syncHealthButton")));
    ASSERT_TRUE(second.waitFor(QStringLiteral("dialog"),
                               QStringLiteral("2 item(s) have sync conflicts"), 30000));
    EXPECT_TRUE(shown(second, QStringLiteral("conflictRow:") + QString::fromStdString(forumId)));
    EXPECT_TRUE(shown(second, QStringLiteral("conflictRow:") + QString::fromStdString(bankId)));
    ASSERT_TRUE(
        second.click(QStringLiteral("conflictPill:remote:") + QString::fromStdString(forumId)));
    second.shot(QStringLiteral("two-03-conflict-dialog"));
    ASSERT_TRUE(second.click(QStringLiteral("conflictApply")));
    ASSERT_TRUE(second.waitFor(QStringLiteral("dialog"), QStringLiteral("none"), 30000));
    EXPECT_TRUE(second.waitFor(QStringLiteral("text syncStat:5"),
                               QStringLiteral("Pending conflicts 0"), 30000));
    second.shot(QStringLiteral("two-04-decided"));
    syncNowInWindow(first);
    if (HasFatalFailure())
        return;

    ASSERT_TRUE(first.stop());
    ASSERT_TRUE(second.stop());
    const std::map<std::string, std::string> expected = {
        {"Forum", "forum-first"}, {"Bank", "bank-second"}, {"Chat", "chat-secret"}};
    EXPECT_EQ(StoreOf(dataDirOf(second)).passwords(), expected);
    EXPECT_EQ(StoreOf(dataDirOf(first)).passwords(), expected);
    for (const auto& [file, bytes] : core::sync::testing::filesUnder(location.path()))
        for (const char* secret : {"Forum", "forum-", "Bank", "bank-", "Chat", "chat-secret"})
            EXPECT_EQ(bytes.find(secret), std::string::npos) << secret << " in " << file;
}

// Two programs over a real WebDAV server on 127.0.0.1, each set up from its window: the first
// connects from the sync page (a wrong server password is refused with the server's answer),
// the second joins at first start. A login made in the second reaches the first, an edit made in
// the first reaches the second, and the server holds ciphertext only.
TEST(SyncJourney, TwoProgramsSyncBothWaysThroughAWebdavServer) {
    shotsBesideTheBuild();
    testkit::TempDir served;
    core::sync::testing::WebdavServer server(served.path(), std::nullopt, "ann", "dav-pass");
    const QString url = QString::fromStdString(server.url());

    RealDesktop first;
    startWithVault(first, {{"Forum", "forum-1"}});
    if (HasFailure())
        return;
    ASSERT_TRUE(first.click(QStringLiteral("vaultSwitcherSync")));
    ASSERT_TRUE(first.waitFor(QStringLiteral("location"), QStringLiteral("SyncSettingsPage")));
    ASSERT_TRUE(waitUntil([&] { return shown(first, QStringLiteral("syncMethod:webdav")); }));
    ASSERT_TRUE(first.click(QStringLiteral("syncMethod:webdav")));
    ASSERT_TRUE(waitUntil([&] { return shown(first, QStringLiteral("syncWebdavUrl")); }));
    typeInto(first, QStringLiteral("syncWebdavUrl"), url);
    typeInto(first, QStringLiteral("syncWebdavUser"), QStringLiteral("ann"));
    typeInto(first, QStringLiteral("syncWebdavPassword"), QStringLiteral("not-it"));
    ASSERT_TRUE(first.click(QStringLiteral("syncSaveButton")));
    EXPECT_TRUE(waitUntil(
        [&] {
            return first.probe(QStringLiteral("text syncError"))
                .startsWith(QLatin1String("Wrong username or password"));
        },
        std::chrono::seconds(30)))
        << first.probe(QStringLiteral("text syncError")).toStdString();
    first.shot(QStringLiteral("dav-01-wrong-password"));
    typeInto(first, QStringLiteral("syncWebdavPassword"), QStringLiteral("dav-pass"));
    ASSERT_TRUE(first.click(QStringLiteral("syncSaveButton")));
    EXPECT_TRUE(
        first.waitFor(QStringLiteral("text syncStat:0"), QStringLiteral("Uploaded 1"), 30000));
    first.shot(QStringLiteral("dav-02-first-synced"));

    RealDesktop second;
    openJoinPage(second);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(second.click(QStringLiteral("bootstrapTab:webdav")));
    ASSERT_TRUE(waitUntil([&] { return shown(second, QStringLiteral("bootstrapWebdavUrl")); }));
    typeInto(second, QStringLiteral("bootstrapWebdavUrl"), url);
    typeInto(second, QStringLiteral("bootstrapWebdavUser"), QStringLiteral("ann"));
    typeInto(second, QStringLiteral("bootstrapWebdavPassword"), QStringLiteral("dav-pass"));
    ASSERT_TRUE(second.click(QStringLiteral("bootstrapWebdavConnect")));
    ASSERT_TRUE(waitUntil([&] { return shown(second, QStringLiteral("bootstrapMasterPassword")); },
                          std::chrono::seconds(30)));
    typeInto(second, QStringLiteral("bootstrapMasterPassword"), QString::fromLatin1(kPassword));
    ASSERT_TRUE(second.click(QStringLiteral("bootstrapSubmit")));
    ASSERT_TRUE(second.waitFor(QStringLiteral("location"), QStringLiteral("VaultHomePage"), 60000));
    EXPECT_TRUE(second.waitFor(QStringLiteral("count all"), QStringLiteral("1")));

    ASSERT_TRUE(second.click(QStringLiteral("newItemButton")));
    ASSERT_TRUE(waitUntil([&] { return shown(second, QStringLiteral("newItem:login")); }));
    ASSERT_TRUE(second.click(QStringLiteral("newItem:login")));
    ASSERT_TRUE(waitUntil([&] { return shown(second, QStringLiteral("itemEditTitle")); }));
    typeInto(second, QStringLiteral("itemEditTitle"), QStringLiteral("Chat"));
    typeInto(second, QStringLiteral("itemEditPassword"), QStringLiteral("chat-secret"));
    ASSERT_TRUE(second.click(QStringLiteral("itemEditSave")));
    EXPECT_TRUE(second.waitFor(QStringLiteral("count all"), QStringLiteral("2")));
    ASSERT_TRUE(waitUntil([&] { return !shown(second, QStringLiteral("itemEditSave")); }));
    syncNowInWindow(second);
    if (HasFatalFailure())
        return;
    syncNowInWindow(first);
    if (HasFatalFailure())
        return;
    EXPECT_TRUE(first.waitFor(QStringLiteral("count all"), QStringLiteral("2"), 30000));

    editFromTerminal(first, "Forum", "forum-first");
    if (HasFatalFailure())
        return;
    syncNowInWindow(first);
    if (HasFatalFailure())
        return;
    syncNowInWindow(second);
    if (HasFatalFailure())
        return;
    second.shot(QStringLiteral("dav-03-second-synced"));
    ASSERT_TRUE(first.stop());
    ASSERT_TRUE(second.stop());
    const std::map<std::string, std::string> expected = {{"Forum", "forum-first"},
                                                         {"Chat", "chat-secret"}};
    EXPECT_EQ(StoreOf(dataDirOf(second)).passwords(), expected);
    EXPECT_EQ(StoreOf(dataDirOf(first)).passwords(), expected);
    for (const auto& [file, bytes] : core::sync::testing::filesUnder(served.path()))
        for (const char* secret : {"Forum", "forum-", "Chat", "chat-secret", "dav-pass"})
            EXPECT_EQ(bytes.find(secret), std::string::npos) << secret << " in " << file;
}

}  // namespace
