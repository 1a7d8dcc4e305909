// The watchtower's pure rules: the findings' ranking, their sentences in both languages, tones,
// calls to action and sections; the last-scan text, the score sentences and ring colours, the
// grid's columns, the counters' captions, the phone's recommendation cards and the order of due
// reminders.
#include <gtest/gtest.h>

#include "design_system/theme/velto_theme.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/watchtower/reminders_card.h"
#include "vault_ui/watchtower/watchtower_findings.h"
#include "vault_ui/watchtower/watchtower_texts.h"

using namespace tessaro;
using namespace tessaro::ui;
using K = WatchtowerFindingKind;
using S = WatchtowerSeverity;

namespace {

const AppLocalizations& en() {
    return appLocalizationsFor(AppLocale::en);
}
const AppLocalizations& zh() {
    return appLocalizationsFor(AppLocale::zh);
}

// Takes kind and severity first because each case varies them, then puts the id in front when
// filling the struct. Findings made without an id all share "i", so a test that needs to tell them
// apart must pass its own.
WatchtowerFinding finding(K kind, S severity, QString message = {}, QString id = "i") {
    return {std::move(id), kind, severity, std::move(message), std::nullopt};
}

}  // namespace

// The input holds three critical, five warning and four info findings. The first two groups fill
// the eight places exactly, so the four info ones drop out, whatever their kind.
TEST(WatchtowerFindings, RankedBySeverityThenPriorityAndCutToEight) {
    WatchtowerReport r;
    // Twelve findings, three of them critical, in an order that is not the ranking.
    const QList<std::pair<K, S>> given = {
        {K::oldPassword, S::info},
        {K::weakPassword, S::warning},
        {K::pwnedPassword, S::critical},
        {K::missingTotp, S::info},
        {K::reusedPassword, S::warning},
        {K::weakPassword, S::critical},
        {K::insecureWebsite, S::warning},
        {K::expiringSoon, S::critical},
        {K::expiringSoon, S::info},
        {K::pwnedPassword, S::warning},
        {K::unknown, S::info},
        {K::oldPassword, S::warning},
    };
    int n = 0;
    // Each finding takes its input position as its id, "0" to "11", so the copy taken below also
    // records where every entry stood.
    for (const auto& [kind, severity] : given)
        r.findings.append(finding(kind, severity, {}, QString::number(n++)));
    // Copied before the ranking runs. QList shares its data until one side is written to, so even
    // a sort done in place on the report would leave this copy in the old order.
    const QList<WatchtowerFinding> before = r.findings;
    const QList<WatchtowerFinding> top = topFindings(r);
    // An ASSERT, not an EXPECT, because the loop below indexes the list up to kRecommendedFindings
    // and would read past the end of a shorter one.
    ASSERT_EQ(top.size(), kRecommendedFindings);
    // Severity is compared first and kind only breaks ties: the critical expiringSoon stands above
    // the pwnedPassword warning, although pwnedPassword leads within each severity. Input
    // positions 2, 5 and 7 come first, followed by 9, 1, 4, 6 and 11.
    const QList<std::pair<K, S>> expected = {
        {K::pwnedPassword, S::critical},  {K::weakPassword, S::critical},
        {K::expiringSoon, S::critical},   {K::pwnedPassword, S::warning},
        {K::weakPassword, S::warning},    {K::reusedPassword, S::warning},
        {K::insecureWebsite, S::warning}, {K::oldPassword, S::warning},
    };
    for (int i = 0; i < kRecommendedFindings; ++i) {
        EXPECT_EQ(top[i].kind, expected[i].first) << i;
        EXPECT_EQ(top[i].severity, expected[i].second) << i;
    }
    EXPECT_EQ(r.findings, before);  // the report keeps its own order
    // A critical weak password ranks above a warning breach; fewer than eight are all kept.
    WatchtowerReport small;
    // Given in the reverse of the expected order, so returning the input unchanged would fail. On
    // kind alone the breach would win; severity has to decide.
    small.findings = {finding(K::pwnedPassword, S::warning), finding(K::weakPassword, S::critical)};
    EXPECT_EQ(topFindings(small).first().kind, K::weakPassword);
    EXPECT_EQ(topFindings(small).size(), 2);
}

TEST(WatchtowerFindings, SentencesAreRebuiltFromTheTitleAndTheFirstNumber) {
    // Each row holds the message as the core writes it, then the expected English and Chinese
    // sentences. The Chinese one often equals the message, but it is rebuilt too: "「Visa」3 天前已过期"
    // loses its "3 天前", and "弱" grows into the full wording.
    const struct {
        K kind;
        const char* message;
        const char* english;
        const char* chinese;
    } cases[] = {
        {K::weakPassword, "「Forum」密码强度过低", "“Forum” has a weak password",
         "「Forum」密码强度过低"},
        {K::reusedPassword, "「GitHub」与 3 个其他条目共用同一密码",
         "“GitHub” shares its password with 3 other items",
         "「GitHub」与 3 个其他条目共用同一密码"},
        {K::pwnedPassword, "「Mail」的密码已在已知数据泄露中出现 1234 次",
         "The password for “Mail” has appeared in known data breaches 1234 times",
         "「Mail」的密码已在已知数据泄露中出现 1234 次"},
        {K::insecureWebsite, "「Router」关联 2 个 HTTP 网站", "“Router” links to 2 HTTP websites",
         "「Router」关联 2 个 HTTP 网站"},
        {K::missingTotp, "「Shop」支持 2FA 但尚未启用", "“Shop” supports 2FA but it isn't enabled",
         "「Shop」支持 2FA 但尚未启用"},
        {K::expiringSoon, "「Visa」将在 12 天内过期", "“Visa” expires within 12 days",
         "「Visa」将在 12 天内过期"},
        // "已过期" wins over a number in the clause.
        {K::expiringSoon, "「Visa」3 天前已过期", "“Visa” has expired", "「Visa」已过期"},
        {K::oldPassword, "「Bank」的密码 3 年以上未更换",
         "The password for “Bank” hasn't been changed in 3+ years",
         "「Bank」的密码 3 年以上未更换"},
        {K::oldPassword, "「Bank」的密码很久没换",
         "The password for “Bank” hasn't been changed in a long time", "「Bank」的密码长期未更换"},
        // The title may hold brackets and line breaks; the last 」 ends it.
        {K::weakPassword, "「A「b」\nc」弱", "“A「b」\nc” has a weak password",
         "「A「b」\nc」密码强度过低"},
        // Shown as the core wrote it: no 「」 form, no number where one is needed, unknown kinds.
        {K::reusedPassword, "「GitHub」与其他条目共用同一密码", "「GitHub」与其他条目共用同一密码",
         "「GitHub」与其他条目共用同一密码"},
        {K::weakPassword, "Forum: weak", "Forum: weak", "Forum: weak"},
        {K::unknown, "「X」something 5", "「X」something 5", "「X」something 5"},
        {K::pwnedPassword, "「X」泄露", "「X」泄露", "「X」泄露"},
    };
    for (const auto& c : cases) {
        // All rows fail on the same two lines, so the trace adds the message to tell which row it
        // was.
        SCOPED_TRACE(c.message);
        // The severity stays at warning throughout, as the rows differ only in kind and message.
        const WatchtowerFinding f = finding(c.kind, S::warning, QString::fromUtf8(c.message));
        EXPECT_EQ(watchtowerFindingText(en(), f), QString::fromUtf8(c.english));
        EXPECT_EQ(watchtowerFindingText(zh(), f), QString::fromUtf8(c.chinese));
    }
}

TEST(WatchtowerFindings, ToneIconActionAndSectionPerKind) {
    // Critical and warning set the tone by themselves. At info the kind matters: missingTotp gets
    // primary, while oldPassword stays neutral.
    EXPECT_EQ(findingTone(finding(K::weakPassword, S::critical)), StatTone::danger);
    EXPECT_EQ(findingTone(finding(K::weakPassword, S::warning)), StatTone::warning);
    EXPECT_EQ(findingTone(finding(K::missingTotp, S::info)), StatTone::primary);
    EXPECT_EQ(findingTone(finding(K::oldPassword, S::info)), StatTone::neutral);
    // Kinds without a section of their own, here insecureWebsite, oldPassword and unknown, lead to
    // the full list, SidebarSection::all.
    const struct {
        K kind;
        VeltoIcons icon;
        const char* action;
        SidebarSection section;
    } cases[] = {
        {K::weakPassword, VeltoIcons::weakKey, "Update password", SidebarSection::weak},
        {K::reusedPassword, VeltoIcons::duplicate, "View list", SidebarSection::reused},
        {K::pwnedPassword, VeltoIcons::breach, "Change now", SidebarSection::pwned},
        {K::insecureWebsite, VeltoIcons::shield, "Switch to HTTPS", SidebarSection::all},
        {K::missingTotp, VeltoIcons::twofa, "Enable 2FA", SidebarSection::noTwoFactor},
        {K::expiringSoon, VeltoIcons::expire, "Set reminder", SidebarSection::expiring},
        {K::oldPassword, VeltoIcons::refresh, "Update password", SidebarSection::all},
        {K::unknown, VeltoIcons::shield, "View details", SidebarSection::all},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(findingIcon(c.kind), c.icon);
        EXPECT_EQ(findingCallToAction(en(), c.kind, false), QString::fromUtf8(c.action));
        EXPECT_EQ(findingSection(c.kind), c.section);
    }
    // The last argument changes the label for expiringSoon: false offers a reminder, as in the
    // table above, and true asks for an update instead.
    EXPECT_EQ(findingCallToAction(en(), K::expiringSoon, true), "Update");
    EXPECT_EQ(findingCallToAction(zh(), K::expiringSoon, true), "去更新");
    EXPECT_EQ(findingCallToAction(zh(), K::expiringSoon, false), "设置提醒");
    const VeltoColorScheme& c = *VeltoTheme::light().colors;
    EXPECT_EQ(findingToneColors(c, StatTone::neutral).fill, c.surfaceMuted);
    EXPECT_EQ(findingToneColors(c, StatTone::danger).foreground, c.danger);
    // Compared with a tolerance because QColor keeps alpha as an integer, so 0.14 does not come
    // back exactly.
    EXPECT_NEAR(findingToneColors(c, StatTone::warning).fill.alphaF(), 0.14, 0.01);
}

TEST(WatchtowerTexts, LastScanInWholeUnits) {
    // A fixed moment passed in as the present keeps the ages independent of the machine's clock.
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'750'000'000'000);
    // Units are cut off, not rounded: 59 min 59 s still reads 59 min, and 23 h 59 min reads 23 h.
    // The row with -30 is a scan time 30 seconds in the future, which must not produce a negative
    // age.
    const struct {
        qint64 agoSeconds;
        const char* english;
        const char* chinese;
    } cases[] = {
        {59, "Last scan: just now", "上次扫描:刚刚"},
        {-30, "Last scan: just now", "上次扫描:刚刚"},
        {60, "Last scan: 1 min ago", "上次扫描:1 分钟前"},
        {59LL * 60 + 59, "Last scan: 59 min ago", "上次扫描:59 分钟前"},
        {61LL * 60, "Last scan: 1 h ago", "上次扫描:1 小时前"},
        {23LL * 3600 + 59LL * 60, "Last scan: 23 h ago", "上次扫描:23 小时前"},
        {24LL * 3600, "Last scan: 1 d ago", "上次扫描:1 天前"},
        {9LL * 24 * 3600 + 5, "Last scan: 9 d ago", "上次扫描:9 天前"},
    };
    for (const auto& c : cases) {
        const QDateTime at = now.addSecs(-c.agoSeconds);
        EXPECT_EQ(formatLastScan(en(), at, now), QString::fromUtf8(c.english)) << c.agoSeconds;
        EXPECT_EQ(formatLastScan(zh(), at, now), QString::fromUtf8(c.chinese)) << c.agoSeconds;
    }
    // A scan time of zero milliseconds stands for no scan at all. Treated as an ordinary time, it
    // would read as more than 20,000 days ago.
    EXPECT_EQ(formatLastScan(en(), QDateTime::fromMSecsSinceEpoch(0), now), "Not scanned yet");
    EXPECT_EQ(formatLastScan(zh(), QDateTime::fromMSecsSinceEpoch(0), now), "尚未扫描");
}

TEST(WatchtowerTexts, ScoreSentencesRingAndToast) {
    // No issues reads "all clear" whatever the score.
    EXPECT_EQ(scoreSummary(en(), 40, 0), "All clear, keep it up");
    // The top band starts at 90 inclusive, so 89 already gets the next sentence. Likewise 50 and
    // 49 fall on different sides of the lowest border.
    EXPECT_EQ(scoreSummary(en(), 90, 2), "Excellent, a few small issues");
    EXPECT_EQ(scoreSummary(en(), 89, 2), "Looking good, room to improve");
    EXPECT_EQ(scoreSummary(en(), 50, 2), "Needs attention, please address soon");
    EXPECT_EQ(scoreSummary(zh(), 49, 2), "风险较高,建议立即修复");
    EXPECT_EQ(mobileScoreSummary(en(), 75, 1), "Looking good");
    // The arguments are the item count, then the issue count. An empty vault gets its own
    // sentence, though it has zero issues just like the one-item vault in the next check.
    EXPECT_EQ(scoreDetail(en(), 0, 0), "Vault is empty. Add items to start scoring.");
    EXPECT_EQ(scoreDetail(en(), 1, 0), "Checked 1 item, no weakness found.");
    EXPECT_EQ(scoreDetail(en(), 12, 5),
              "12 items total, 5 issues to handle. Prioritize compromised accounts and reused "
              "passwords.");
    EXPECT_EQ(scoreDetail(zh(), 12, 5),
              "当前共 12 个条目,发现 5 个待处理问题。优先处理已泄露的账户与重复使用的密码。");
    EXPECT_EQ(mobileScoreDetail(en(), 1), "Resolving 1 pending issue will raise the score.");
    EXPECT_EQ(mobileScoreDetail(en(), 4), "Resolving 4 pending issues will raise the score.");
    EXPECT_EQ(issueCountText(en(), 1), "1 item");
    EXPECT_EQ(issueCountText(zh(), 7), "7 项");
    EXPECT_EQ(scanResultToast(en(), 1, 0), "Scanned 1 item, found 0 compromised");
    EXPECT_EQ(scanResultToast(zh(), 30, 2), "已扫描 30 条,发现 2 条已泄露");

    const VeltoColorScheme& c = *VeltoTheme::dark().colors;
    // The ring changes colour at 80 and 60, both inclusive, which are not the borders of the
    // summary sentences. With the third argument true, a score of 80 takes the success colour in
    // place of the accent.
    EXPECT_EQ(scoreRingColor(c, 80), c.accent);
    EXPECT_EQ(scoreRingColor(c, 80, true), c.success);
    EXPECT_EQ(scoreRingColor(c, 79), c.warning);
    EXPECT_EQ(scoreRingColor(c, 60), c.warning);
    EXPECT_EQ(scoreRingColor(c, 59), c.danger);
}

TEST(WatchtowerTexts, GridColumnsAndCounterCaptions) {
    // Five columns from 900 up, three from 600 to 899 and two below that; the values sit on both
    // sides of each border.
    EXPECT_EQ(statGridColumns(900), 5);
    EXPECT_EQ(statGridColumns(899), 3);
    EXPECT_EQ(statGridColumns(700), 3);
    EXPECT_EQ(statGridColumns(600), 3);
    EXPECT_EQ(statGridColumns(599), 2);

    WatchtowerReport r;
    // Only the findings are filled in, not the counts, so the "2" in the caption has to come from
    // going through this list. The finding with 9 days left must not be counted.
    r.findings = {finding(K::expiringSoon, S::critical, "「A」已过期"),
                  finding(K::expiringSoon, S::info, "「B」将在 9 天内过期"),
                  finding(K::expiringSoon, S::critical, "「C」已过期")};
    const auto desktop = desktopStats(en(), r);
    // Guards the fixed indexes 0 and 4 used below.
    ASSERT_EQ(desktop.size(), 5);
    EXPECT_EQ(desktop[0].kind, K::pwnedPassword);
    EXPECT_EQ(desktop[4].caption, "2 already expired");
    EXPECT_TRUE(desktop[4].captionDanger);
    EXPECT_EQ(desktopStats(zh(), r)[4].caption, "其中 2 项已过期");
    // An empty report still yields the fifth counter, with a general caption in place of the
    // expired count.
    EXPECT_EQ(desktopStats(en(), WatchtowerReport{})[4].caption, "Expiring or expired");
    const auto phone = mobileStats(en(), WatchtowerReport{});
    EXPECT_EQ(phone[1].kind, K::weakPassword);  // the phone puts weak before reused
    for (const StatSpec& s : phone)
        EXPECT_FALSE(s.caption.has_value());
}

TEST(WatchtowerTexts, PhoneRecommendationsByCount) {
    WatchtowerReport r;
    // Old passwords and plain HTTP alone are "all clear" on the phone.
    r.counts = {{K::oldPassword, 3}, {K::insecureWebsite, 1}};
    auto cards = mobileRecommendations(en(), r);
    ASSERT_EQ(cards.size(), 1);
    EXPECT_EQ(cards[0].title, "All clear");
    EXPECT_EQ(cards[0].tone, HintTone::success);
    // Weak passwords have no card of their own, but the report is then not clear.
    r.counts = {{K::weakPassword, 2}};
    // An empty list differs from the "All clear" card: it means that there are issues, but none
    // that the phone has a card for.
    EXPECT_TRUE(mobileRecommendations(en(), r).isEmpty());
    // Assigning replaces the whole map, so the weak passwords of the previous step no longer
    // count.
    r.counts = {{K::pwnedPassword, 2}, {K::reusedPassword, 4}, {K::expiringSoon, 1}};
    // The counts decide which cards appear, while the number already expired is read from the
    // findings. That is why the expiring card needs both to reach its danger tone and text.
    r.findings = {finding(K::expiringSoon, S::critical, "「A」已过期")};
    cards = mobileRecommendations(zh(), r);
    ASSERT_EQ(cards.size(), 3);
    EXPECT_EQ(cards[0].title, "修改 2 个泄露密码");
    EXPECT_EQ(cards[1].title, "更新 4 个重复密码");
    EXPECT_EQ(cards[2].tone, HintTone::danger);
    EXPECT_EQ(cards[2].text, "其中 1 项已过期,先处理过期的");
}

TEST(RemindersOrder, OverdueFirstThenByDueTime) {
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'750'000'000'000);
    // Fills only the id and the due time; negative days give a reminder that is already overdue.
    const auto due = [&](const char* id, int days) {
        VaultItem i;
        i.id = id;
        i.reminderDueAt = now.addDays(days);
        return i;
    };
    // The input mixes overdue and coming reminders. By due time they run -7, -1, 3 and 10 days, so
    // the longest overdue comes first.
    const QList<VaultItem> sorted = sortedDueReminders(
        {due("in10", 10), due("yesterday", -1), due("in3", 3), due("week", -7)}, now);
    QStringList ids;
    for (const auto& i : sorted)
        ids << i.id;
    // The extra parentheses are needed: without them the preprocessor would split the braced list
    // at its commas and pass the macro too many arguments.
    EXPECT_EQ(ids, (QStringList{"week", "yesterday", "in3", "in10"}));
}
