// The settings in the real tessaro-desktop under an X server, with real clicks, keys and the
// real clipboard: each setting changes what the running program does (auto lock, clipboard
// clearing, the global hotkey the host grabs, language, theme, the XDG autostart entry) and is
// still in force after a restart; the master password changed through the dialog, with and
// without new keys, on a vault of a thousand items with attachments; and a key change cut off by
// SIGKILL at many moments leaves a vault that one of the two passwords opens with nothing lost.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QThread>
#include <map>

#include "apps/tessaro/tests/real_desktop.h"
#include "vault_core/account/account.h"
#include "vault_core/common/core_error.h"
#include "vault_core/crypto/kdf.h"
#include "vault_core/items/items.h"

namespace {

using tessaro::e2e::answered;
using tessaro::e2e::clipboard;
using tessaro::e2e::RealDesktop;
using tessaro::e2e::waitUntil;

constexpr const char* kSettingsPassword = "correct horse battery staple";

void tap(RealDesktop& d, const QString& name) {
    ASSERT_TRUE(d.reveal(name, QStringLiteral("settingsScroll")));
    ASSERT_TRUE(d.click(name));
}

// A picker row opens its sheet; `choice` is the row of the value to pick.
void pick(RealDesktop& d, const QString& row, const QString& choice) {
    tap(d, row);
    ASSERT_TRUE(d.waitFor(QStringLiteral("dialog"), QStringLiteral("untitled")));
    ASSERT_TRUE(waitUntil([&] { return d.shows(choice); }));
    ASSERT_TRUE(d.click(choice));
    ASSERT_TRUE(d.waitFor(QStringLiteral("dialog"), QStringLiteral("none")));
}

void typeIntoSettled(RealDesktop& d, const QString& name, const QString& text) {
    ASSERT_TRUE(d.settled(name));
    ASSERT_TRUE(d.click(name));
    ASSERT_TRUE(d.type(text));
}

// The lightness of the page behind the settings, from a picture of the window.
int pageLightness(RealDesktop& d) {
    const QString path = d.session().dir() + QStringLiteral("/probe-shot.png");
    if (d.probe(QStringLiteral("shot ") + path) != QLatin1String("ok"))
        return -1;
    const QImage shot(path);
    return shot.isNull() ? -1 : shot.pixelColor(shot.width() - 12, shot.height() - 12).lightness();
}

void englishSession(RealDesktop& d) {
    d.session().environment().insert(QStringLiteral("LANGUAGE"), QStringLiteral("en"));
    d.session().environment().insert(QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8"));
}

void openSettings(RealDesktop& d) {
    ASSERT_TRUE(d.click(QStringLiteral("sidebarSettings")));
    ASSERT_TRUE(d.waitFor(QStringLiteral("location"), QStringLiteral("SettingsPage")));
}

TEST(SettingsJourney, EverySettingActsInTheRunningProgramAndSurvivesARestart) {
    ASSERT_TRUE(tessaro::host::testing::requireProgram("xclip", "xclip"));
    RealDesktop desktop;
    englishSession(desktop);
    ASSERT_TRUE(desktop.start());
    ASSERT_EQ(desktop.control(QStringLiteral("create ") + kSettingsPassword), "ok");
    ASSERT_TRUE(desktop.stop());
    ASSERT_TRUE(desktop.start());
    ASSERT_TRUE(desktop.waitFor(QStringLiteral("location"), QStringLiteral("UnlockPage")));
    ASSERT_EQ(desktop.control(QStringLiteral("unlock ") + kSettingsPassword), "ok");
    ASSERT_TRUE(desktop.waitFor(QStringLiteral("location"), QStringLiteral("VaultHomePage")));
    const auto created =
        answered(desktop, {"create", "Forum", "--username", "bob", "--password", "f0rum-secret"},
                 QStringLiteral("Confirm new item"));
    ASSERT_EQ(created.exit_code, 0) << created.err;

    openSettings(desktop);
    desktop.shot(QStringLiteral("settings-01-page"));

    // Launch at login: the host writes the autostart entry, and takes it away again.
    const QString entry =
        desktop.session().dir() + QStringLiteral("/config/autostart/tessaro-desktop.desktop");
    ASSERT_TRUE(desktop.reveal(QStringLiteral("settingsRow:launchAtLogin"),
                               QStringLiteral("settingsScroll")));
    EXPECT_EQ(desktop.probe(QStringLiteral("text settingsRow:launchAtLogin")), "Launch at login");
    tap(desktop, QStringLiteral("settingsRow:launchAtLogin"));
    EXPECT_TRUE(waitUntil([&] { return QFile::exists(entry); })) << "no autostart entry";
    tap(desktop, QStringLiteral("settingsRow:launchAtLogin"));
    EXPECT_TRUE(waitUntil([&] { return !QFile::exists(entry); })) << "the entry stayed";
    tap(desktop, QStringLiteral("settingsRow:launchAtLogin"));
    EXPECT_TRUE(waitUntil([&] { return QFile::exists(entry); }));

    // The hotkey the host grabs: the new one opens the quick access panel.
    pick(desktop, QStringLiteral("settingsRow:hotkey"), QStringLiteral("pickerRow:3"));
    EXPECT_TRUE(desktop.waitFor(QStringLiteral("text settingsRow:hotkey"),
                                QStringLiteral("Quick Access hotkey,⌃⌥\\")));
    ASSERT_TRUE(desktop.key(QStringLiteral("ctrl+alt+backslash")));
    EXPECT_TRUE(desktop.waitFor(QStringLiteral("panel"), QStringLiteral("open")));
    desktop.shot(QStringLiteral("settings-02-hotkey-panel"));
    ASSERT_TRUE(desktop.key(QStringLiteral("Escape")));
    EXPECT_TRUE(desktop.waitFor(QStringLiteral("panel"), QStringLiteral("hidden")));

    // Theme and language switch at once.
    EXPECT_GT(pageLightness(desktop), 200);
    pick(desktop, QStringLiteral("settingsRow:theme"), QStringLiteral("pickerRow:2"));
    EXPECT_TRUE(waitUntil([&] { return pageLightness(desktop) < 60; })) << "not dark";
    pick(desktop, QStringLiteral("settingsRow:language"), QStringLiteral("pickerRow:0"));
    ASSERT_TRUE(
        desktop.reveal(QStringLiteral("settingsRow:autoLock"), QStringLiteral("settingsScroll")));
    EXPECT_TRUE(desktop.waitFor(QStringLiteral("text settingsRow:autoLock"),
                                QStringLiteral("自动锁定,5 分钟")));
    desktop.shot(QStringLiteral("settings-03-dark-chinese"));

    // Clipboard clearing and auto lock at the times chosen.
    pick(desktop, QStringLiteral("settingsRow:clipboard"), QStringLiteral("pickerRow:30"));
    pick(desktop, QStringLiteral("settingsRow:autoLock"), QStringLiteral("pickerRow:1"));
    EXPECT_TRUE(desktop.waitFor(QStringLiteral("text settingsRow:autoLock"),
                                QStringLiteral("自动锁定,1 分钟")));
    ASSERT_TRUE(desktop.click(QStringLiteral("sidebar.all")));
    ASSERT_TRUE(desktop.waitFor(QStringLiteral("location"), QStringLiteral("VaultHomePage")));
    ASSERT_TRUE(desktop.click(QStringLiteral("vaultSearch")));
    ASSERT_TRUE(desktop.type(QStringLiteral("Forum")));
    ASSERT_TRUE(desktop.key(QStringLiteral("Down")));
    ASSERT_TRUE(desktop.key(QStringLiteral("ctrl+shift+c")));
    EXPECT_TRUE(waitUntil([&] { return clipboard(desktop) == "f0rum-secret"; }))
        << "not copied: " << clipboard(desktop).toStdString();
    // Hands off from here: the clipboard empties after 30 s, the vault locks after a minute.
    EXPECT_TRUE(
        waitUntil([&] { return clipboard(desktop) != "f0rum-secret"; }, std::chrono::seconds(50)))
        << "the clipboard still holds the password";
    EXPECT_TRUE(desktop.waitFor(QStringLiteral("location"), QStringLiteral("UnlockPage"), 100000))
        << "auto lock did not lock";
    desktop.shot(QStringLiteral("settings-04-locked"));

    // After a restart every choice is still in force.
    ASSERT_TRUE(desktop.stop());
    ASSERT_TRUE(desktop.start());
    ASSERT_TRUE(desktop.waitFor(QStringLiteral("location"), QStringLiteral("UnlockPage")));
    EXPECT_LT(pageLightness(desktop), 60);
    ASSERT_EQ(desktop.control(QStringLiteral("unlock ") + kSettingsPassword), "ok");
    ASSERT_TRUE(desktop.waitFor(QStringLiteral("location"), QStringLiteral("VaultHomePage")));
    openSettings(desktop);
    const struct {
        const char* row;
        QString text;
    } kept[] = {
        {"settingsRow:autoLock", "自动锁定,1 分钟"},
        {"settingsRow:clipboard", "剪贴板自动清除,30 秒"},
        {"settingsRow:hotkey", "Quick Access 快捷键,⌃⌥\\"},
        {"settingsRow:theme", "主题模式,深色"},
        {"settingsRow:language", "语言,简体中文"},
        {"settingsRow:launchAtLogin", "登录时启动"},
    };
    for (const auto& k : kept) {
        ASSERT_TRUE(desktop.reveal(QLatin1String(k.row), QStringLiteral("settingsScroll")));
        EXPECT_EQ(desktop.probe(QStringLiteral("text ") + QLatin1String(k.row)), k.text);
    }
    EXPECT_TRUE(QFile::exists(entry));
    ASSERT_TRUE(desktop.key(QStringLiteral("ctrl+alt+backslash")));
    EXPECT_TRUE(desktop.waitFor(QStringLiteral("panel"), QStringLiteral("open")));
    ASSERT_TRUE(desktop.key(QStringLiteral("Escape")));
    desktop.shot(QStringLiteral("settings-05-after-restart"));
    EXPECT_TRUE(desktop.stop());
}

// ---- the master password

// What every item of the vault holds, opened: its title, body, custom fields and the bytes of
// its attachments. (What the program derives and stores on its own, such as a login's host or
// the security flags, is left out.)
struct Snapshot {
    struct Item {
        std::string title;
        core::items::ItemBodyDto body;
        std::vector<core::items::CustomFieldDto> fields;
        std::map<std::string, std::vector<uint8_t>> files;  // by file name
        bool operator==(const Item&) const = default;
    };
    std::map<std::string, Item> items;
    bool operator==(const Snapshot&) const = default;
};

Snapshot snapshotOf(core::items::Items& items) {
    Snapshot s;
    for (const auto& summary : items.reads().listItems(core::items::VaultScope::active(), {})) {
        const auto detail = items.reads().getItem(summary.id, std::nullopt);
        Snapshot::Item item{detail.summary.title, detail.body, detail.customFields, {}};
        for (const auto& a : detail.attachments)
            item.files[a.fileName] =
                items.attachments().readAttachment(summary.id, a.id, std::nullopt);
        s.items.emplace(summary.id, std::move(item));
    }
    return s;
}

core::AccountOptions storeAt(const QString& dir) {
    core::AccountOptions o;
    o.dataDir = dir.toStdString();
    o.kdf = core::crypto::minimumParams();
    return o;
}

// A vault of `n` logins, every tenth with an attachment, made before the program starts.
Snapshot seedVault(const QString& dir, int n) {
    core::Account account(storeAt(dir));
    account.createVault(kSettingsPassword);
    core::items::Items items(account);
    std::vector<core::items::NewItem> batch;
    for (int i = 0; i < n; ++i) {
        core::items::NewItem item;
        item.input.title = "Site " + std::to_string(i);
        item.input.body = core::items::ItemBodyDto::login(
            {.username = "user" + std::to_string(i),
             .password = "secret-" + std::to_string(i * 7919),
             .urls = {{"https://site" + std::to_string(i) + ".example",
                       core::items::UrlMatchModeDto::baseDomain}},
             .totp = std::nullopt,
             .notes = std::nullopt});
        if (i % 10 == 0) {
            const std::string text = "attachment " + std::to_string(i);
            item.attachments.push_back({"file-" + std::to_string(i) + ".txt", "text/plain",
                                        std::vector<uint8_t>(text.begin(), text.end())});
        }
        batch.push_back(std::move(item));
    }
    items.writes().createItems(std::move(batch), std::nullopt);
    Snapshot s = snapshotOf(items);
    account.lockVault();
    return s;
}

// Which of `passwords` opens the store the program left (it is not running), and whether it
// opens everything as seeded; exactly one of them must.
std::optional<QString> opener(const QString& dir, const QStringList& passwords,
                              const Snapshot& expected) {
    core::Account account(storeAt(dir));
    std::optional<QString> found;
    for (const QString& pw : passwords) {
        try {
            account.unlock(pw.toStdString());
        } catch (const core::CoreError& e) {
            EXPECT_EQ(e.kind(), core::CoreError::Kind::invalidCredentials) << e.what();
            continue;
        }
        EXPECT_FALSE(found) << "two passwords open the vault";
        found = pw;
        core::items::Items items(account);
        EXPECT_TRUE(snapshotOf(items) == expected) << "the vault lost or changed data";
        account.lockVault();
    }
    return found;
}

void unlockWith(RealDesktop& d, const QString& password) {
    ASSERT_TRUE(d.waitFor(QStringLiteral("location"), QStringLiteral("UnlockPage"), 30000));
    typeIntoSettled(d, QStringLiteral("unlockPasswordEditor"), password);
    ASSERT_TRUE(d.key(QStringLiteral("Return")));
    ASSERT_TRUE(d.waitFor(QStringLiteral("location"), QStringLiteral("VaultHomePage"), 30000));
}

// Fills the dialog and presses Change.
void changePassword(RealDesktop& d, const QString& current, const QString& next, bool rotate) {
    openSettings(d);
    tap(d, QStringLiteral("settingsRow:changeMasterPassword"));
    ASSERT_TRUE(d.waitFor(QStringLiteral("dialog"), QStringLiteral("Change master password")));
    typeIntoSettled(d, QStringLiteral("changeCurrentField"), current);
    typeIntoSettled(d, QStringLiteral("changeNewField"), next);
    typeIntoSettled(d, QStringLiteral("changeConfirmField"), next);
    if (rotate) {
        ASSERT_TRUE(d.click(QStringLiteral("changeRotateOption")));
    }
    ASSERT_TRUE(d.click(QStringLiteral("changeSubmit")));
}

TEST(MasterPasswordJourney, TheNewPasswordOpensAThousandItemsAsTheyWereWithAndWithoutNewKeys) {
    RealDesktop desktop;
    englishSession(desktop);
    const QString dir = desktop.session().environment().value(QStringLiteral("TESSARO_DATA_DIR"));
    const Snapshot seeded = seedVault(dir, 1000);
    ASSERT_EQ(seeded.items.size(), 1000u);
    ASSERT_TRUE(desktop.start());
    unlockWith(desktop, kSettingsPassword);
    EXPECT_TRUE(desktop.waitFor(QStringLiteral("count all"), QStringLiteral("1000"), 30000));

    // A wrong current password: the dialog says so and nothing changes.
    changePassword(desktop, QStringLiteral("not my password"), QStringLiteral("second pass 2"),
                   false);
    EXPECT_TRUE(desktop.waitFor(QStringLiteral("text changeError"),
                                QStringLiteral("The current password is incorrect"), 30000));
    desktop.shot(QStringLiteral("password-01-wrong-current"));
    ASSERT_TRUE(desktop.click(QStringLiteral("changeCancel")));

    const struct {
        QString from, to;
        bool rotate;
    } changes[] = {
        {kSettingsPassword, QStringLiteral("second pass 2"), false},
        {QStringLiteral("second pass 2"), QStringLiteral("third pass 3"), true},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.rotate ? "with new keys" : "password only");
        changePassword(desktop, c.from, c.to, c.rotate);
        if (c.rotate) {
            ASSERT_TRUE(desktop.waitFor(
                QStringLiteral("dialog"),
                QStringLiteral("Master password and encryption keys changed"), 60000));
            desktop.shot(QStringLiteral("password-02-key-report"));
            ASSERT_TRUE(desktop.click(QStringLiteral("keyReportOk")));
        }
        ASSERT_TRUE(
            desktop.waitFor(QStringLiteral("location"), QStringLiteral("UnlockPage"), 60000));
        // The old password is refused, the new one opens the vault.
        typeIntoSettled(desktop, QStringLiteral("unlockPasswordEditor"), c.from);
        ASSERT_TRUE(desktop.key(QStringLiteral("Return")));
        EXPECT_TRUE(desktop.waitFor(
            QStringLiteral("text unlockError"),
            QStringLiteral("That master password is incorrect. Please try again.")));
        ASSERT_TRUE(desktop.key(QStringLiteral("ctrl+a")));
        ASSERT_TRUE(desktop.type(c.to));
        ASSERT_TRUE(desktop.key(QStringLiteral("Return")));
        ASSERT_TRUE(
            desktop.waitFor(QStringLiteral("location"), QStringLiteral("VaultHomePage"), 30000));
        EXPECT_TRUE(desktop.waitFor(QStringLiteral("count all"), QStringLiteral("1000"), 30000));
        // The terminal reads through the unlocked window.
        const auto read = answered(desktop, {"read", "op://Site 123/password"},
                                   QStringLiteral("Allow the terminal to read this secret?"));
        EXPECT_EQ(read.exit_code, 0) << read.err;
        EXPECT_EQ(read.out, "secret-" + std::to_string(123 * 7919) + "\n");
    }
    ASSERT_TRUE(desktop.stop());
    EXPECT_EQ(opener(dir, {kSettingsPassword, "second pass 2", "third pass 3"}, seeded),
              std::optional<QString>("third pass 3"));
}

TEST(MasterPasswordJourney, AKeyChangeCutOffAtAnyMomentLeavesOnePasswordAndEveryItem) {
    RealDesktop desktop;
    englishSession(desktop);
    const QString dir = desktop.session().environment().value(QStringLiteral("TESSARO_DATA_DIR"));
    const Snapshot seeded = seedVault(dir, 1000);
    QString current = kSettingsPassword;
    // From before the core starts until after it has committed: each moment a kill -9.
    int round = 0;
    for (const int afterMs : {0, 40, 90, 160, 250, 400, 700, 1200, 2500}) {
        SCOPED_TRACE("killed " + std::to_string(afterMs) + " ms after Change");
        const QString next = QStringLiteral("rotated %1").arg(++round);
        ASSERT_TRUE(desktop.start());
        unlockWith(desktop, current);
        changePassword(desktop, current, next, true);
        QThread::msleep(afterMs);
        desktop.kill();
        const auto opened = opener(dir, {current, next}, seeded);
        ASSERT_TRUE(opened) << "neither password opens the vault";
        current = *opened;
    }
}

}  // namespace
