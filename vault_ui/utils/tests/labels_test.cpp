// The label and format functions: the tables in both languages, the vault names, the auth
// error matrix, the sync badge precedence and how-long-ago boundaries, dates per locale, index
// letters, highlight runs and the watchtower alert.
#include <QWidget>

#include <cstdlib>
#include <ctime>

#include <gtest/gtest.h>

#include "app_core/services/providers.h"
#include "design_system/icons/category_icon.h"
#include "design_system/tokens/velto_color_scheme.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/utils/item_kinds.h"
#include "vault_ui/utils/labels.h"

using namespace tessaro;
using namespace tessaro::ui;
using namespace std::chrono_literals;

namespace {

// Local time is Berlin's in these tests, whatever the machine says.
const bool kBerlin = [] {
    // The 1 replaces a TZ that is already set, and tzset makes the C library read it again.
    // Running this as the initialiser of a namespace-scope constant puts it ahead of the test
    // bodies, so the expected clock times in DatesPerLocale hold on every machine.
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    return true;
}();

// Most label functions take the localisation object directly, so these two constants serve the
// tests without a widget. The date functions take a widget instead.
const AppLocalizationsEn en;
const AppLocalizationsZh zh;

}  // namespace

TEST(LabelsTest, ItemKindsAndFieldTypes) {
    EXPECT_EQ(itemKindLabel(en, ItemKind::login), "Login");
    EXPECT_EQ(itemKindLabel(zh, ItemKind::login), "登录信息");
    EXPECT_EQ(itemKindLabel(en, ItemKind::wifi), "Wi-Fi router");
    EXPECT_EQ(itemKindLabel(zh, ItemKind::apiToken), "API Token");
    EXPECT_EQ(itemKindLabel(en, ItemKind::sshKey), "SSH Key");
    EXPECT_EQ(itemKindLabel(zh, ItemKind::rewardProgram), "奖励活动");
    EXPECT_EQ(itemKindLabel(en, ItemKind::project), "Dev project");
    EXPECT_EQ(itemKindLabel(zh, ItemKind::project), "开发项目");
    // Every kind has a label of its own in each language.
    QSet<QString> seenEn, seenZh;
    for (ItemKind k : kAllItemKinds) {
        seenEn.insert(itemKindLabel(en, k));
        seenZh.insert(itemKindLabel(zh, k));
    }
    // A set drops duplicates, so two kinds sharing one label would leave 18 entries. A new kind
    // means raising this count in both languages and in the kind table test below.
    EXPECT_EQ(seenEn.size(), 19);
    EXPECT_EQ(seenZh.size(), 19);

    EXPECT_EQ(customFieldTypeLabel(en, CustomFieldType::otp), "One-Time Password");
    EXPECT_EQ(customFieldTypeLabel(zh, CustomFieldType::otp), "一次性密码");
    EXPECT_EQ(customFieldTypeLabel(en, CustomFieldType::multiline), "Multi-line text");
    EXPECT_EQ(customFieldTypeLabel(zh, CustomFieldType::concealed), "隐藏文本");
    EXPECT_EQ(customFieldTypeLabel(zh, CustomFieldType::url), "URL");
}

// The one kind table: an entry per kind in the enum's order, each tile key one the category
// icons draw as its own (an unknown key would fall back to the login tile), the menu's order a
// permutation of the kinds, and the fixed rows of the field table.
TEST(ItemKinds, OneEntryPerKindWithItsOwnTileIconAndRows) {
    // Held by reference, because the loop compares the addresses of its entries. A copy of the
    // table could have entries at other addresses and break that comparison.
    const auto& table = itemKindTable();
    // An assertion that stops the test, since the loop uses the table's index on kAllItemKinds and
    // would read past its end if the table were longer.
    ASSERT_EQ(table.size(), qsizetype(kAllItemKinds.size()));
    const VeltoColorScheme& colors = VeltoColorScheme::light();
    const CategoryTint loginTint = resolveCategoryTint(QStringLiteral("login"), colors);
    QSet<QString> keys;
    for (qsizetype i = 0; i < table.size(); ++i) {
        const ItemKindInfo& info = table[i];
        EXPECT_EQ(info.kind, kAllItemKinds[size_t(i)]) << i;
        // Compares addresses, not contents: the lookup has to return the table's own entry.
        EXPECT_EQ(&itemKindInfo(info.kind), &info);
        keys.insert(QString::fromLatin1(info.categoryKey));
        // Login is left out because it is the tile the others are compared with. A kind fails when
        // both icon and background equal login's, so sharing just one of them is allowed.
        if (info.kind != ItemKind::login) {
            const CategoryTint tint = resolveCategoryTint(categoryKeyOf(info.kind), colors);
            EXPECT_FALSE(tint.icon == loginTint.icon && tint.background == loginTint.background)
                << info.categoryKey << " draws as the login tile";
        }
        EXPECT_FALSE(itemKindDescription(en, info.kind).isEmpty());
        EXPECT_FALSE(itemKindDescription(zh, info.kind).isEmpty());
    }
    // Together with the loop this makes the category keys distinct: a key used twice would give
    // 18.
    EXPECT_EQ(keys.size(), 19);
    QList<ItemKind> menu = itemKindsInMenuOrder();
    EXPECT_EQ(menu.size(), 19);
    // The list has 19 entries and so does the set built from it, so no kind is repeated. With 19
    // kinds in total, none is missing either.
    EXPECT_EQ(QSet<ItemKind>(menu.begin(), menu.end()).size(), 19);
    // The order is pinned for the first five entries; the rest of the menu can be rearranged
    // without touching this test.
    EXPECT_EQ(menu.mid(0, 5),
              (QList<ItemKind>{ItemKind::login, ItemKind::password, ItemKind::secureNote,
                               ItemKind::creditCard, ItemKind::bankAccount}));
    EXPECT_EQ(itemKindIcon(ItemKind::apiToken), VeltoIcons::qr);
    EXPECT_EQ(itemKindIcon(ItemKind::customItem), VeltoIcons::tag);
    EXPECT_EQ(itemKindIcon(ItemKind::project), VeltoIcons::folder);
    QList<ItemKind> withPassword;
    for (ItemKind k : kAllItemKinds)
        if (itemShowsPassword(k))
            withPassword << k;
    // The list is filled by walking kAllItemKinds, so the expected kinds stand in that order, not
    // in the menu's. Moving a kind in the enum order can change this expectation.
    EXPECT_EQ(withPassword,
              (QList<ItemKind>{ItemKind::login, ItemKind::password, ItemKind::wifi,
                               ItemKind::database, ItemKind::server, ItemKind::emailAccount}));
    EXPECT_EQ(itemKindDescription(zh, ItemKind::sshKey), "登录与 Git 签名");
}

TEST(LabelsTest, SettingsValues) {
    EXPECT_EQ(autoLockTimeoutLabel(en, AutoLockTimeout::immediate), "Immediately");
    EXPECT_EQ(autoLockTimeoutLabel(zh, AutoLockTimeout::oneHour), "1 小时");
    EXPECT_EQ(autoLockTimeoutLabel(en, AutoLockTimeout::never), "Never (not recommended)");
    EXPECT_EQ(autoLockTimeoutLabel(zh, AutoLockTimeout::never), "永不(不推荐)");
    EXPECT_EQ(masterPasswordIntervalLabel(en, MasterPasswordInterval::twoWeeks), "Every 14 days");
    EXPECT_EQ(masterPasswordIntervalLabel(zh, MasterPasswordInterval::month), "每 30 天");
    EXPECT_EQ(masterPasswordIntervalLabel(zh, MasterPasswordInterval::never), "从不");
}

TEST(LabelsTest, VaultNames) {
    // The stored default name is a fixed Chinese text that is recognised and translated when
    // shown. The next line has blanks around it and still matches, so the comparison ignores them.
    EXPECT_EQ(vaultNameLabel(en, "默认保险库"), "My Vault");
    EXPECT_EQ(vaultNameLabel(zh, " 默认保险库 "), "默认保险库");
    EXPECT_EQ(vaultNameLabel(en, " Work "), " Work ");  // others stay untrimmed

    EXPECT_EQ(vaultDisplayLabel(en, VaultInfo{"default", 1, QStringLiteral("默认保险库 ")}),
              "My Vault");
    // Unlike vaultNameLabel, which returns " Work " unchanged, this function trims an ordinary
    // name too.
    EXPECT_EQ(vaultDisplayLabel(en, VaultInfo{"v1", 1, QStringLiteral("  Work  ")}), "Work");
    // A name of blanks counts as no name, and the label is then built from the id. The twelve
    // characters 0123456789ab are cut to the first eight plus an ellipsis, while the three of abc
    // below appear whole, without one.
    EXPECT_EQ(vaultDisplayLabel(en, VaultInfo{"0123456789ab", 1, QStringLiteral("  ")}),
              "Personal vault · 01234567…");
    EXPECT_EQ(vaultDisplayLabel(zh, VaultInfo{"abc", 1, std::nullopt}), "个人保险库 · abc");
}

TEST(LabelsTest, AuthErrorMatrix) {
    using K = AuthErrorKind;
    // Each row is one combination of kind, flow and detail with its text in both languages. The
    // flow matters for some kinds: notFound reads differently for unlock, bootstrap,
    // changeMasterPassword and create. When two rows share a kind, the difference between their
    // flows or details is what is being tested.
    const struct {
        K kind;
        const char* flow;
        // The detail shows up in the corrupted and internal messages, and an empty one gives a
        // text without the parentheses or the details line. For invalidCredentials it is dropped:
        // the unlock row passes "x" and expects the same text as the bootstrap row with none.
        const char* detail;
        const char* en;
        const char* zh;
    } cases[] = {
        {K::invalidCredentials, "create", "",
         "This device already has an account, so a new vault must use that account's master "
         "password. If you have forgotten it, reset it with your recovery key on the unlock "
         "screen.",
         "本机已有账户,新保险库须使用原账户的主密码。忘记了可在解锁页用恢复密钥重设。"},
        {K::invalidCredentials, "bootstrap", "",
         "That master password is incorrect. Please try again.", "主密码不正确,请重新输入。"},
        {K::invalidCredentials, "unlock", "x",
         "That master password is incorrect. Please try again.", "主密码不正确,请重新输入。"},
        {K::notFound, "unlock", "", "There is no vault on this device yet — create one first.",
         "本机还没有保险库,请先创建。"},
        {K::notFound, "bootstrap", "",
         "The other device has no vault to join yet — on that device, turn “Let a phone or another "
         "computer connect here” off and on again, then reconnect.",
         "对方设备上还没有可以接入的保险库 —— "
         "在那台设备上把「让手机或另一台电脑连过来」关掉再打开,然后重新连。"},
        {K::notFound, "changeMasterPassword", "",
         "That vault does not exist, so the master password cannot be changed.",
         "保险库不存在,无法修改主密码。"},
        {K::notFound, "create", "", "That vault does not exist.", "保险库不存在。"},
        {K::alreadyExists, "bootstrap", "",
         "This device already has a vault — there is nothing to connect.",
         "本设备已有保险库,无需再次接入。"},
        {K::alreadyExists, "create", "",
         "This device already has a vault — use \"Unlock this device\" instead.",
         "本机已存在保险库,请改走「解锁本设备」。"},
        {K::corrupted, "unlock", "bad header",
         "The vault file is damaged and cannot be unlocked. (bad header)",
         "保险库文件损坏,无法解锁。(bad header)"},
        {K::corrupted, "unlock", "",
         "The vault file is damaged and cannot be unlocked. Restore it from a backup.",
         "保险库文件损坏,无法解锁。请从备份恢复。"},
        {K::unsupportedSchema, "unlock", "",
         "This vault was written by a newer version of Tessaro than the one on this device. Please "
         "update the app.",
         "保险库格式版本太新,本机 Tessaro 还不支持。请升级 app。"},
        {K::schemaTooOld, "create", "",
         "This vault was written by a much older version of Tessaro than this device supports. "
         "Open it once with an earlier version to upgrade it, then install the latest.",
         "这份数据来自很早的 Tessaro "
         "版本,本机已不支持直接打开。请先用较早的版本打开一次完成升级,再装最新版。"},
        {K::unavailable, "bootstrap", "",
         "Can't reach the sync location — check that the drive is mounted, the network is up, or "
         "that the folder hasn't moved. Your local data is unaffected.",
         "同步位置暂时读不到 — "
         "请检查外置盘是否挂载、网络是否通畅,或该文件夹是否被移走。本机数据不受影响"},
        {K::internal, "unlock", "boom",
         "Something went wrong. Please restart the app and try again.\nDetails: boom",
         "出现未知错误,请重启 app 后重试。\n详情:boom"},
        {K::internal, "unlock", "", "Something went wrong. Please restart the app and try again.",
         "出现未知错误,请重启 app 后重试。"},
    };
    for (const auto& c : cases) {
        // Here en is the localisation object and c.en the expected text from the row. The streamed
        // text identifies the failing row, since the loop would otherwise report the same line for
        // each.
        EXPECT_EQ(authErrorMessage(en, c.kind, c.flow, c.detail), QString::fromUtf8(c.en)) << c.en;
        EXPECT_EQ(authErrorMessage(zh, c.kind, c.flow, c.detail), QString::fromUtf8(c.zh)) << c.zh;
    }
}

TEST(LabelsTest, SyncBadgePrecedence) {
    // In the error state the badge depends on the provider as well as the error. An unavailable
    // backend over lan means the other device is not there, so the label says it is waiting
    // instead of reporting a failure.
    SyncStatus lanOffline;
    lanOffline.configured = true;
    lanOffline.provider = "lan";
    lanOffline.lastError = "FfiError.unavailable(field0: backend unavailable)";
    EXPECT_EQ(syncBadgeLabel(en, SyncState::error, lanOffline), "Waiting for device");
    EXPECT_EQ(syncBadgeLabel(zh, SyncState::error, lanOffline), "等待另一台设备");

    // Copied so that the provider is the one difference. The same unavailable error then reads as
    // a plain failure.
    SyncStatus webdavOffline = lanOffline;
    webdavOffline.provider = "webdav";
    EXPECT_EQ(syncBadgeLabel(en, SyncState::error, webdavOffline), "Sync failed");

    // In the attention state the last error picks a more specific label than "Needs attention".
    // The two errors come in different forms, one as a wrapped FfiError text and one as the bare
    // code vault_rekeyed, and both have to be recognised.
    SyncStatus foreign;
    foreign.lastError = "FfiError.foreignVault()";
    EXPECT_EQ(syncBadgeLabel(en, SyncState::attention, foreign), "Needs merge");
    SyncStatus rekeyed;
    rekeyed.lastError = "vault_rekeyed";
    EXPECT_EQ(syncBadgeLabel(zh, SyncState::attention, rekeyed), "需要重新接入");

    const struct {
        SyncState state;
        const char* en;
        const char* zh;
    } states[] = {
        {SyncState::synced, "Synced", "已同步"},
        {SyncState::syncing, "Syncing", "正在同步"},
        {SyncState::offline, "Offline", "离线模式"},
        {SyncState::error, "Sync failed", "同步失败"},
        {SyncState::attention, "Needs attention", "需要处理"},
        {SyncState::localOnly, "Local only", "仅本机"},
    };
    for (const auto& s : states) {
        // English is given no status and Chinese an empty one. Both must fall back to the label of
        // the state alone, so neither a missing status nor an empty error may trigger one of the
        // special labels above.
        EXPECT_EQ(syncBadgeLabel(en, s.state, std::nullopt), s.en);
        EXPECT_EQ(syncBadgeLabel(zh, s.state, SyncStatus{}), QString::fromUtf8(s.zh));
    }
}

TEST(LabelsTest, SyncAgoBoundaries) {
    const struct {
        // The rows mix minutes, seconds and hours, which convert to milliseconds without loss. The
        // cases sit on both sides of each unit change and show that values are rounded down: 59
        // min 59 s is still 59 minutes, and 9 days 23 hours is 9 days. A negative time, as after a
        // clock change, reads as just now.
        std::chrono::milliseconds elapsed;
        const char* en;
        const char* zh;
    } cases[] = {
        {-5min, "just now", "刚刚"},
        {0ms, "just now", "刚刚"},
        {59s, "just now", "刚刚"},
        {60s, "1 min ago", "1 分钟前"},
        {59min + 59s, "59 min ago", "59 分钟前"},
        {60min, "1 h ago", "1 小时前"},
        {23h + 59min, "23 h ago", "23 小时前"},
        {24h, "1 d ago", "1 天前"},
        {24h * 9 + 23h, "9 d ago", "9 天前"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(syncAgoLabel(en, c.elapsed), c.en) << c.elapsed.count();
        EXPECT_EQ(syncAgoLabel(zh, c.elapsed), QString::fromUtf8(c.zh)) << c.elapsed.count();
    }
    // Without an elapsed time there is no label at all, which callers must tell apart from an
    // empty text.
    EXPECT_EQ(syncAgoLabel(en, std::nullopt), std::nullopt);
}

TEST(LabelsTest, StrengthHintsAreClamped) {
    // Scores outside the scale take the nearest end: 7 gets the strongest text and -1 the weakest,
    // so neither can index past the hints.
    EXPECT_EQ(strengthHint(en, 7), "Very strong — not crackable offline in any reasonable time");
    EXPECT_EQ(strengthHint(en, -1),
              "Very weak — a dictionary attack cracks this in under a second");
    EXPECT_EQ(strengthHint(zh, 2), "一般 — 受限场景安全,主密码 / 高价值账号不够");
    EXPECT_EQ(strengthHint(zh, 3), "强 — 离线攻击需数月");
    EXPECT_EQ(strengthHint(en, 1),
              "Weak — falls to dictionary or credential-stuffing attacks within minutes");
}

TEST(LabelsTest, DatesPerLocale) {
    // The date functions find their language through the widget they are given, so each locale
    // gets a widget of its own.
    QWidget english, chinese;
    installAppLocalizations(&english, AppLocale::en);
    installAppLocalizations(&chinese, AppLocale::zh);
    // 13:05 UTC on 7 March is 14:05 in Berlin.
    const QDateTime instant(QDate(2026, 3, 7), QTime(13, 5), Qt::UTC);
    EXPECT_EQ(formatInstant(&english, instant), "Mar 7, 2026 14:05");
    EXPECT_EQ(formatInstant(&chinese, instant), "2026年3月7日 14:05");
    // Calendar dates are written as given, never shifted into local time.
    const QDateTime lateUtc(QDate(2026, 12, 31), QTime(23, 30), Qt::UTC);
    EXPECT_EQ(formatLocalDate(&english, lateUtc), "Dec 31, 2026");
    EXPECT_EQ(formatLocalDate(&chinese, lateUtc), "2026年12月31日");
    // The same instant as above, now treated as a point in time. Berlin is one hour ahead of UTC
    // in winter, so 23:30 on 31 December becomes 00:30 on 1 January, and the year changes with it.
    EXPECT_EQ(formatInstant(&english, lateUtc), "Jan 1, 2027 00:30");
}

TEST(LabelsTest, TitleFirstLetters) {
    // Leading blanks are skipped and a Latin letter is raised to upper case. Chinese titles are
    // filed under the first letter of their pinyin, so 百度 (bǎi) goes to B and 张三 (zhāng) to Z.
    // Everything else here lands under #: digits, symbols, emoji, kana, Greek, blank titles and
    // accented letters, so énergie is not filed under E.
    const struct {
        const char* title;
        const char* letter;
    } cases[] = {
        {"   apple", "A"}, {"GitHub", "G"}, {"9gag", "#"},     {"", "#"},      {"   ", "#"},
        {"énergie", "#"},  {"@home", "#"},  {"😀 fun", "#"},    {"Ωmega", "#"}, {"张三", "Z"},
        {"中国银行", "Z"}, {"阿里云", "A"}, {"招商银行", "Z"}, {"百度", "B"},  {"ア", "#"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(titleFirstLetter(QString::fromUtf8(c.title)), c.letter) << c.title;
    }
}

TEST(LabelsTest, HighlightRuns) {
    VeltoTextStyle plain;
    VeltoTextStyle bold = plain.withWeight(600);
    using R = QList<HighlightRun>;
    // Matching ignores case, but the runs keep the spelling of the title: the query git yields
    // "Git". Joined together, the runs give back the original text.
    EXPECT_EQ(highlightSpan("GitHub", "git", plain, bold), (R{{"Git", bold}, {"Hub", plain}}));
    EXPECT_EQ(highlightSpan("GitHub", "xyz", plain, bold), (R{{"GitHub", plain}}));
    // An empty query counts as no match. It has to be handled apart from a search, since an empty
    // string is found at every position.
    EXPECT_EQ(highlightSpan("GitHub", "", plain, bold), (R{{"GitHub", plain}}));
    // Every match, never overlapping, and always a trailing plain run (empty here).
    EXPECT_EQ(highlightSpan("aaa", "aa", plain, bold), (R{{"aa", bold}, {"a", plain}}));
    // The matches cover 0 to 3 and 4 to 7 of seven characters, so nothing remains after the second
    // and the last run is empty. Code that walks the runs has to accept that.
    EXPECT_EQ(highlightSpan("Hub hub", "HUB", plain, bold),
              (R{{"Hub", bold}, {" ", plain}, {"hub", bold}, {"", plain}}));
}

TEST(LabelsTest, WatchtowerAlertFollowsTheServicePredicates) {
    state::ProviderContainer ref;
    auto service = ref.notifier(vaultServiceProvider);
    // Applies the setup to a fresh item before storing it, and hands back what the service
    // returns. The checks at the end use that returned item and the same container, so the
    // predicates see the service that holds it.
    auto make = [&](QString id, auto setup) {
        VaultItem item;
        item.id = id;
        item.title = id;
        setup(item);
        return service->create(item);
    };
    const VaultItem clean =
        make("clean", [](VaultItem& i) { i.password = "a long enough password"; });
    const VaultItem pwned = make("pwned", [](VaultItem& i) { i.flags.pwned = true; });
    // The test sets no flag on this item, so the alert has to come from the password itself. The
    // pwned item is the opposite case, with a flag and no password.
    const VaultItem shortPw = make("short", [](VaultItem& i) { i.password = "short"; });
    const VaultItem noTwoFa = make("2fa", [](VaultItem& i) { i.twoFactorSupported = true; });
    const VaultItem expiring = make("exp", [](VaultItem& i) { i.flags.expiring = true; });
    // Carries the same pwned flag that raises an alert above, so a negative result can be put down
    // to the ignore mark.
    const VaultItem ignored = make("ign", [](VaultItem& i) {
        i.flags.pwned = true;
        i.watchtowerIgnored = true;
    });
    // The weak flag gives this item a reason for an alert, which being in the trash must override.
    const VaultItem trashed = make("del", [](VaultItem& i) {
        i.flags.weak = true;
        i.deletedAt = QDateTime::currentDateTime();
    });
    // The control case: with a long password and no flags set, nothing may raise an alert. Without
    // it, a function that returned true for each live item that is not ignored would pass.
    EXPECT_FALSE(hasWatchtowerAlert(ref, clean));
    EXPECT_TRUE(hasWatchtowerAlert(ref, pwned));
    EXPECT_TRUE(hasWatchtowerAlert(ref, shortPw));
    EXPECT_TRUE(hasWatchtowerAlert(ref, noTwoFa));
    EXPECT_TRUE(hasWatchtowerAlert(ref, expiring));
    EXPECT_FALSE(hasWatchtowerAlert(ref, ignored));
    EXPECT_FALSE(hasWatchtowerAlert(ref, trashed));
}
