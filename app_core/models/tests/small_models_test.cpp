/*
 * Checks the small value types that need no test file of their own: short ids, messages, the
 * foreground application, settings, remote approvals, update state and the set-up tables. Much of
 * it pins fixed texts, codes and fallbacks, so a changed string or a renamed stored value shows up
 * here first. The rest deals with boundaries, such as the exact millisecond at which something
 * becomes due or ends. The tests share no state apart from the time zone that local_zone.h sets
 * for the process.
 */
#include <gtest/gtest.h>

#include "app_core/models/auth_state.h"
#include "app_core/models/foreground_app.h"
#include "app_core/models/oauth_callback.h"
#include "app_core/models/remote_approval.h"
#include "app_core/models/settings.h"
#include "app_core/models/setup_models.h"
#include "app_core/models/smart_paste_models.h"
#include "app_core/models/tests/local_zone.h"
#include "app_core/models/update_state.h"
#include "app_core/models/vault_info.h"

using namespace tessaro;
using tessaro::tests::local;

namespace {

// Up to eight characters stay whole; from the ninth on, the first eight are kept and an ellipsis
// is added, so a cut id can be told from a complete one.
TEST(VaultInfoTest, ShortId) {
    struct Case {
        QString id;
        QString want;
    } cases[] = {{"", ""},
                 {"default", "default"},
                 {"12345678", "12345678"},
                 {"123456789", "12345678…"},
                 {"00000000-0000-0000-0000-000000000000", "00000000…"}};
    for (const auto& c : cases)
        EXPECT_EQ((VaultInfo{c.id, 1, {}}).vaultIdShort(), c.want);
}

// The detail reaches the user for two kinds here: corrupted puts it in brackets in place of the
// advice to restore a backup, and internal appends it on a new line. For invalidCredentials the
// detail "x" must not appear in the message.
TEST(AuthStateTest, FriendlyMessages) {
    struct Case {
        AuthErrorKind kind;
        QString detail;
        QString want;
    } cases[] = {
        {AuthErrorKind::invalidCredentials, "x", "主密码不正确,请重新输入。"},
        {AuthErrorKind::notFound, "", "本机还没有保险库,请先创建。"},
        {AuthErrorKind::alreadyExists, "", "本机已存在保险库,请改走「解锁本设备」。"},
        {AuthErrorKind::corrupted, "", "保险库文件损坏,无法解锁。请从备份恢复。"},
        {AuthErrorKind::corrupted, "bad header", "保险库文件损坏,无法解锁。(bad header)"},
        {AuthErrorKind::unsupportedSchema, "",
         "保险库格式版本太新,本机 Tessaro 还不支持。请升级 app。"},
        {AuthErrorKind::schemaTooOld, "",
         "这份数据来自很早的 Tessaro "
         "版本,本机已不支持直接打开。请先用较早的版本打开一次完成升级,再装最新版。"},
        {AuthErrorKind::unavailable, "",
         "同步位置暂时读不到 — 请检查外置盘是否挂载、网络是否通畅,或该文件夹是否被移走。"},
        {AuthErrorKind::internal, "", "出现未知错误,请重启 app 后重试。"},
        {AuthErrorKind::internal, "boom", "出现未知错误,请重启 app 后重试。\n详情:boom"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(friendlyMessage(c.kind, c.detail), c.want);
    const AuthState s =
        AuthError{"FfiError.invalidCredentials()", AuthErrorKind::invalidCredentials};
    EXPECT_EQ(s, AuthState(AuthError{"FfiError.invalidCredentials()",
                                     AuthErrorKind::invalidCredentials}));
    // The flag inside the locked state takes part in equality, so a change of the flag alone makes
    // a different state.
    EXPECT_NE(AuthState(AuthLocked{false}), AuthState(AuthLocked{true}));
}

// The reply is loosely typed, so bad parts are dropped one by one. Identity and name are trimmed
// and stand in for each other when one is blank, missing or not text; with neither, there is no
// record, even if an icon came along. A bad icon costs the icon and keeps the record.
TEST(ForegroundAppTest, FromTheHostsReply) {
    // The same four bytes arrive below as raw bytes, as a list of numbers and as Base64 text, and
    // these forms must give equal records.
    const QByteArray png("\x89PNG", 4);
    struct Case {
        const char* what;
        QVariant reply;
        std::optional<ForegroundApp> want;
    } cases[] = {
        {"not a map", QVariantList{"x"}, std::nullopt},
        {"no identity nor name", QVariantMap{{"iconPng", png}}, std::nullopt},
        {"blank identity takes the name", QVariantMap{{"identity", "   "}, {"name", " Slack "}},
         ForegroundApp{"Slack", "Slack", std::nullopt}},
        {"missing name takes the identity", QVariantMap{{"identity", "com.google.Chrome"}},
         ForegroundApp{"com.google.Chrome", "com.google.Chrome", std::nullopt}},
        {"an identity that is not text", QVariantMap{{"identity", 42}, {"name", "X"}},
         ForegroundApp{"X", "X", std::nullopt}},
        {"icon as bytes", QVariantMap{{"identity", "a"}, {"name", "A"}, {"iconPng", png}},
         ForegroundApp{"a", "A", png}},
        {"icon as a list of bytes",
         QVariantMap{
             {"identity", "a"}, {"name", "A"}, {"iconPng", QVariantList{0x89, 0x50, 0x4E, 0x47}}},
         ForegroundApp{"a", "A", QByteArray("\x89PNG", 4)}},
        {"icon as Base64",
         QVariantMap{{"identity", "a"}, {"name", "A"}, {"iconPng", QString(png.toBase64())}},
         ForegroundApp{"a", "A", png}},
        {"bad Base64: no icon, still a record",
         QVariantMap{{"identity", "a"}, {"name", "A"}, {"iconPng", "iVBO*w0="}},
         ForegroundApp{"a", "A", std::nullopt}},
        {"empty text: no icon", QVariantMap{{"identity", "a"}, {"name", "A"}, {"iconPng", ""}},
         ForegroundApp{"a", "A", std::nullopt}},
        {"a number: no icon", QVariantMap{{"identity", "a"}, {"name", "A"}, {"iconPng", 7}},
         ForegroundApp{"a", "A", std::nullopt}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ForegroundApp::fromChannel(c.reply), c.want) << c.what;
}

// Browsers are recognised from Mac bundle ids, Windows executable names and Linux program names
// alike, without regard to case. An unlisted browser gives no value, the same as an empty
// identity.
TEST(ForegroundAppTest, BrowsersDomainsAndTextForm) {
    struct Case {
        QString identity;
        std::optional<BrowserIdentity> browser;
    } cases[] = {
        {"COM.GOOGLE.CHROME", BrowserIdentity::chrome},
        {"com.apple.SafariTechnologyPreview", BrowserIdentity::safari},
        {"msedge.exe", BrowserIdentity::edge},
        {"firefox-esr", BrowserIdentity::firefox},
        {"com.operasoftware.Opera", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ((ForegroundApp{c.identity, "n", {}}).browser(), c.browser);
    EXPECT_EQ(browserIdentityName(BrowserIdentity::brave), "brave");

    const QStringList macWeChat =
        ForegroundApp{"com.tencent.xinWeChat", "WeChat", {}}.knownDomains();
    EXPECT_FALSE(macWeChat.isEmpty());
    // The family's list stays short, with three domains at most, and the comparisons below require
    // the other identities to give it in the same order.
    EXPECT_LE(macWeChat.size(), 3);
    EXPECT_EQ(macWeChat,
              (ForegroundApp{"WeChat.exe", "WeChat", {}}).knownDomains());  // one family, one list
    EXPECT_EQ(macWeChat, (ForegroundApp{"com.tencent.xin", "WeChat", {}}).knownDomains());
    EXPECT_TRUE((ForegroundApp{"org.example.unknown", "x", {}}).knownDomains().isEmpty());

    // The text form tells whether there is an icon but leaves out its bytes.
    EXPECT_EQ((ForegroundApp{"com.apple.Safari", "Safari", QByteArray("x")}).toString(),
              "ForegroundApp(com.apple.Safari, Safari, icon=true)");
    EXPECT_EQ((ForegroundApp{"a", "b", {}}).toString(), "ForegroundApp(a, b, icon=false)");
}

// Names are matched with exact case, and the types differ in what a miss gives: the auto-lock
// timeout returns no value and leaves the choice to the caller, whereas the locale falls back to
// zh and the theme to system. Renaming a stored name would therefore turn an existing setting into
// its fallback.
TEST(SettingsTest, EnumsStoredByName) {
    EXPECT_EQ(autoLockTimeoutName(AutoLockTimeout::fifteenMinutes), "fifteenMinutes");
    EXPECT_EQ(autoLockTimeoutFromName("oneMinute"), AutoLockTimeout::oneMinute);
    EXPECT_FALSE(autoLockTimeoutFromName("oneminute").has_value());
    // Zero seconds and no duration are different answers: immediate locks after zero seconds,
    // never has no time at all. A caller must not merge the two.
    EXPECT_EQ(autoLockDuration(AutoLockTimeout::immediate), std::chrono::seconds(0));
    EXPECT_EQ(autoLockDuration(AutoLockTimeout::thirtyMinutes), std::chrono::seconds(1800));
    EXPECT_FALSE(autoLockDuration(AutoLockTimeout::never).has_value());
    EXPECT_EQ(masterPasswordIntervalFromName("twoWeeks"), MasterPasswordInterval::twoWeeks);
    EXPECT_EQ(masterPasswordIntervalName(MasterPasswordInterval::month), "month");
    EXPECT_EQ(appLocaleFromCode("en"), AppLocale::en);
    EXPECT_EQ(appLocaleFromCode("fr"), AppLocale::zh);
    EXPECT_EQ(appLocaleFromCode("EN"), AppLocale::zh);
    EXPECT_EQ(appLocaleCode(AppLocale::zh), "zh");
    EXPECT_EQ(themeModeFromName("dark"), ThemeMode::dark);
    EXPECT_EQ(themeModeFromName("Dark"), ThemeMode::system);
    EXPECT_EQ(themeModeName(ThemeMode::light), "light");
}

// The table checks both directions for each choice, so a code that is written can be read back as
// the same choice. The last code is shortened to bsl, unlike the other backslash codes, and has to
// stay exactly so.
TEST(SettingsTest, HotkeyCodesAndGlyphs) {
    const std::tuple<HotkeyChoice, const char*, QString> table[] = {
        {HotkeyChoice::autoChoice, "auto", "自动(冲突时 fallback)"},
        {HotkeyChoice::cmdBackslash, "cmd-backslash", "⌘\\"},
        {HotkeyChoice::cmdShiftBackslash, "cmd-shift-backslash", "⌘⇧\\"},
        {HotkeyChoice::ctrlOptBackslash, "ctrl-opt-backslash", "⌃⌥\\"},
        {HotkeyChoice::ctrlOptCmdO, "ctrl-opt-cmd-o", "⌃⌥⌘O"},
        {HotkeyChoice::cmdShiftSpace, "cmd-shift-space", "⌘⇧Space"},
        {HotkeyChoice::optShiftSpace, "opt-shift-space", "⌥⇧Space"},
        {HotkeyChoice::ctrlOptSpace, "ctrl-opt-space", "⌃⌥Space"},
        {HotkeyChoice::ctrlOptCmdBackslash, "ctrl-opt-cmd-bsl", "⌃⌥⌘\\"},
    };
    for (const auto& [choice, code, glyph] : table) {
        EXPECT_EQ(hotkeyChoiceCode(choice), code);
        EXPECT_EQ(hotkeyChoiceFromCode(QString(code)), choice);
        EXPECT_EQ(hotkeyChoiceGlyph(choice), glyph);
    }
    // Reading does not trim, so a trailing space makes the code unknown; unknown and absent codes
    // both give the automatic choice.
    EXPECT_EQ(hotkeyChoiceFromCode(QString("cmd-backslash ")), HotkeyChoice::autoChoice);
    EXPECT_EQ(hotkeyChoiceFromCode(std::nullopt), HotkeyChoice::autoChoice);
}

TEST(SettingsTest, MasterPasswordDue) {
    const QDateTime t = local(2024, 3, 25, 10);
    // 7 days of 86,400 s: the change to summer time on the way shifts the wall clock.
    const QDateTime week = t.addSecs(qint64{7} * 86400);
    // Due from the exact end of the interval onwards, one millisecond earlier is not. Elapsed time
    // counts, not calendar days: from 25 March 10:00, seven times 24 hours end on 1 April at 11:00
    // local time. A rule based on the wall clock would already be due at 10:00.
    EXPECT_TRUE(masterPasswordDue(MasterPasswordInterval::week, t, week));
    EXPECT_FALSE(masterPasswordDue(MasterPasswordInterval::week, t, week.addMSecs(-1)));
    EXPECT_TRUE(masterPasswordDue(MasterPasswordInterval::month, t, t.addSecs(qint64{30} * 86400)));
    EXPECT_FALSE(
        masterPasswordDue(MasterPasswordInterval::twoWeeks, t, t.addSecs(qint64{13} * 86400)));
    EXPECT_FALSE(masterPasswordDue(MasterPasswordInterval::never, t, t.addYears(5)));
}

// A request that was not delivered, found no peers or failed is not settled, although nothing may
// come of it; expiry and unlocking on this device do settle it.
TEST(RemoteApprovalTest, PhasesAndTimeRules) {
    using P = RemoteApprovalPhase;
    const std::pair<P, bool> table[] = {
        {P::sent, false},    {P::notDelivered, false}, {P::noPeers, false},
        {P::answered, true}, {P::granted, true},       {P::denied, true},
        {P::expired, true},  {P::unlockedHere, true},  {P::failed, false}};
    for (const auto& [phase, settled] : table)
        EXPECT_EQ(isSettled(phase), settled);

    const QDateTime end = local(2024, 1, 1, 12);
    RemoteApprovalRequest r;
    r.expiresAt = end;
    // The two limits treat the end itself differently: a request is still open at its expiry time
    // and expired one millisecond later, while a grant is no longer active at that very moment.
    EXPECT_FALSE(r.expired(end));
    EXPECT_TRUE(r.expired(end.addMSecs(1)));
    const RemoteGrant g{"", "claude", end};
    EXPECT_TRUE(g.active(end.addMSecs(-1)));
    EXPECT_FALSE(g.active(end));
}

TEST(SmallRecordsTest, UpdateStatePrefillsAndSetupTables) {
    const UpdateState start;
    EXPECT_EQ(start.phase, UpdatePhase::unknown);
    const UpdateState available =
        start.copyWith(UpdatePhase::available, QString("2.1.0"), false, local(2024, 1, 1));
    EXPECT_EQ(available.availableVersion, "2.1.0");
    // Arguments left out keep the old values, so the version and the time of the last check
    // survive the change to checking.
    const UpdateState checking = available.copyWith(UpdatePhase::checking);
    EXPECT_EQ(checking.availableVersion, "2.1.0");
    EXPECT_EQ(checking.lastChecked, local(2024, 1, 1));
    // An empty version means keep, so removing it takes the third argument; without that flag an
    // up-to-date state would still carry 2.1.0.
    EXPECT_FALSE(
        checking.copyWith(UpdatePhase::upToDate, std::nullopt, true).availableVersion.has_value());

    // An empty network name counts as none, so the prefill is treated as a login.
    EXPECT_TRUE((SmartPastePrefill{.ssid = "home"}).isWifi());
    EXPECT_FALSE((SmartPastePrefill{.ssid = ""}).isWifi());
    // The title does not count as content: with no fields and empty notes the prefill is empty,
    // while one labelled field is enough to fill it.
    EXPECT_TRUE((CustomItemPrefill{.title = "x", .notes = ""}).isEmpty());
    EXPECT_FALSE((CustomItemPrefill{.fields = {{"PIN", "1"}}}).isEmpty());

    EXPECT_EQ(aiClientGroup(AiClient::geminiCli), AiClientGroup::assistant);
    EXPECT_EQ(aiClientGroup(AiClient::workBuddy), AiClientGroup::china);
    EXPECT_EQ(aiClientGroup(AiClient::vscode), AiClientGroup::editor);
    EXPECT_EQ(aiClientGroup(AiClient::claudeDesktop), AiClientGroup::other);
    EXPECT_EQ(aiClientLabel(AiClient::minimaxCode), "MiniMax Code");
    EXPECT_EQ(browserApplicationName(BrowserKind::edge), "Microsoft Edge");
    // Safari has no folder here, so callers must handle the missing value before building a path.
    EXPECT_FALSE(browserSupportFolder(BrowserKind::safari).has_value());
    EXPECT_EQ(browserSupportFolder(BrowserKind::brave), "BraveSoftware/Brave-Browser");

    // Two OAuth redirects with the same code stay distinguishable.
    const OauthCallback a{"dropbox", "c0de", {}, "s", 1000};
    // The last value is the sole difference, 1000 against 1001, so it has to stay part of the
    // comparison.
    const OauthCallback b{"dropbox", "c0de", {}, "s", 1001};
    EXPECT_NE(a, b);
}

}  // namespace
