// What the settings page shows, from the values it watches: the rows of each group, the texts of
// the rows that depend on a value, the picker choices and the account header's lines.
#include <gtest/gtest.h>

#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/settings/settings_model.h"

namespace tessaro::ui {
namespace {

// Both text tables are constant and shared by the tests. Checking a text against each of them
// shows that the wording comes from the table passed in, not from a language kept elsewhere.
const AppLocalizationsEn en;
const AppLocalizationsZh zh;

// Reduces a group to its actions in row order, so one list comparison notices a row that is
// missing, added, repeated or moved.
QList<SettingsAction> actionsOf(const SettingsGroupSpec& g) {
    QList<SettingsAction> out;
    for (const auto& r : g.rows)
        out << r.action;
    return out;
}

// Returns the first row with the action, or null when no group has it. The pointer leads into the
// list passed in, so it must not outlive that list. When the list is a temporary, the pointer may
// only be used within the same expression. Callers dereference the result directly only where the
// row is expected to exist.
const SettingsRowSpec* find(const QList<SettingsGroupSpec>& groups, SettingsAction action) {
    for (const auto& g : groups)
        for (const auto& r : g.rows)
            if (r.action == action)
                return &r;
    return nullptr;
}

TEST(SettingsRows, TheGroupsHoldTheirRowsInOrderAndConditionalRowsFollowTheirValues) {
    // Default facts describe the smallest page: desktop layout, no secret on the clipboard, and no
    // answer yet about launch at login.
    SettingsFacts f;
    const QDateTime now = QDateTime::currentDateTime();
    auto groups = settingsGroups(en, f, now);
    // The fatal form stops the test on a wrong count, because the lines below index the groups
    // from 0 to 3.
    ASSERT_EQ(groups.size(), 4);
    EXPECT_EQ(groups[0].title, "This device");
    EXPECT_EQ(groups[1].title, "Sync & Devices");
    EXPECT_EQ(groups[2].title, "Security");
    EXPECT_EQ(groups[3].title, "Appearance");
    using A = SettingsAction;
    EXPECT_EQ(actionsOf(groups[0]), (QList<A>{A::changeMasterPassword, A::toggleBiometric,
                                              A::pickMasterInterval, A::pickAutoLock, A::lockNow}));
    EXPECT_EQ(actionsOf(groups[1]),
              (QList<A>{A::openSync, A::openImportExport, A::openSharedVaults}));
    // Without an app-owned secret on the clipboard, an answer about launch at login, or the
    // phone layout, their rows are absent.
    EXPECT_EQ(
        actionsOf(groups[2]),
        (QList<A>{A::pickClipboardSeconds, A::openSetupGuide, A::showCliSetup, A::openAiAssistants,
                  A::setUpPhoneApproval, A::pickHotkey, A::showShortcuts}));
    EXPECT_EQ(actionsOf(groups[3]),
              (QList<A>{A::pickTheme, A::pickLocale, A::showAbout, A::openFeedback,
                        A::toggleCrashReports, A::showPoster}));

    // These three values add rows inside the existing order. The security group grows from seven
    // rows to nine, with the clear row straight after the clipboard seconds and the launch row
    // just before the hotkey.
    f.sensitiveClipboard = true;
    // False is an answer, which differs from having none: the row must appear, with its switch
    // off.
    f.launchAtLogin = false;
    f.mobile = true;
    groups = settingsGroups(en, f, now);
    EXPECT_EQ(actionsOf(groups[2]),
              (QList<A>{A::pickClipboardSeconds, A::clearClipboard, A::openSetupGuide,
                        A::showCliSetup, A::openAiAssistants, A::setUpPhoneApproval,
                        A::toggleLaunchAtLogin, A::pickHotkey, A::showShortcuts}));
    // Only the presence of the tour row is fixed here, not its place in the group.
    EXPECT_TRUE(actionsOf(groups[3]).contains(A::replayTour));
    EXPECT_FALSE(find(groups, A::toggleLaunchAtLogin)->toggle);
    // This pointer leads into the list assigned above, so it has to be fetched after the second
    // settingsGroups call. One taken from the first list would dangle.
    const auto* clear = find(groups, A::clearClipboard);
    EXPECT_EQ(clear->kind, SettingsRow::Kind::action);
    EXPECT_EQ(clear->sub, "Sensitive data on the clipboard");
}

TEST(SettingsRows, RowsShowTheirCurrentValues) {
    SettingsFacts f;
    f.autoLock = AutoLockTimeout::never;
    f.masterInterval = MasterPasswordInterval::month;
    f.theme = ThemeMode::dark;
    // The locale fact is only the value that the language row displays. The wording of the page
    // follows the table passed to settingsGroups, which is the Chinese one here.
    f.locale = AppLocale::en;
    f.version = "1.4.2";
    f.crashReports = true;
    const auto groups = settingsGroups(zh, f, QDateTime::currentDateTime());
    using A = SettingsAction;
    EXPECT_EQ(find(groups, A::pickAutoLock)->value, "永不(不推荐)");
    EXPECT_EQ(find(groups, A::pickMasterInterval)->value, "每 30 天");
    EXPECT_EQ(find(groups, A::pickMasterInterval)->sub, "定期手输一次,以免忘记");
    EXPECT_EQ(find(groups, A::pickTheme)->value, "深色");
    // The language is named in its own language whatever the window's.
    EXPECT_EQ(find(groups, A::pickLocale)->value, "English");
    EXPECT_EQ(find(groups, A::showAbout)->value, "v 1.4.2");
    EXPECT_FALSE(find(groups, A::showAbout)->highlight);
    EXPECT_TRUE(find(groups, A::toggleCrashReports)->toggle);
    // The hotkey fact was left at its default, so this is the text of the automatic choice.
    EXPECT_EQ(find(groups, A::pickHotkey)->value, "自动(冲突时 fallback)");

    // A pending update replaces the version text, although the version is still set, and turns the
    // highlight on.
    f.pendingUpdate = "1.5.0";
    const auto updated = settingsGroups(en, f, QDateTime::currentDateTime());
    EXPECT_EQ(find(updated, A::showAbout)->value, "New version available");
    EXPECT_TRUE(find(updated, A::showAbout)->highlight);
}

TEST(SettingsRows, TheBiometricRowFollowsTheCapability) {
    SettingsFacts f;
    using A = SettingsAction;
    const QDateTime now = QDateTime::currentDateTime();
    // Loading: the plain title, off.
    EXPECT_EQ(find(settingsGroups(en, f, now), A::toggleBiometric)->title, "Touch ID unlock");
    EXPECT_FALSE(find(settingsGroups(en, f, now), A::toggleBiometric)->toggle);
    // As the settings page treats them, the three flags mean supported, enrolled and switched on,
    // in that order. A known lack of support changes the title, while the empty value used above
    // keeps the plain one.
    f.biometric = BiometricCapability{false, false, false};
    EXPECT_EQ(find(settingsGroups(en, f, now), A::toggleBiometric)->title,
              "Touch ID unlock (not supported on this device)");
    EXPECT_EQ(find(settingsGroups(zh, f, now), A::toggleBiometric)->title,
              "Touch ID 解锁(本设备不支持)");
    // Once support is reported the suffix goes away again, and the third flag alone decides how
    // the switch stands.
    f.biometric = BiometricCapability{true, true, true};
    EXPECT_EQ(find(settingsGroups(en, f, now), A::toggleBiometric)->title, "Touch ID unlock");
    EXPECT_TRUE(find(settingsGroups(en, f, now), A::toggleBiometric)->toggle);
}

TEST(SettingsTexts, TheHotkeySubtitleSaysWhichKeyIsInEffect) {
    // With the automatic choice, whatever was registered is named. With a fixed choice, a subtitle
    // appears only when the registered key differs from the chosen one. An empty registered value
    // means there is nothing to report, and an empty sub means the row has no subtitle.
    const struct {
        HotkeyChoice choice;
        std::optional<QString> registered;
        std::optional<QString> sub;
    } cases[] = {
        {HotkeyChoice::autoChoice, std::nullopt, std::nullopt},
        {HotkeyChoice::autoChoice, QString("⌘⇧Space"), QString("In effect: ⌘⇧Space")},
        {HotkeyChoice::cmdBackslash, QString("⌘⇧Space"),
         QString("⚠ Taken by another app — using ⌘⇧Space")},
        {HotkeyChoice::cmdBackslash, QString("⌘\\"), std::nullopt},
        // The host here names the keys it grabbed: the same key, no warning.
        {HotkeyChoice::cmdBackslash, QString("Super+\\"), std::nullopt},
        {HotkeyChoice::ctrlOptCmdO, QString("Ctrl+Alt+Super+O"), std::nullopt},
        {HotkeyChoice::optShiftSpace, QString("Alt+Shift+Space"), std::nullopt},
        {HotkeyChoice::cmdShiftBackslash, QString("Ctrl+Alt+\\"),
         QString("⚠ Taken by another app — using Ctrl+Alt+\\")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hotkeyEffectiveSub(en, c.choice, c.registered), c.sub)
            << hotkeyChoiceGlyph(c.choice).toStdString() << " / "
            << c.registered.value_or("none").toStdString();
    EXPECT_EQ(hotkeyEffectiveSub(zh, HotkeyChoice::autoChoice, QString("Ctrl+Alt+Space")),
              "当前生效:Ctrl+Alt+Space");
    EXPECT_EQ(hotkeyEffectiveSub(zh, HotkeyChoice::cmdBackslash, QString("Ctrl+Alt+Space")),
              "⚠ 已被占用,使用 Ctrl+Alt+Space");
}

TEST(SettingsTexts, TheSyncRowSumsUpTheStatus) {
    // The time is fixed and passed in, so the ages do not depend on the clock: 180 seconds before
    // it reads as "3 min ago".
    const QDateTime now = QDateTime::fromString("2026-03-07T12:00:00Z", Qt::ISODate);
    SyncStatus webdav;
    webdav.configured = true;
    webdav.provider = "webdav";
    webdav.lastSuccessAt = now.addSecs(-180);
    // The variants are copied once webdav is complete, so each inherits the configured flag and
    // differs only in the fields set after its copy.
    SyncStatus failing = webdav;
    failing.lastSuccessAt.reset();
    failing.lastError = "HTTP 503";
    SyncStatus other = webdav;
    // A provider without a label of its own is shown by its raw identifier, not hidden or called
    // unknown.
    other.provider = "ftp-elsewhere";
    SyncStatus lan = webdav;
    lan.provider = "lan_share";
    const struct {
        std::optional<SyncStatus> status;
        // This member is named like the English table but hides it only inside the struct. In the
        // loop below, en is still the table and c.en is the expected text.
        QString en;
    } cases[] = {
        {std::nullopt, "Loading…"},
        {SyncStatus{}, "Disabled · This device only"},
        {webdav, "Enabled · WebDAV · 3 min ago"},
        {other, "Enabled · ftp-elsewhere · 3 min ago"},
        {lan, "Enabled · Sync with my other devices · 3 min ago"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(syncRowSub(en, c.status, now), c.en);
    // Never successful: the badge, and no "last synced".
    const QString never = syncRowSub(en, failing, now);
    EXPECT_TRUE(never.startsWith("Enabled · WebDAV · ")) << never.toStdString();
    EXPECT_FALSE(never.contains("last synced")) << never.toStdString();
    EXPECT_EQ(syncRowSub(zh, SyncStatus{}, now), "未启用 · 仅本机");
    EXPECT_EQ(syncRowSub(zh, webdav, now), "已启用 · WebDAV · 3 分钟前");
    // Having no provider at all gives the "unknown" label, unlike an unrecognised name, which is
    // passed through.
    EXPECT_EQ(syncProviderLabel(zh, std::nullopt), "未知");
    EXPECT_EQ(syncProviderLabel(zh, QString("local_folder")), "本地文件夹");
}

TEST(SettingsTexts, ClipboardSecondsAndTheirPicker) {
    // Zero stands for switched off, so it gets a word of its own and not "0 sec".
    EXPECT_EQ(clipboardSecondsLabel(en, 0), "Off");
    EXPECT_EQ(clipboardSecondsLabel(zh, 0), "关闭");
    EXPECT_EQ(clipboardSecondsLabel(en, 90), "90 sec");
    EXPECT_EQ(clipboardSecondsLabel(zh, 45), "45 秒");
    // The picker spells out what off means, where the row's label is just "Off". The choices run
    // from 0 at the front to 300 at index 5.
    const auto off = clipboardOptions(en, 0);
    ASSERT_EQ(off.size(), 6);
    EXPECT_EQ(off[0].label, "Off (don't auto-clear)");
    EXPECT_TRUE(off[0].selected);
    EXPECT_EQ(off[5].label, "300 sec");
    EXPECT_EQ(off[5].value, 300);
    // A stored value that is not one of the choices marks none.
    for (const auto& o : clipboardOptions(en, 45))
        EXPECT_FALSE(o.selected) << o.label.toStdString();
}

TEST(SettingsTexts, PickerChoicesInTheirDeclaredOrder) {
    // No text table is passed, because each language is listed under its own name.
    const auto languages = localeOptions(AppLocale::en);
    ASSERT_EQ(languages.size(), 2);
    EXPECT_EQ(languages[0].label, "简体中文");
    EXPECT_EQ(languages[1].label, "English");
    EXPECT_TRUE(languages[1].selected);
    const auto themes = themeOptions(zh, ThemeMode::system);
    EXPECT_EQ(themes[0].label, "跟随系统");
    EXPECT_EQ(themes[1].label, "浅色");
    EXPECT_EQ(themes[2].label, "深色");
    // Fifteen minutes is the fourth of seven choices, so index 3 must carry the mark. The choice
    // that never locks comes last.
    const auto locks = autoLockOptions(en, AutoLockTimeout::fifteenMinutes);
    ASSERT_EQ(locks.size(), 7);
    EXPECT_EQ(locks[3].label, "15 minutes");
    EXPECT_TRUE(locks[3].selected);
    EXPECT_EQ(locks[6].label, "Never (not recommended)");
    // The first choice is the automatic one, which moves on to another candidate. A fixed key has
    // a different subtitle, which says that a fallback can still happen.
    const auto keys = hotkeyOptions(en, HotkeyChoice::ctrlOptSpace);
    ASSERT_EQ(keys.size(), 9);
    EXPECT_EQ(keys[0].subtitle, "Falls back to the next candidate when another app has taken it");
    EXPECT_EQ(keys[7].label, "⌃⌥Space");
    EXPECT_TRUE(keys[7].selected);
    EXPECT_EQ(keys[7].subtitle,
              "Always use this hotkey (still falls back if it cannot be registered)");
    EXPECT_EQ(masterIntervalOptions(zh, MasterPasswordInterval::never).last().label, "从不");
}

TEST(SettingsTexts, TheAccountHeaderNamesTheVaultAndCountsItsLiveItems) {
    EXPECT_EQ(accountHeaderTitle(en, std::nullopt), "Vault");
    EXPECT_EQ(accountHeaderTitle(zh, std::nullopt), "保险库");
    // The vault has no name yet, so the title uses the first eight characters of the identifier,
    // 3f9a2c71, followed by an ellipsis.
    VaultInfo info{"3f9a2c71-7e20-4d55", 3, std::nullopt};
    EXPECT_EQ(accountHeaderTitle(en, info), "Personal vault · 3f9a2c71…");
    // A name replaces the generic title and the shortened identifier together. The tooltip further
    // down still gives the identifier, so a named vault can be told apart.
    info.name = "Family";
    EXPECT_EQ(accountHeaderTitle(en, info), "Family");
    // English uses the singular for exactly one, and zero takes the plural. The loading flag adds
    // a suffix but keeps the count.
    EXPECT_EQ(accountHeaderSubline(en, false, 1), "1 item");
    EXPECT_EQ(accountHeaderSubline(en, false, 12), "12 items");
    EXPECT_EQ(accountHeaderSubline(en, true, 0), "0 items · Loading…");
    EXPECT_EQ(accountHeaderSubline(zh, true, 7), "7 个条目 · 加载中…");
    EXPECT_EQ(accountHeaderTooltip(en, info), "ID: 3f9a2c71… · v3");
    // "default" has seven characters, fewer than the eight that are kept, so it appears whole and
    // without an ellipsis.
    EXPECT_EQ(accountHeaderTooltip(zh, VaultInfo{"default", 2, std::nullopt}), "ID:default · v2");
}

TEST(SettingsTexts, RowsPushTheirSubPages) {
    using A = SettingsAction;
    // Routes are not derived from the action names: the setup guide leads to macos-setup and the
    // assistants to mcp. Spelling them out here catches a change on either side.
    EXPECT_EQ(settingsActionRoute(A::openSync), "/settings/sync");
    EXPECT_EQ(settingsActionRoute(A::openSetupGuide), "/settings/macos-setup");
    EXPECT_EQ(settingsActionRoute(A::openAiAssistants), "/settings/mcp");
    EXPECT_EQ(settingsActionRoute(A::openFeedback), "/settings/feedback");
    // A picker has no page of its own, so its route is empty. Callers must check for that before
    // they dereference the result.
    EXPECT_EQ(settingsActionRoute(A::pickTheme), std::nullopt);
    EXPECT_EQ(settingsActionName(A::pickAutoLock), "settingsRow:autoLock");
    EXPECT_EQ(settingsActionName(A::showPoster), "settingsRow:poster");
}

TEST(SettingsRows, ThePhoneLayoutReachesTheTrashAndTheArchiveFromSyncAndDevices) {
    using A = SettingsAction;
    SettingsFacts f;
    const QDateTime now = QDateTime::currentDateTime();
    EXPECT_EQ(find(settingsGroups(en, f, now), A::openTrash), nullptr);  // the sidebar has them
    f.mobile = true;
    const auto groups = settingsGroups(zh, f, now);
    // The two phone rows follow the three that the desktop shows, whose order stays as it was.
    EXPECT_EQ(actionsOf(groups[1]), (QList<A>{A::openSync, A::openImportExport, A::openSharedVaults,
                                              A::openTrash, A::openArchived}));
    EXPECT_EQ(find(groups, A::openTrash)->title, QString::fromUtf8("回收站"));
    EXPECT_EQ(find(groups, A::openArchived)->title, QString::fromUtf8("已归档"));
    EXPECT_EQ(settingsActionRoute(A::openTrash), "/settings/trash");
    EXPECT_EQ(settingsActionRoute(A::openArchived), "/settings/archived");
    EXPECT_EQ(settingsActionName(A::openTrash), "settingsRow:trash");
    EXPECT_EQ(settingsActionName(A::openArchived), "settingsRow:archived");
}

}  // namespace
}  // namespace tessaro::ui
