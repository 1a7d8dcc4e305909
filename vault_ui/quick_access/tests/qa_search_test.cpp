// The panel's ranking, suggestions, commands and texts as pure functions.
#include <gtest/gtest.h>

#include "app_core/services/prefs/usage_stats_service.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/quick_access/qa_search.h"

using namespace tessaro;
using namespace tessaro::qa;

namespace {

constexpr qint64 kDay = 86'400'000;
// A fixed noon in UTC keeps every age and score below independent of the machine's clock and time
// zone.
const qint64 kNow = QDateTime(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC).toMSecsSinceEpoch();

// The age counts back from kNow, so a larger updatedAgoMs means an older item. The primary URL,
// deletion and archive fields stay as VaultItem sets them, and tests that need them assign them
// afterwards.
VaultItem item(const QString& id, const QString& title, QStringList urls = {},
               qint64 updatedAgoMs = kDay) {
    VaultItem v;
    v.id = id;
    v.title = title;
    v.urls = std::move(urls);
    v.updatedAt = QDateTime::fromMSecsSinceEpoch(kNow - updatedAgoMs, Qt::UTC);
    return v;
}

QStringList ids(const QList<VaultItem>& rows) {
    QStringList out;
    for (const VaultItem& r : rows)
        out << r.id;
    return out;
}

ForegroundApp app(const QString& identity, const QString& name) {
    return ForegroundApp{identity, name, std::nullopt};
}

const ui::AppLocalizationsEn en;
const ui::AppLocalizationsZh zh;

}  // namespace

TEST(QaSearch, RanksTheMatchesByDecayedUsageThenByRecencyAndKeepsFifty) {
    UsageStatsService usage(nullptr, nullptr);
    // Each entry holds a score s and the time t, in milliseconds, at which that score stood. The
    // expected order follows from halving every 14 days: 2 becomes 1.0 after two weeks and 0.5
    // after four.
    usage.readStored(QStringLiteral(R"({"twoWeeks":{"s":2,"t":%1},"fourWeeks":{"s":2,"t":%2},)"
                                    R"("future":{"s":0.7,"t":%3}})")
                         .arg(kNow - 14 * kDay)
                         .arg(kNow - 28 * kDay)
                         .arg(kNow + kDay));
    QList<VaultItem> rows{item("older", "Older", {}, 5 * kDay),
                          item("fourWeeks", "B"),
                          item("newer", "Newer", {}, kDay),
                          item("future", "F"),
                          item("twoWeeks", "A"),
                          item("trashed", "T"),
                          item("archived", "R")};
    // Indexes 5 and 6 are the "trashed" and "archived" rows, so these lines must move along when
    // the list above is reordered.
    rows[5].deletedAt = QDateTime::fromMSecsSinceEpoch(kNow, Qt::UTC);
    rows[6].archivedAt = QDateTime::fromMSecsSinceEpoch(kNow, Qt::UTC);
    // 1.0 (halved once), 0.7 (a use in the future keeps its score), 0.5, then never used by
    // update time; the trash and the archive are not searched.
    EXPECT_EQ(ids(ranked(rows, {}, usage, kNow)),
              QStringList({"twoWeeks", "future", "fourWeeks", "newer", "older"}));
    // The query is trimmed and compared without case: "  NEW " becomes "new", which only the title
    // "Newer" contains.
    EXPECT_EQ(ids(ranked(rows, {.query = "  NEW "}, usage, kNow)), QStringList({"newer"}));

    QList<VaultItem> many;
    // Item i was updated i + 1 days ago and has no stored usage, so recency alone decides. "0"
    // comes first and the fiftieth row is "49"; ids 50 to 59 fall off the end.
    for (int i = 0; i < 60; ++i)
        many << item(QString::number(i), "x", {}, (i + 1) * kDay);
    const QList<VaultItem> top = ranked(many, {}, usage, kNow);
    // An ASSERT rather than an EXPECT, because last() must not run on an empty list.
    ASSERT_EQ(top.size(), 50);
    EXPECT_EQ(top.last().id, "49");
}

TEST(QaSearch, SiteOfAHost) {
    // Normally the last two labels form the site. A suffix such as co.uk or com.cn takes one label
    // more, while io.uk is not such a suffix and is itself the site. Case is folded and empty
    // labels are dropped, as in "..x..example.org".
    const std::pair<const char*, const char*> cases[] = {{"a.b.c", "b.c"},
                                                         {"a.b.co.uk", "b.co.uk"},
                                                         {"a.b.com.cn", "b.com.cn"},
                                                         {"a.b.io.uk", "io.uk"},
                                                         {"GitHub.com", "github.com"},
                                                         {"localhost", "localhost"},
                                                         {"..x..example.org", "example.org"},
                                                         // Tenants of a hosting domain.
                                                         {"alice.github.io", "alice.github.io"},
                                                         {"x.alice.github.io", "alice.github.io"},
                                                         {"github.io", "github.io"}};
    for (const auto& [host, site] : cases)
        EXPECT_EQ(siteOf(host), site) << host;
    EXPECT_TRUE(sameSite(item("1", "t", {"login.example.com/path"}), "www.example.com"));
    VaultItem byHost = item("2", "t");
    // This item has an empty URL list, so the match must come from the primary URL alone.
    byHost.primaryUrl = "accounts.example.com";
    EXPECT_TRUE(sameSite(byHost, "example.com"));
    EXPECT_FALSE(sameSite(item("3", "t", {"https://example.org"}), "example.com"));
    // Both hosts end in github.io, but each tenant is a site of its own, so bob's login is not
    // offered on alice's page.
    EXPECT_FALSE(sameSite(item("4", "t", {"https://bob.github.io"}), "alice.github.io"));
}

TEST(QaSearch, SuggestionsMoveTheSiteOrApplicationFirst) {
    // The Figma row has no URL and can only be found by its title, which the name-based cases
    // below rely on.
    const QList<VaultItem> rows{item("bank", "Bank", {"https://bank.example"}),
                                item("gh", "GitHub", {"https://github.com/login"}),
                                item("slack", "Team chat", {"https://acme.slack.com"}),
                                item("figma", "Figma design", {})};
    // The context holds the frontmost application, then the origin to fill into, then the host of
    // the browser's page.
    SuggestionContext browser{app("com.google.chrome", "Google Chrome"), std::nullopt,
                              QString("github.com")};
    // The count tells how many rows at the head of the order are suggestions. The others follow in
    // their former order: bank, slack, figma.
    auto [order, count] = applySuggestions(rows, "", browser);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(ids(order), QStringList({"gh", "bank", "slack", "figma"}));
    EXPECT_EQ(suggestionSourceLabel(browser), "github.com");
    // A typed query, even one space, shows the plain ranking.
    EXPECT_EQ(applySuggestions(rows, " ", browser).second, 0);
    // A browser without a page host: nothing to suggest.
    EXPECT_EQ(applySuggestions(rows, "", {browser.frontmost, std::nullopt, std::nullopt}).second,
              0);

    // An application with known domains matches them by URL.
    auto [slackOrder, slackCount] =
        applySuggestions(rows, "", {app("com.tinyspeck.slackmacgap", "Slack"), {}, {}});
    // The hit comes from acme.slack.com, as the title "Team chat" does not contain the
    // application's name.
    EXPECT_EQ(slackCount, 1);
    EXPECT_EQ(slackOrder.first().id, "slack");
    // Known domains that match nothing: no suggestions, and the name is not tried.
    EXPECT_EQ(applySuggestions({item("x", "Slack notes")}, "",
                               {app("com.tinyspeck.slackmacgap", "Slack"), {}, {}})
                  .second,
              0);
    // Otherwise the words of its name longer than two letters.
    EXPECT_EQ(applySuggestions(rows, "", {app("figma-linux", "Figma Desktop"), {}, {}}).second, 1);
    // "Go" and "Up" both have two letters, so no word is left to search with and nothing is
    // suggested.
    EXPECT_EQ(applySuggestions(rows, "", {app("x", "Go Up"), {}, {}}).second, 0);
    EXPECT_EQ(suggestionSourceLabel({app("figma-linux", "Figma Desktop"), {}, {}}),
              "Figma Desktop");
}

TEST(QaSearch, BrowsersByIdentityOrProgramFile) {
    // The identity may be an application id or the path of a program. For a path the file name
    // counts, so the xterm path and an empty identity give no browser.
    const std::pair<const char*, std::optional<BrowserIdentity>> cases[] = {
        {"com.google.chrome", BrowserIdentity::chrome},
        {"/usr/lib/chromium/chromium", BrowserIdentity::chrome},
        {"/usr/lib/firefox-esr/firefox-esr", BrowserIdentity::firefox},
        {"/opt/brave.com/brave/brave", BrowserIdentity::brave},
        {"/usr/bin/xterm", std::nullopt},
        {"", std::nullopt}};
    for (const auto& [identity, browser] : cases)
        EXPECT_EQ(browserOf(app(identity, "x")), browser) << identity;
    // A browser named by its path asks for the tab's site, not by its name's words.
    const QList<VaultItem> rows{item("ch", "Chromium notes"), item("gh", "GitHub", {"github.com"})};
    // The name "Chromium" would hit the title "Chromium notes". A count of 1 with "gh" in front
    // shows that the page host was used instead.
    auto [order, count] = applySuggestions(
        rows, "", {app("/usr/lib/chromium/chromium", "Chromium"), {}, QString("github.com")});
    EXPECT_EQ(count, 1);
    EXPECT_EQ(order.first().id, "gh");
}

TEST(QaSearch, TheExtensionBannerNamesBrowsersWithoutOurHost) {
    using B = BrowserKind;
    // A browser is a candidate when its first flag is true and its second is false. Firefox has
    // both and Edge has neither, so both drop out; Safari is left out by its kind despite matching
    // flags. The result keeps the order of this list.
    const QList<BrowserStatus> statuses{{B::chrome, true, false},
                                        {B::safari, true, false},
                                        {B::firefox, true, true},
                                        {B::edge, false, false},
                                        {B::brave, true, false}};
    EXPECT_EQ(extensionCandidates(statuses, std::nullopt), (QList<B>{B::chrome, B::brave}));
    // The frontmost browser alone; a complete one gives no banner.
    EXPECT_EQ(extensionCandidates(statuses, BrowserIdentity::brave), QList<B>{B::brave});
    EXPECT_TRUE(extensionCandidates(statuses, BrowserIdentity::firefox).isEmpty());
    // Safari has no native-messaging folder.
    EXPECT_TRUE(extensionCandidates({{B::safari, true, false}}, std::nullopt).isEmpty());
    EXPECT_EQ(extensionBannerText(en, {B::chrome, B::brave}),
              "Install the Tessaro extension to autofill passwords in " +
                  browserApplicationName(B::chrome) + " / " + browserApplicationName(B::brave));
    EXPECT_TRUE(installGuideMessage(zh).startsWith("两步操作:\n\n1. "));
    EXPECT_TRUE(installGuideMessage(en).endsWith(
        "Extensions.\n\nThe extension is still under review in the browser stores — once it is "
        "listed you can search for it there."));
}

TEST(QaSearch, DetailCardTexts) {
    // The number of dots is held between 8 and 16: 3 characters show 8, 12 show 12 and 40 show 16.
    // Very short and very long passwords therefore do not reveal their length.
    EXPECT_EQ(passwordDots("abc").size(), 8);
    EXPECT_EQ(passwordDots(QString(12, 'x')).size(), 12);
    EXPECT_EQ(passwordDots(QString(40, 'x')), QString(16, QChar(0x2022)));
    // Six digits are split into two groups of three, while an eight-digit code stays as it is.
    EXPECT_EQ(spacedCode("123456"), "123 456");
    EXPECT_EQ(spacedCode("12345678"), "12345678");
    EXPECT_EQ(websiteCardLabel(en, 1), "Website");
    EXPECT_EQ(websiteCardLabel(en, 3), "Website (3)");
    EXPECT_EQ(websiteCardLabel(zh, 2), "网址 (2)");
    // Seconds left become a delay held between one second and one minute. 100 gives 60'000, and 0
    // or -3 gives 1'000, so an expired code cannot cause a refresh loop without a pause.
    const std::pair<int, int> delays[] = {{45, 45'000}, {100, 60'000}, {0, 1'000}, {-3, 1'000}};
    for (const auto& [left, ms] : delays)
        EXPECT_EQ(codeRefreshDelayMs(left), ms) << left;
    EXPECT_DOUBLE_EQ(codeRingFraction(15, 30), 0.5);
    // 45 of 30 seconds would be 1.5 and is capped at a full ring. The next case has a period of
    // zero, which gives an empty ring instead of a division by zero.
    EXPECT_DOUBLE_EQ(codeRingFraction(45, 30), 1.0);
    EXPECT_DOUBLE_EQ(codeRingFraction(5, 0), 0.0);
}

TEST(QaSearch, FillOriginsAreHttpsOnlyAndNameTheFooterHost) {
    // The accepted value comes back whole, with its path and query, and is not cut down to the
    // origin.
    EXPECT_EQ(acceptedFillOrigin(QString("https://shop.example/cart?x=1")),
              "https://shop.example/cart?x=1");
    // Plain http, an empty string, a number and an invalid QVariant are each refused.
    for (const QVariant& bad :
         {QVariant(QString("http://shop.example")), QVariant(QString()), QVariant(42), QVariant()})
        EXPECT_FALSE(acceptedFillOrigin(bad).has_value()) << bad.toString().toStdString();

    // Only the fill origin is set, and the footer names its host without the scheme. With an empty
    // context the hint offers copying instead, and in command mode the origin plays no part.
    const SuggestionContext fill{std::nullopt, QString("https://shop.example"), std::nullopt};
    EXPECT_EQ(footerHint(en, false, fill),
              "Click to select · double-click or ⏎ to fill into shop.example · Esc close");
    EXPECT_EQ(footerHint(zh, false, {}), "↑↓ 选择 · ⏎ 复制密码 · / 命令 · Esc 关闭");
    EXPECT_EQ(footerHint(en, true, fill), "↑↓ pick command · ⏎ run · Esc close");
    EXPECT_EQ(emptyListText(en, ""), "Type to search");
    EXPECT_EQ(emptyListText(en, "zz"), "No item matches \"zz\"");
}

TEST(QaSearch, SlashCommandsByKeywordOrLabel) {
    EXPECT_EQ(filteredCommands(en, "/").size(), 8);
    // The text after the slash is trimmed and compared without case, so "/ COPY " searches for
    // "copy".
    EXPECT_EQ(filteredCommands(en, "/ COPY ").size(), 4);
    EXPECT_EQ(filteredCommands(en, "/trash"), QList<QaCmd>{QaCmd::remove});
    EXPECT_EQ(filteredCommands(zh, "/收藏"), QList<QaCmd>{QaCmd::favorite});
    EXPECT_TRUE(filteredCommands(en, "/zzz").isEmpty());
    // Text that does not start with a slash is no command, so its command query is empty.
    EXPECT_EQ(commandQuery("copy"), "");
}

TEST(QaSearch, LockedCardTexts) {
    EXPECT_EQ(wakeSentence(en, "Claude", "read GitHub"), "Claude wants to read GitHub");
    EXPECT_EQ(wakeSentence(zh, "Claude", "读取 GitHub"), "Claude 请求:读取 GitHub");
    using P = RemoteApprovalPhase;
    EXPECT_EQ(remoteStatusText(en, {P::sent, {}}, true),
              "Sent to your phone — you can approve it away from your computer");
    // The string beside the phase depends on it: for a grant it holds the minutes, with "0"
    // meaning a single use, and for a failure it holds a reason code.
    EXPECT_EQ(remoteStatusText(en, {P::granted, QString("10")}, false),
              "Allowed on your phone for 10 min — the AI can continue");
    EXPECT_EQ(remoteStatusText(en, {P::granted, QString("0")}, false),
              "Allowed once on your phone — the AI can continue");
    EXPECT_EQ(remoteStatusText(zh, {P::denied, {}}, false), "手机上拒绝了这次请求");
    EXPECT_EQ(remoteStatusText(en, {P::failed, QString("timeout")}, false),
              "Couldn't reach your phone — unlock here instead");
    // Only the difference from the timeout text is checked, so the wording for this reason may
    // change freely.
    EXPECT_NE(remoteStatusText(en, {P::failed, QString("relay_unreachable")}, false),
              "Couldn't reach your phone — unlock here instead");

    const QDateTime now = QDateTime::fromMSecsSinceEpoch(kNow, Qt::UTC);
    // Part minutes round up, so 61 seconds show as 2 and 30 seconds as 1. The result is capped at
    // 30, which is what 45 minutes gives.
    EXPECT_EQ(grantMinutesLeft(now.addSecs(61), now), 2);
    EXPECT_EQ(grantMinutesLeft(now.addSecs(30), now), 1);
    EXPECT_EQ(grantMinutesLeft(now.addSecs(qint64{45} * 60), now), 30);
}
