// Sync set up from the real tessaro-desktop windows, under an X server with real clicks and
// typing. A fresh program joins at first start the vault another computer (a core of its own
// over a data folder of its own) published to a folder (picking among the two vaults there), to
// a WebDAV server or on the local network; from the sync page the vault switcher's badge opens,
// "Sync now" brings down what the other computer added since and sends up a login made in the
// window, and a folder that lost its index gets this computer's again. Two running programs,
// each set up from its own window, sync both ways through a folder (an item changed on both
// decided in the conflict dialog), a WebDAV server, the Dropbox stand-in (signed in through
// the browser and through the app's own link) and one of them hosting on the local network
// (joined by the code its dialog shows). Nothing at a location, and nothing that crossed the
// network, is in the clear. Each step leaves a picture in $TESSARO_E2E_SHOTS.
#include <gtest/gtest.h>

#include <QProcess>
#include <algorithm>
#include <functional>
#include <iostream>

#include "apps/tessaro/tests/real_desktop.h"
#include "apps/tessaro/tests/sync_capture.h"
#include "testing/sync/sync_test_support.h"
#include "testing/sync/test_servers.h"
#include "vault_core/store/database.h"

namespace {

using tessaro::e2e::RealDesktop;
using tessaro::e2e::shown;
using tessaro::e2e::waitUntil;

constexpr const char* kSyncPassword = "Another-Computer-Passphrase-9";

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

void replaceText(RealDesktop& desktop, const QString& name, const QString& text) {
    ASSERT_TRUE(desktop.click(name));
    ASSERT_TRUE(desktop.key(QStringLiteral("ctrl+a")));
    ASSERT_TRUE(desktop.type(text));
}

void shotsBesideTheBuild() {
    if (qEnvironmentVariableIsEmpty("TESSARO_E2E_SHOTS"))
        qputenv("TESSARO_E2E_SHOTS",
                (qEnvironmentVariable("TESSARO_BIN_DIR") + "/../sync_journey_shots").toUtf8());
}

QString dataDirOf(RealDesktop& desktop) {
    return desktop.session().environment().value(QStringLiteral("TESSARO_DATA_DIR"));
}

// The account's vault over the data folder of a program that is not running, unlocked with the
// master password: what that computer's core holds, read or changed as by the core itself.
struct StoreOf {
    explicit StoreOf(const QString& dir) : account(optionsFor(dir)), items(account) {
        account.unlock(kSyncPassword);
    }
    static core::AccountOptions optionsFor(const QString& dir) {
        core::AccountOptions o;
        o.dataDir = dir.toStdString();
        o.kdf = core::crypto::minimumParams();
        return o;
    }
    std::map<std::string, core::items::ItemSummary> byTitle() {
        std::map<std::string, core::items::ItemSummary> out;
        for (const auto& s : items.reads().listItems(core::items::VaultScope::active()))
            if (!s.deletedAt)
                out.emplace(s.title, s);
        return out;
    }
    std::map<std::string, std::string> passwords() {
        std::map<std::string, std::string> out;
        for (const auto& [title, s] : byTitle())
            out.emplace(title,
                        core::sync::testing::passwordOf(items.reads().getItem(s.id, std::nullopt)));
        return out;
    }
    void edit(const std::string& title, const std::string& password) {
        const auto s = byTitle().at(title);
        items.writes().updateItem(s.id, s.version, core::sync::testing::loginItem(title, password),
                                  std::nullopt);
    }
    core::Account account;
    core::items::Items items;
};

void unlockInWindow(RealDesktop& desktop) {
    ASSERT_TRUE(desktop.waitFor(QStringLiteral("location"), QStringLiteral("UnlockPage"), 30000));
    replaceText(desktop, QStringLiteral("unlockPasswordEditor"),
                QString::fromLatin1(kSyncPassword));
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
        account.createVault(kSyncPassword);
        core::items::Items items(account);
        for (const auto& [title, password] : logins)
            ids[title] =
                items.writes()
                    .createItem(core::sync::testing::loginItem(title, password), std::nullopt)
                    .id;
        account.lockVault();
    }
    EXPECT_TRUE(desktop.start());
    unlockInWindow(desktop);
    return ids;
}

// A login made in the window from "New item"; `count` is how many items the list then holds.
void makeLogin(RealDesktop& desktop, const QString& title, const QString& password, int count) {
    ASSERT_TRUE(desktop.click(QStringLiteral("newItemButton")));
    ASSERT_TRUE(waitUntil([&] { return shown(desktop, QStringLiteral("newItem:login")); }));
    ASSERT_TRUE(desktop.click(QStringLiteral("newItem:login")));
    ASSERT_TRUE(waitUntil([&] { return shown(desktop, QStringLiteral("itemEditTitle")); }));
    replaceText(desktop, QStringLiteral("itemEditTitle"), title);
    replaceText(desktop, QStringLiteral("itemEditPassword"), password);
    ASSERT_TRUE(desktop.click(QStringLiteral("itemEditSave")));
    EXPECT_TRUE(desktop.waitFor(QStringLiteral("count all"), QString::number(count)));
    ASSERT_TRUE(waitUntil([&] { return !shown(desktop, QStringLiteral("itemEditSave")); }));
}

// A fresh program joins at first start: `connect` picks the way and fills in what it asks
// until the master password field shows; then the other computer's password, "Connect and
// sync", and the vault with `count` items.
void joinAtFirstStart(RealDesktop& desktop, const std::function<void()>& connect, int count) {
    openJoinPage(desktop);
    if (::testing::Test::HasFatalFailure())
        return;
    connect();
    if (::testing::Test::HasFatalFailure())
        return;
    ASSERT_TRUE(waitUntil([&] { return shown(desktop, QStringLiteral("bootstrapMasterPassword")); },
                          std::chrono::seconds(30)));
    replaceText(desktop, QStringLiteral("bootstrapMasterPassword"),
                QString::fromLatin1(kSyncPassword));
    ASSERT_TRUE(desktop.click(QStringLiteral("bootstrapSubmit")));
    ASSERT_TRUE(
        desktop.waitFor(QStringLiteral("location"), QStringLiteral("VaultHomePage"), 60000));
    EXPECT_TRUE(desktop.waitFor(QStringLiteral("count all"), QString::number(count)));
}

// No file under `root` holds any of `secrets`.
void expectCiphertextOnly(const std::filesystem::path& root,
                          std::initializer_list<const char*> secrets) {
    const auto files = core::sync::testing::filesUnder(root);
    EXPECT_FALSE(files.empty()) << "nothing reached " << root;
    for (const auto& [file, bytes] : files)
        for (const char* secret : secrets)
            EXPECT_EQ(bytes.find(secret), std::string::npos) << secret << " in " << file;
}

// Both programs quit; then both computers' cores hold exactly `expected` (title, password).
void expectBothHold(RealDesktop& first, RealDesktop& second,
                    const std::map<std::string, std::string>& expected) {
    ASSERT_TRUE(first.stop());
    ASSERT_TRUE(second.stop());
    EXPECT_EQ(StoreOf(dataDirOf(first)).passwords(), expected);
    EXPECT_EQ(StoreOf(dataDirOf(second)).passwords(), expected);
}

// Both ways between two running programs of one vault that hold `count` items: a login "Chat"
// made in the second window reaches the first on their "Sync now", then "Forum" changed in the
// first (from its terminal) reaches the second. Both programs quit; both cores then hold the
// same items, `others` besides those two.
void syncBothWays(RealDesktop& first, RealDesktop& second, int count,
                  std::map<std::string, std::string> others) {
    makeLogin(second, QStringLiteral("Chat"), QStringLiteral("chat-secret"), count + 1);
    if (::testing::Test::HasFatalFailure())
        return;
    syncNowInWindow(second);
    if (::testing::Test::HasFatalFailure())
        return;
    syncNowInWindow(first);
    if (::testing::Test::HasFatalFailure())
        return;
    EXPECT_TRUE(first.waitFor(QStringLiteral("count all"), QString::number(count + 1), 30000));
    editFromTerminal(first, "Forum", "forum-first");
    if (::testing::Test::HasFatalFailure())
        return;
    syncNowInWindow(first);
    if (::testing::Test::HasFatalFailure())
        return;
    syncNowInWindow(second);
    if (::testing::Test::HasFatalFailure())
        return;
    second.shot(QStringLiteral("both-ways"));
    others["Forum"] = "forum-first";
    others["Chat"] = "chat-secret";
    expectBothHold(first, second, others);
}

// The folders at a sync location that hold a vault's index, oldest first.
std::vector<std::string> indexFolders(const std::filesystem::path& location) {
    std::vector<std::pair<std::filesystem::file_time_type, std::string>> found;
    for (const auto& e : std::filesystem::directory_iterator(location))
        if (std::filesystem::exists(e.path() / "sync.manifest"))
            found.emplace_back(std::filesystem::last_write_time(e.path() / "sync.manifest"),
                               e.path().filename().string());
    std::sort(found.begin(), found.end());
    std::vector<std::string> out;
    out.reserve(found.size());
    for (auto& f : found)
        out.push_back(f.second);
    return out;
}

TEST(SyncJourney, AFreshProgramJoinsTheVaultAnotherComputerPublishedToAFolder) {
    shotsBesideTheBuild();
    testkit::TempDir location;
    core::sync::testing::Device other;
    other.account->createVault(kSyncPassword);
    other.add("Forum", "forum-secret");
    other.add("Bank", "bank-secret");
    other.sync->configureFolder("local_folder", location.path().string(), std::nullopt,
                                std::nullopt);
    ASSERT_EQ(other.syncNow().uploaded, 2u);
    // The folder also holds a second vault of that account: joining asks which one.
    const std::string personal = indexFolders(location.path()).at(0);
    const std::string work = other.account->newVaultId();
    other.account->createNamedVault(work, "Work", "");
    other.items->writes().createItem(core::sync::testing::loginItem("Payroll", "payroll-secret"),
                                     work);
    other.sync->configureFolder("local_folder", location.path().string(), std::nullopt, work);
    other.sync->syncNow(work);
    const auto folders = indexFolders(location.path());
    ASSERT_EQ(folders.size(), 2u);
    const std::string workFolder = folders[0] == personal ? folders[1] : folders[0];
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
    ASSERT_TRUE(desktop.type(QString::fromLatin1(kSyncPassword)));
    ASSERT_TRUE(desktop.click(QStringLiteral("bootstrapSubmit")));
    ASSERT_TRUE(waitUntil([&] { return shown(desktop, QStringLiteral("bootstrapVaultPicker")); },
                          std::chrono::seconds(30)));
    EXPECT_TRUE(
        shown(desktop, QStringLiteral("bootstrapVault:") + QString::fromStdString(workFolder)));
    desktop.shot(QStringLiteral("03-vault-picker"));
    ASSERT_TRUE(
        desktop.click(QStringLiteral("bootstrapVault:") + QString::fromStdString(personal)));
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
    makeLogin(desktop, QStringLiteral("Chat"), QStringLiteral("chat-secret"), 4);
    if (HasFatalFailure())
        return;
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

    // The folder loses its index (tidied away by hand, say): the next sync fails, and the card
    // offers to republish this computer's index, which asks first.
    std::filesystem::remove(location.path() / personal / "sync.manifest");
    ASSERT_TRUE(desktop.click(QStringLiteral("syncHealthButton")));
    ASSERT_TRUE(desktop.waitFor(QStringLiteral("text syncHealthButton"),
                                QStringLiteral("Republish index"), 30000));
    EXPECT_TRUE(
        desktop.waitFor(QStringLiteral("text syncHealthTitle"), QStringLiteral("Sync failed")));
    desktop.shot(QStringLiteral("07-index-lost"));
    ASSERT_TRUE(desktop.click(QStringLiteral("syncHealthButton")));
    ASSERT_TRUE(desktop.waitFor(QStringLiteral("dialog"),
                                QStringLiteral("Republish this device's index?")));
    ASSERT_TRUE(desktop.click(QStringLiteral("confirmButton")));
    EXPECT_TRUE(waitUntil(
        [&] {
            return desktop.probe(QStringLiteral("toast")) == QLatin1String("Index republished");
        },
        std::chrono::seconds(30)))
        << desktop.probe(QStringLiteral("toast")).toStdString();
    EXPECT_TRUE(desktop.waitFor(QStringLiteral("text syncHealthTitle"), QStringLiteral("Synced")));
    desktop.shot(QStringLiteral("08-index-republished"));
    EXPECT_TRUE(std::filesystem::exists(location.path() / personal / "sync.manifest"));
    other.add("Notes", "notes-secret");
    other.syncNow();
    EXPECT_EQ(core::sync::testing::passwords(other).size(), 5u);
    ASSERT_TRUE(desktop.click(QStringLiteral("syncHealthButton")));
    EXPECT_TRUE(desktop.waitFor(QStringLiteral("count all"), QStringLiteral("5"), 30000));

    // What the folder holds is ciphertext: no title and no password of any item.
    expectCiphertextOnly(location.path(), {"Forum", "forum-secret", "Bank", "bank-secret", "Mail",
                                           "mail-secret", "Chat", "chat-secret", "Payroll",
                                           "payroll-secret", "Notes", "notes-secret"});
    EXPECT_TRUE(desktop.stop());
}

// Joining over WebDAV from a real server on 127.0.0.1: a wrong password is refused with the
// server's own answer, the right one connects, and the other computer's password unlocks.
TEST(SyncJourney, AFreshProgramJoinsOverWebdavAfterAWrongServerPassword) {
    shotsBesideTheBuild();
    testkit::TempDir served;
    core::sync::testing::WebdavServer server(served.path(), std::nullopt, "ann", "dav-pass");
    core::sync::testing::Device other;
    other.account->createVault(kSyncPassword);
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
    replaceText(desktop, QStringLiteral("bootstrapWebdavUrl"),
                QString::fromStdString(server.url()));
    replaceText(desktop, QStringLiteral("bootstrapWebdavUser"), QStringLiteral("ann"));
    replaceText(desktop, QStringLiteral("bootstrapWebdavPassword"), QStringLiteral("not-it"));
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

    replaceText(desktop, QStringLiteral("bootstrapWebdavPassword"), QStringLiteral("dav-pass"));
    ASSERT_TRUE(desktop.click(QStringLiteral("bootstrapWebdavConnect")));
    ASSERT_TRUE(waitUntil([&] { return shown(desktop, QStringLiteral("bootstrapMasterPassword")); },
                          std::chrono::seconds(30)));
    replaceText(desktop, QStringLiteral("bootstrapMasterPassword"),
                QString::fromLatin1(kSyncPassword));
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
    other.account->createVault(kSyncPassword);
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
    replaceText(desktop, QStringLiteral("bootstrapMasterPassword"),
                QString::fromLatin1(kSyncPassword));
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
    joinAtFirstStart(
        second,
        [&] {
            ASSERT_TRUE(second.click(QStringLiteral("bootstrapTab:local_folder")));
            ASSERT_TRUE(
                waitUntil([&] { return shown(second, QStringLiteral("bootstrapFolderPath")); }));
            replaceText(second, QStringLiteral("bootstrapFolderPath"), folder);
        },
        2);
    if (HasFatalFailure())
        return;

    // A login made in the second window arrives in the first.
    makeLogin(second, QStringLiteral("Chat"), QStringLiteral("chat-secret"), 3);
    if (HasFatalFailure())
        return;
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

    expectBothHold(first, second,
                   {{"Forum", "forum-first"}, {"Bank", "bank-second"}, {"Chat", "chat-secret"}});
    expectCiphertextOnly(location.path(),
                         {"Forum", "forum-", "Bank", "bank-", "Chat", "chat-secret"});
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
    replaceText(first, QStringLiteral("syncWebdavUrl"), url);
    replaceText(first, QStringLiteral("syncWebdavUser"), QStringLiteral("ann"));
    replaceText(first, QStringLiteral("syncWebdavPassword"), QStringLiteral("not-it"));
    ASSERT_TRUE(first.click(QStringLiteral("syncSaveButton")));
    EXPECT_TRUE(waitUntil(
        [&] {
            return first.probe(QStringLiteral("text syncError"))
                .startsWith(QLatin1String("Wrong username or password"));
        },
        std::chrono::seconds(30)))
        << first.probe(QStringLiteral("text syncError")).toStdString();
    first.shot(QStringLiteral("dav-01-wrong-password"));
    replaceText(first, QStringLiteral("syncWebdavPassword"), QStringLiteral("dav-pass"));
    ASSERT_TRUE(first.click(QStringLiteral("syncSaveButton")));
    EXPECT_TRUE(
        first.waitFor(QStringLiteral("text syncStat:0"), QStringLiteral("Uploaded 1"), 30000));
    first.shot(QStringLiteral("dav-02-first-synced"));

    RealDesktop second;
    joinAtFirstStart(
        second,
        [&] {
            ASSERT_TRUE(second.click(QStringLiteral("bootstrapTab:webdav")));
            ASSERT_TRUE(
                waitUntil([&] { return shown(second, QStringLiteral("bootstrapWebdavUrl")); }));
            replaceText(second, QStringLiteral("bootstrapWebdavUrl"), url);
            replaceText(second, QStringLiteral("bootstrapWebdavUser"), QStringLiteral("ann"));
            replaceText(second, QStringLiteral("bootstrapWebdavPassword"),
                        QStringLiteral("dav-pass"));
            ASSERT_TRUE(second.click(QStringLiteral("bootstrapWebdavConnect")));
        },
        1);
    if (HasFatalFailure())
        return;
    syncBothWays(first, second, 1, {});
    if (HasFatalFailure())
        return;
    expectCiphertextOnly(served.path(), {"Forum", "forum-", "Chat", "chat-secret", "dav-pass"});
}

// The Dropbox stand-in on 127.0.0.1 in place of Dropbox, for the program of `desktop`.
void useDropboxStandIn(RealDesktop& desktop, const core::sync::testing::FakeServer& dropbox) {
    auto& env = desktop.session().environment();
    const QString base = QString::fromStdString(dropbox.base());
    env.insert(QStringLiteral("TESSARO_DROPBOX_API_BASE"), base);
    env.insert(QStringLiteral("TESSARO_DROPBOX_CONTENT_BASE"), base);
    env.insert(QStringLiteral("TESSARO_DROPBOX_AUTHORIZE_URL"), base + "/oauth2/authorize");
    env.insert(QStringLiteral("TESSARO_DROPBOX_APP_KEY"), QStringLiteral("test-app"));
    env.insert(QStringLiteral("TESSARO_DROPBOX_REDIRECT_PORT"), QStringLiteral("0"));
}

// The session's default web browser, as xdg-open finds it: a program for web links that runs
// the shell script `body` with the link in $1 (what the person at the browser does), after
// noting the link in the file "opened" of the session.
void useBrowser(RealDesktop& desktop, const std::string& body) {
    const auto& env = desktop.session().environment();
    const std::string dir = desktop.session().dir().toStdString();
    const std::string script = dir + "/browser.sh";
    tessaro_test::write_text(script,
                             "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + dir + "/opened'\n" + body);
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    const std::string apps =
        env.value(QStringLiteral("XDG_DATA_HOME")).toStdString() + "/applications";
    std::filesystem::create_directories(apps);
    tessaro_test::write_text(apps + "/test-browser.desktop",
                             "[Desktop Entry]\nType=Application\nName=Browser\nExec=" + script +
                                 " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n");
    const std::string config = env.value(QStringLiteral("XDG_CONFIG_HOME")).toStdString();
    std::filesystem::create_directories(config);
    tessaro_test::write_text(config + "/mimeapps.list",
                             "[Default Applications]\nx-scheme-handler/http=test-browser.desktop\n"
                             "x-scheme-handler/https=test-browser.desktop\n");
    desktop.session().environment().insert(QStringLiteral("BROWSER"),
                                           QString::fromStdString(script));
}

// Two programs through the Dropbox stand-in, each signed in from its window: the first from its
// sync page, where "Allow" in the browser comes back as the app's tessaro://oauth/dropbox link;
// the second at first start, where the browser comes back to the sign-in's listener on
// 127.0.0.1. A login made in the second reaches the first, an edit made in the first reaches the
// second, and the stand-in's folder holds ciphertext only.
TEST(SyncJourney, TwoProgramsSyncBothWaysThroughDropboxSignedInFromTheirWindows) {
    shotsBesideTheBuild();
    testkit::TempDir dropboxRoot;
    core::sync::testing::FakeServer dropbox({"dropbox", dropboxRoot.path().string()});
    for (const char* code : {"code-first", "code-second"}) {
        QProcess curl;
        curl.start(QStringLiteral("curl"),
                   {QStringLiteral("-sf"), QStringLiteral("-X"), QStringLiteral("POST"),
                    QString::fromStdString(dropbox.base()) + "/_control/code?name=" + code});
        ASSERT_TRUE(curl.waitForFinished(10000) && curl.exitCode() == 0);
    }

    RealDesktop first;
    useDropboxStandIn(first, dropbox);
    useBrowser(first,
               "state=$(printf '%s' \"$1\" | sed -n 's/.*[?&]state=\\([^&]*\\).*/\\1/p')\n"
               "exec '" +
                   qEnvironmentVariable("TESSARO_BIN_DIR").toStdString() +
                   "/tessaro-desktop' \"tessaro://oauth/dropbox?code=code-first&state=$state\"\n");
    startWithVault(first, {{"Forum", "forum-1"}});
    if (HasFailure())
        return;
    ASSERT_TRUE(first.click(QStringLiteral("vaultSwitcherSync")));
    ASSERT_TRUE(first.waitFor(QStringLiteral("location"), QStringLiteral("SyncSettingsPage")));
    ASSERT_TRUE(waitUntil([&] { return shown(first, QStringLiteral("syncMethod:dropbox")); }));
    ASSERT_TRUE(first.click(QStringLiteral("syncMethod:dropbox")));
    EXPECT_TRUE(
        first.waitFor(QStringLiteral("text syncHealthTitle"), QStringLiteral("Synced"), 60000));
    first.shot(QStringLiteral("dropbox-01-first-synced"));
    const std::string openedByFirst =
        tessaro_test::read_text(first.session().dir().toStdString() + "/opened");
    EXPECT_EQ(openedByFirst.rfind(dropbox.base() + "/oauth2/authorize?", 0), 0u) << openedByFirst;

    RealDesktop second;
    useDropboxStandIn(second, dropbox);
    useBrowser(second, "exec '" TESSARO_PYTHON3
                       "' -c 'import sys, urllib.parse as p, urllib.request as r\n"
                       "q = p.parse_qs(p.urlparse(sys.argv[1]).query)\n"
                       "r.urlopen(q[\"redirect_uri\"][0] + \"?\" + p.urlencode({\"code\": "
                       "\"code-second\", \"state\": q[\"state\"][0]})).read()' \"$1\"\n");
    joinAtFirstStart(
        second,
        [&] {
            ASSERT_TRUE(second.click(QStringLiteral("bootstrapTab:dropbox")));
            ASSERT_TRUE(second.click(QStringLiteral("bootstrapDropboxConnect")));
        },
        1);
    if (HasFatalFailure())
        return;
    second.shot(QStringLiteral("dropbox-02-second-joined"));
    syncBothWays(first, second, 1, {});
    if (HasFatalFailure())
        return;
    expectCiphertextOnly(dropboxRoot.path(), {"Forum", "forum-", "Chat", "chat-secret"});
}

// Where a program's LAN server listens and looks for others: loopback, `port`, and the
// discovery port of the test.
void lanOnLoopback(RealDesktop& desktop, uint16_t port, uint16_t discovery) {
    auto& env = desktop.session().environment();
    env.insert(QStringLiteral("TESSARO_LAN_BIND_ADDRESS"), QStringLiteral("127.0.0.1"));
    env.insert(QStringLiteral("TESSARO_LAN_PORT"), QString::number(port));
    env.insert(QStringLiteral("TESSARO_LAN_DISCOVERY_PORT"), QString::number(discovery));
}

// The first program lets other devices connect from its device-sync dialog; a fresh program
// finds it under "Nearby devices" at first start, a mistyped code is refused, the code shown in
// the first window pairs, and the first's master password opens its vault there. A login made
// in the second reaches the first and an edit made in the first reaches the second. Everything
// that crossed the network meanwhile (captured on the loopback, on the server's and the
// discovery's ports) holds no title, password, master password or pairing code.
TEST(SyncJourney, TwoProgramsSyncThroughOneThatHostsOnTheLocalNetwork) {
    shotsBesideTheBuild();
    const uint16_t port = core::sync::testing::freePort();
    const uint16_t discovery = core::sync::testing::freePort();
    tessaro::e2e::LoopbackCapture capture({port, discovery});
    // A raw packet socket needs CAP_NET_RAW: without it the journey runs and says what it could
    // not look at.
    const bool capturing = capture.capturing();
    if (!capturing)
        std::cerr << "[ note     ] the exchange is not captured: " << capture.why() << "\n";

    RealDesktop first;
    lanOnLoopback(first, port, discovery);
    startWithVault(first, {{"Forum", "forum-1"}, {"Bank", "bank-1"}});
    if (HasFailure())
        return;
    ASSERT_TRUE(first.click(QStringLiteral("vaultSwitcherSync")));
    ASSERT_TRUE(first.waitFor(QStringLiteral("location"), QStringLiteral("SyncSettingsPage")));
    ASSERT_TRUE(waitUntil([&] { return shown(first, QStringLiteral("syncMethod:lan")); }));
    ASSERT_TRUE(first.click(QStringLiteral("syncMethod:lan")));
    ASSERT_TRUE(
        first.waitFor(QStringLiteral("dialog"), QStringLiteral("Sync with my other devices")));
    ASSERT_TRUE(first.click(QStringLiteral("deviceSyncHostSwitch")));
    ASSERT_TRUE(waitUntil([&] { return shown(first, QStringLiteral("deviceSyncCode")); },
                          std::chrono::seconds(30)));
    const QString code =
        first.probe(QStringLiteral("text deviceSyncCode")).remove(QLatin1Char(' '));
    ASSERT_EQ(code.size(), 6) << code.toStdString();
    EXPECT_TRUE(first.probe(QStringLiteral("text syncCodeCountdownText"))
                    .startsWith(QLatin1String("New code in 4:")));
    first.shot(QStringLiteral("lan-host-01-code"));

    RealDesktop second;
    lanOnLoopback(second, core::sync::testing::freePort(), discovery);
    joinAtFirstStart(
        second,
        [&] {
            ASSERT_TRUE(second.click(QStringLiteral("bootstrapNearby")));
            ASSERT_TRUE(waitUntil([&] { return shown(second, QStringLiteral("nearbyPeer:0")); },
                                  std::chrono::seconds(30)))
                << second.probe(QStringLiteral("text nearbyNothingFound")).toStdString()
                << second.probe(QStringLiteral("text nearbyError")).toStdString();
            second.shot(QStringLiteral("lan-host-02-nearby"));
            ASSERT_TRUE(second.click(QStringLiteral("nearbyPeer:0")));
            ASSERT_TRUE(
                waitUntil([&] { return shown(second, QStringLiteral("nearbyCodeField")); }));
            // One digit off: refused, nothing paired.
            QString wrong = code;
            wrong[5] = wrong[5] == QLatin1Char('0') ? QLatin1Char('1') : QLatin1Char('0');
            replaceText(second, QStringLiteral("nearbyCodeField"), wrong);
            ASSERT_TRUE(second.click(QStringLiteral("nearbyConnect")));
            EXPECT_TRUE(waitUntil(
                [&] {
                    return second.probe(QStringLiteral("text nearbyError"))
                        .startsWith(QLatin1String("Wrong or expired code"));
                },
                std::chrono::seconds(30)))
                << second.probe(QStringLiteral("text nearbyError")).toStdString();
            second.shot(QStringLiteral("lan-host-03-wrong-code"));
            replaceText(second, QStringLiteral("nearbyCodeField"), code);
            ASSERT_TRUE(second.click(QStringLiteral("nearbyConnect")));
        },
        2);
    if (HasFatalFailure())
        return;
    second.shot(QStringLiteral("lan-host-04-joined"));
    // The first window lists the computer that paired.
    EXPECT_TRUE(waitUntil([&] { return shown(first, QStringLiteral("deviceSyncDeviceName")); },
                          std::chrono::seconds(15)));
    first.shot(QStringLiteral("lan-host-05-paired"));
    ASSERT_TRUE(first.click(QStringLiteral("deviceSyncClose")));
    ASSERT_TRUE(first.waitFor(QStringLiteral("dialog"), QStringLiteral("none")));

    syncBothWays(first, second, 2, {{"Bank", "bank-1"}});
    const std::string seen = capture.stop();
    if (HasFatalFailure() || !capturing)
        return;
    // The capture saw the exchange: the channel's opening and more than the items' ciphertext.
    EXPECT_NE(seen.find("TLAN1"), std::string::npos);
    EXPECT_GT(seen.size(), 4000u);
    for (const std::string& secret :
         {std::string("Forum"), std::string("forum-"), std::string("Bank"), std::string("bank-1"),
          std::string("Chat"), std::string("chat-secret"), std::string(kSyncPassword),
          code.toStdString()})
        EXPECT_EQ(seen.find(secret), std::string::npos) << secret << " crossed the network";
}

}  // namespace
