/*
 * Checks the vault scan through its report: which findings appear, with what severity, title and
 * detail, in what order, and what score follows. item builds a quiet entry that a test then spoils
 * in some respect, fixtureVault sets problem items beside others that must stay silent, and
 * TableLookup stands in for the breach service. The moment of the scan is passed in as kNow or a
 * time derived from kToday, so results do not depend on the clock. The last test ties the
 * weak-password finding to the strength rating.
 */
#include "vault_core/watchtower/watchtower_scan.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>

#include "vault_core/generator/password_strength.h"
#include "vault_core/watchtower/expiry_date.h"

namespace {

using namespace core::watchtower;

constexpr int64_t kDay = 86'400'000;
// 2026-06-15 12:00 UTC.
const int64_t kToday = dayNumber(2026, 6, 15);
// Initialised at start-up from kToday, in order of declaration, so it has to stay below it.
const int64_t kNow = kToday * kDay + int64_t{12} * 3'600'000;

// Created and last updated on 2026-01-10, some five months before kNow, so an item is too young
// for an old-password finding unless a test moves its dates. No address, expiry or two-factor flag
// is set, which leaves the passwords as the one source of findings.
ScanItem item(std::string id, std::string title, std::string kind,
              std::vector<std::string> passwords = {}) {
    ScanItem i;
    i.id = id;
    i.title = std::move(title);
    i.kind = std::move(kind);
    i.passwords = std::move(passwords);
    i.createdAt = dayNumber(2026, 1, 10) * kDay;
    i.updatedAt = i.createdAt;
    return i;
}

// Answers from a fixed table and remembers what it was asked.
class TableLookup : public BreachLookup {
public:
    std::map<std::string, uint64_t> table;
    // Returned as set, whatever the table holds, so a test can combine an incomplete answer with
    // counts that did arrive.
    bool complete = true;
    // One entry per call, so a test can check both how often the scan asked and what it asked
    // about.
    std::vector<std::vector<std::string>> calls;

    BreachLookupResult lookup(const std::vector<std::string>& hashes) override {
        calls.push_back(hashes);
        BreachLookupResult r;
        r.complete = complete;
        // A hash missing from the table gets no entry, just as the range client leaves out
        // unlisted passwords.
        for (const auto& h : hashes) {
            if (auto it = table.find(h); it != table.end())
                r.counts[h] = it->second;
        }
        return r;
    }
};

// A small vault with one of every kind of problem, and items that must not
// raise any.
std::vector<ScanItem> fixtureVault() {
    std::vector<ScanItem> v;
    // Each reference is finished with before the next emplace_back, which may move the elements
    // and leave it dangling. Keep to that order when adding items.
    auto& github = v.emplace_back(item("github", "GitHub", "login", {"k7#Vq9!mZ2$xW4@p"}));
    github.urls = {"https://github.com"};
    // The code is set up, so the site's two-factor support must not lead to a finding here; mail-a
    // below has the support without the code.
    github.hasTotp = true;
    github.siteSupportsTwoFactor = true;

    auto& forum = v.emplace_back(item("forum", "Old Forum", "login", {"password"}));
    forum.urls = {"http://forum.example"};

    // Shares its password with mail-b, so each of the two must be reported and name the other in
    // its detail.
    auto& mailA = v.emplace_back(item("mail-a", "Mail A", "email_account", {"Xk9#mP2$vL5@qR8!"}));
    mailA.siteSupportsTwoFactor = true;
    v.emplace_back(item("mail-b", "Mail B", "email_account", {"Xk9#mP2$vL5@qR8!"}));

    auto& router = v.emplace_back(item("router", "Router", "login", {"Zr8$Lp3!Qw6#Ty1@"}));
    // Two of the four count as HTTP: the scheme is recognised in capitals and behind a blank,
    // while https and an address without a scheme are left out.
    router.urls = {"http://192.168.1.1", " HTTP://admin.local/ ", "https://router.example",
                   "router.example"};

    // The distance from kToday decides the expected result: one day past is critical, 3 days ahead
    // a warning, 10 days ahead info. At 45 days and without a reminder, the licence must stay
    // silent.
    v.emplace_back(item("passport", "Passport", "passport")).expiresOnDay = kToday - 1;
    v.emplace_back(item("visa", "Visa", "credit_card")).expiresOnDay = kToday + 10;
    v.emplace_back(item("token", "Deploy token", "api_token")).expiresOnDay = kToday + 3;
    v.emplace_back(item("licence", "Editor licence", "software_license")).expiresOnDay =
        kToday + 45;

    auto& domain = v.emplace_back(item("domain", "Domain", "login", {"Dm4!nR3g#Str0ng$Pw"}));
    // 40 days is further ahead than an item's own date is reported, so this finding depends on the
    // reminder's lead of 60 days.
    domain.expiryReminderDueAt = kNow + 40 * kDay;
    domain.reminderLeadDays = 60;

    auto& legacy = v.emplace_back(item("legacy", "Legacy", "login", {"L3g@cy#Acc0unt!Pw"}));
    // updatedAt is still January 2026, so the finding can only come from this date, three years
    // and 14 days before kToday.
    legacy.passwordChangedAt = dayNumber(2023, 6, 1) * kDay;

    v.emplace_back(item("ignored", "Ignored weak", "login", {"123456"})).ignored = true;
    // An ignored item gets no finding of its own but still counts as a partner in reuse: twin is
    // expected to name this one.
    v.emplace_back(item("ignored-twin", "Ignored twin", "login", {"Tw1n$Secret#Pass99"})).ignored =
        true;
    v.emplace_back(item("twin", "Twin", "login", {"Tw1n$Secret#Pass99"}));
    // Has the same password as the github item. As trashed items take no part, github must not be
    // reported as reused.
    v.emplace_back(item("trashed", "Trashed copy", "login", {"k7#Vq9!mZ2$xW4@p"})).trashed = true;
    v.emplace_back(item("note", "Note", "secure_note"));
    return v;
}

using Key =
    std::tuple<std::string, std::string, std::string, std::string, std::optional<std::string>>;

// A set loses order and repeats, so the caller has to check the number of findings and their order
// separately.
std::set<Key> keysOf(const WatchtowerReportDto& r) {
    std::set<Key> out;
    for (const auto& f : r.findings)
        out.insert({f.itemId, f.code, f.severity, f.title, f.detail});
    return out;
}

// A code without an entry gives 0, so callers cannot tell a missing entry from a zero count.
uint32_t countOf(const WatchtowerReportDto& r, std::string_view code) {
    for (const auto& [c, n] : r.counts) {
        if (c == code)
            return n;
    }
    return 0;
}

TEST(WatchtowerScan, FixtureVaultFindsEveryKindWithItsSeverityAndMessage) {
    const auto vault = fixtureVault();
    const std::string forumHash = sha1Hex("password");
    TableLookup breaches;
    breaches.table[forumHash] = 3861493;
    // The braces fill ScanOptions in order: now, checkBreaches, tzOffsetMinutes.
    const auto report = watchtowerScan(vault, {kNow, true, 0}, &breaches);

    const std::set<Key> expected = {
        {"forum", "pwned_password", "critical",
         "「Old Forum」的密码已在已知数据泄露中出现 3861493 次", std::nullopt},
        {"forum", "weak_password", "critical", "「Old Forum」密码强度过低", std::nullopt},
        {"forum", "insecure_website", "warning", "「Old Forum」关联 1 个 HTTP 网站",
         "http://forum.example"},
        {"mail-a", "reused_password", "warning", "「Mail A」与 1 个其他条目共用同一密码", "Mail B"},
        {"mail-a", "missing_totp", "info", "「Mail A」支持 2FA 但尚未启用", std::nullopt},
        {"mail-b", "reused_password", "warning", "「Mail B」与 1 个其他条目共用同一密码", "Mail A"},
        {"router", "insecure_website", "warning", "「Router」关联 2 个 HTTP 网站",
         "http://192.168.1.1, HTTP://admin.local/"},
        {"passport", "expiring_soon", "critical", "「Passport」已过期", "2026-06-14"},
        {"visa", "expiring_soon", "info", "「Visa」将在 10 天内过期", "2026-06-25"},
        {"token", "expiring_soon", "warning", "「Deploy token」将在 3 天内过期", "2026-06-18"},
        {"domain", "expiring_soon", "info", "「Domain」将在 40 天内过期", "2026-07-25"},
        {"legacy", "old_password", "info", "「Legacy」的密码 3 年以上未更换", "2023-06-01"},
        {"twin", "reused_password", "warning", "「Twin」与 1 个其他条目共用同一密码",
         "Ignored twin"},
    };
    EXPECT_EQ(keysOf(report), expected);
    // Comparing sets would not notice a finding that was reported twice; the size does.
    EXPECT_EQ(report.findings.size(), expected.size());
    EXPECT_EQ(report.issues, expected.size());
    EXPECT_FALSE(report.breachCheckIncomplete);
    EXPECT_EQ(report.scannedAt, kNow);

    // Compared as a vector, so the order of the kinds is fixed too. The numbers add up to the 13
    // findings above: 1 + 3 + 1 + 2 + 1 + 4 + 1.
    const std::vector<std::pair<std::string, uint32_t>> counts = {
        {"weak_password", 1},    {"reused_password", 3}, {"pwned_password", 1},
        {"insecure_website", 2}, {"missing_totp", 1},    {"expiring_soon", 4},
        {"old_password", 1}};
    EXPECT_EQ(report.counts, counts);

    // A critical finding keeps the score out of the good bands.
    EXPECT_LE(report.score, 69u);

    // Most urgent first: severity, then the kind's weight.
    auto rank = [](const WatchtowerFindingDto& f) {
        const int s = f.severity == "critical" ? 3 : f.severity == "warning" ? 2 : 1;
        const std::map<std::string, int> priority = {
            {"pwned_password", 7}, {"weak_password", 6}, {"reused_password", 5},
            {"missing_totp", 4},   {"expiring_soon", 3}, {"insecure_website", 2},
            {"old_password", 1}};
        // Pairs compare severity first, so an expired item (3, 3) goes before a reused password
        // (2, 5). at throws for a code that is not in the table, so a new kind of finding needs an
        // entry here.
        return std::pair(s, priority.at(f.code));
    };
    for (size_t i = 1; i < report.findings.size(); ++i) {
        // Equal ranks pass, so the order among, say, the three reused passwords is left open.
        EXPECT_GE(rank(report.findings[i - 1]), rank(report.findings[i])) << i;
    }

    // The breach service was asked once, about the scanned items' distinct
    // passwords only: not the ignored or trashed ones.
    ASSERT_EQ(breaches.calls.size(), 1u);
    const std::set<std::string> asked(breaches.calls[0].begin(), breaches.calls[0].end());
    EXPECT_EQ(asked.size(), breaches.calls[0].size());
    // The seven are the passwords of github, forum, router, domain, legacy and twin, plus the one
    // that mail-a and mail-b share.
    EXPECT_EQ(asked.size(), 7u);
    EXPECT_TRUE(asked.count(forumHash));
    EXPECT_FALSE(asked.count(sha1Hex("123456")));
}

TEST(WatchtowerScan, TitlesFollowTheFormTheAppParses) {
    const auto report = watchtowerScan(fixtureVault(), {kNow, false, 0});
    // The corner brackets take several bytes each and match as literal sequences. The first group
    // is greedy and runs to the last closing bracket, so an item title may contain brackets
    // itself.
    const std::regex form("^「(.*)」(.*)$");
    const std::regex firstNumber("[0-9]+");
    // Keyed by item id and code. A finding without an entry here, such as the expired passport, is
    // not checked for a figure.
    const std::map<std::string, std::string> figures = {
        {"mail-a/reused_password", "1"}, {"router/insecure_website", "2"},
        {"visa/expiring_soon", "10"},    {"token/expiring_soon", "3"},
        {"legacy/old_password", "3"},    {"domain/expiring_soon", "40"}};
    for (const auto& f : report.findings) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(f.title, m, form)) << f.title;
        // A named string, because n keeps iterators into the text it searched. Searching only
        // behind the bracket also keeps digits in an item's title from being taken for the figure.
        const std::string rest = m[2];
        std::smatch n;
        const bool hasNumber = std::regex_search(rest, n, firstNumber);
        if (auto it = figures.find(f.itemId + "/" + f.code); it != figures.end()) {
            ASSERT_TRUE(hasNumber) << f.title;
            EXPECT_EQ(n.str(), it->second) << f.title;
        }
        // Only an expired item says 已过期.
        EXPECT_EQ(rest.find("已过期") != std::string::npos,
                  f.code == "expiring_soon" && f.severity == "critical")
            << f.title;
    }
}

TEST(WatchtowerScan, ExpiryUsesTheUsersCalendarDay) {
    // Valid through 2026-06-15; scanned at 17:00 UTC on that day.
    ScanItem card = item("card", "Card", "credit_card");
    card.expiresOnDay = kToday;
    // Holds a copy of the card, so the later changes to card do not reach it; the scans further
    // down build a new vector each time.
    const std::vector<ScanItem> vault = {card};
    const int64_t at = kToday * kDay + int64_t{17} * 3'600'000;
    // The last valid day itself reads as 1 day left, and the item is expired only once the user's
    // own day has passed it. At -330 the local time is 11:30, still on the 15th.
    const struct {
        int32_t offset;
        const char* title;
        const char* severity;
    } cases[] = {
        {0, "「Card」将在 1 天内过期", "warning"},     // 17:00 on the last day
        {-300, "「Card」将在 1 天内过期", "warning"},  // 12:00 on the last day
        {480, "「Card」已过期", "critical"},           // already 01:00 the next day
        {-330, "「Card」将在 1 天内过期", "warning"},
    };
    for (const auto& c : cases) {
        const auto r = watchtowerScan(vault, {at, false, c.offset});
        ASSERT_EQ(r.findings.size(), 1u) << c.offset;
        EXPECT_EQ(r.findings[0].title, c.title) << c.offset;
        EXPECT_EQ(r.findings[0].severity, c.severity) << c.offset;
    }
    // Thirty days ahead is reported, thirty-one is not (no reminder of its own).
    card.expiresOnDay = kToday + 30;
    EXPECT_EQ(watchtowerScan(std::vector{card}, {kNow, false, 0}).issues, 1u);
    card.expiresOnDay = kToday + 31;
    EXPECT_EQ(watchtowerScan(std::vector{card}, {kNow, false, 0}).issues, 0u);
    // An expiry reminder brings its own lead and an earlier due time wins.
    card.expiryReminderDueAt = kNow + 2 * kDay;
    card.reminderLeadDays = 1;
    // The due time is two days off, outside a lead of one day, and the card's own last day is 31
    // days off, so neither date may report.
    EXPECT_EQ(watchtowerScan(std::vector{card}, {kNow, false, 0}).issues, 0u);
    card.reminderLeadDays = 5;
    const auto due = watchtowerScan(std::vector{card}, {kNow, false, 0});
    ASSERT_EQ(due.findings.size(), 1u);
    // The title must count to the reminder's due time, two days ahead, and not to the card's own
    // date.
    EXPECT_EQ(due.findings[0].title, "「Card」将在 2 天内过期");
}

TEST(WatchtowerScan, WeaknessLengthAndProjectSecrets) {
    // The CJK password is 11 characters but 33 bytes in UTF-8, so a length taken in bytes would
    // let it pass. The project and the API login share a strong value, and the project also holds
    // a short one, which is why it is expected under two codes.
    std::vector<ScanItem> vault = {
        item("short", "Short but random", "login", {"xK9#mP2$vL5"}),  // 11: weak by length
        item("long", "Long and random", "login", {"xK9#mP2$vL5@"}),   // 12: fine
        item("cjk", "CJK", "login", {"密码密码密码密码密码密"}),      // 11 code units
        item("wifi", "Home Wi-Fi", "wifi", {"12345678"}),
        item("project", "Project", "project", {"sk_0123", "Sh4red!Secret#Value9"}),
        item("api", "API login", "login", {"Sh4red!Secret#Value9"}),
    };
    const auto report = watchtowerScan(vault, {kNow, false, 0});
    std::map<std::string, std::set<std::string>> codes;
    std::map<std::string, std::string> weakSeverity;
    for (const auto& f : report.findings) {
        codes[f.itemId].insert(f.code);
        if (f.code == "weak_password")
            weakSeverity[f.itemId] = f.severity;
    }
    EXPECT_EQ(codes["short"], std::set<std::string>{"weak_password"});
    EXPECT_EQ(weakSeverity["short"], "warning");  // strong characters, only too short
    // Asked with count, because codes["long"] would insert an empty entry instead of showing that
    // there is none.
    EXPECT_FALSE(codes.count("long"));
    EXPECT_EQ(codes["cjk"], std::set<std::string>{"weak_password"});
    EXPECT_EQ(weakSeverity["wifi"], "critical");
    EXPECT_EQ(codes["project"], (std::set<std::string>{"weak_password", "reused_password"}));
    EXPECT_EQ(codes["api"], std::set<std::string>{"reused_password"});
}

TEST(WatchtowerScan, OldPasswordCountsWholeYearsSinceTheLastKnownChange) {
    auto at = [](int y, int m, int d) { return dayNumber(y, m, d) * kDay; };
    ScanItem changedLately = item("a", "A", "login", {"Qz8!Lm2#Wx5$Rt9@"});
    changedLately.createdAt = at(2019, 3, 1);
    changedLately.updatedAt = at(2026, 5, 1);  // may have been the password
    ScanItem untouched = item("b", "B", "login", {"Hy7$Nc4!Vb1#Km6@"});
    // With no recorded password change, the age runs from the last update. From 2022-01-10 to
    // kToday four years are complete and the fifth is not, so the title must say 4.
    untouched.createdAt = untouched.updatedAt = at(2022, 1, 10);
    ScanItem known = item("c", "C", "login", {"Pw3#Ez9!Ud6$Jf2@"});
    known.updatedAt = at(2026, 6, 1);
    known.passwordChangedAt = at(2024, 6, 16);  // one day short of two years
    // Sixteen years old but without a password, so its age must not raise a finding.
    ScanItem noPassword = item("d", "D", "secure_note");
    noPassword.createdAt = noPassword.updatedAt = at(2010, 1, 1);

    const auto report =
        watchtowerScan(std::vector{changedLately, untouched, known, noPassword}, {kNow, false, 0});
    ASSERT_EQ(report.findings.size(), 1u);
    EXPECT_EQ(report.findings[0].itemId, "b");
    EXPECT_EQ(report.findings[0].title, "「B」的密码 4 年以上未更换");
    EXPECT_EQ(report.findings[0].detail, "2022-01-10");
}

TEST(WatchtowerScan, ScoreBands) {
    // These notes have no password, address or expiry, so they enlarge the vault without adding
    // findings.
    auto notes = [](int n) {
        std::vector<ScanItem> v;
        v.reserve(n);
        for (int i = 0; i < n; ++i)
            v.push_back(item("n" + std::to_string(i), "Note", "secure_note"));
        return v;
    };
    EXPECT_EQ(watchtowerScan(std::vector<ScanItem>{}, {kNow, false, 0}).score, 100u);
    EXPECT_EQ(watchtowerScan(notes(100), {kNow, false, 0}).score, 100u);

    // Puts one bad item among a hundred each time, so the three bands below differ by severity and
    // not by the share of items affected.
    auto withOne = [&](ScanItem extra) {
        auto v = notes(99);
        v.push_back(std::move(extra));
        return watchtowerScan(v, {kNow, false, 0}).score;
    };
    // Without a password or address, the missing two-factor code is the one thing left to report.
    ScanItem info = item("i", "Mail", "email_account");
    info.siteSupportsTwoFactor = true;
    const uint32_t infoScore = withOne(info);
    EXPECT_GE(infoScore, 90u);
    EXPECT_LE(infoScore, 99u);

    ScanItem warning = item("w", "Site", "login");
    warning.urls = {"http://site.example"};
    const uint32_t warningScore = withOne(warning);
    EXPECT_GE(warningScore, 70u);
    EXPECT_LE(warningScore, 89u);

    const uint32_t criticalScore = withOne(item("c", "Weak", "login", {"123456"}));
    EXPECT_GE(criticalScore, 50u);
    EXPECT_LE(criticalScore, 69u);

    // The passwords differ from each other, so the items are weak without being reused. Ten weak
    // items out of ten must bring the score down to 0.
    std::vector<ScanItem> allWeak;
    allWeak.reserve(10);
    for (int i = 0; i < 10; ++i) {
        allWeak.push_back(item("w" + std::to_string(i), "W", "login", {"pw" + std::to_string(i)}));
    }
    EXPECT_EQ(watchtowerScan(allWeak, {kNow, false, 0}).score, 0u);
}

TEST(WatchtowerScan, BreachCheckOffIncompleteOrUnavailable) {
    const auto vault = fixtureVault();
    TableLookup breaches;
    breaches.table[sha1Hex("password")] = 5;

    // A lookup is supplied but checkBreaches is off: it must not be called, and the report must
    // not be marked incomplete for a check that was not asked for.
    const auto off = watchtowerScan(vault, {kNow, false, 0}, &breaches);
    EXPECT_TRUE(breaches.calls.empty());
    EXPECT_FALSE(off.breachCheckIncomplete);
    EXPECT_EQ(countOf(off, "pwned_password"), 0u);

    breaches.complete = false;
    const auto partial = watchtowerScan(vault, {kNow, true, 0}, &breaches);
    EXPECT_TRUE(partial.breachCheckIncomplete);
    EXPECT_EQ(countOf(partial, "pwned_password"), 1u);  // what did arrive counts
    EXPECT_EQ(countOf(partial, "weak_password"), 1u);   // the local checks are unaffected

    // With the check on and no service given, the scan still runs and only the flag tells. Neither
    // this scan nor the one with the check off can have a breach finding, so their totals must
    // agree.
    const auto noService = watchtowerScan(vault, {kNow, true, 0}, nullptr);
    EXPECT_TRUE(noService.breachCheckIncomplete);
    EXPECT_EQ(noService.issues, off.issues);
}

}  // namespace

// The scan calls a password weak exactly when its strength rating is "Very weak" or "Weak", the
// words the meter beside it shows for scores 0 and 1: the two never contradict each other.
TEST(WatchtowerScan, WeakIsWhatTheStrengthMeterRatesWeak) {
    const char* const passwords[] = {
        "password",
        "hunter2",
        "12345678",
        "xK9#mP2$vL5",
        "xK9#mP2$vL5@",
        "密码密码密码密码密码密",
        "🔑🔒🌊🎲🧭🪐",
        "db-password-123456",
        "server-password-1",
        "Tr0ub4dor&3-horse",
        "aaaaaaaaaaaaaaaa",
        "correct horse battery staple",
        "Summer2024!",
        "Summer2024!Summer",
        "Abacus.Dolphin.Granite.Lantern.Meadow7",
        "qwertyuiopasdf",
        "P@ssw0rd12345",
        "k7#Vq9!mZ2$xW4@p",
    };
    // The position in the table becomes the item id, which links each finding back to its password
    // below.
    std::vector<ScanItem> vault;
    for (size_t i = 0; i < std::size(passwords); ++i)
        vault.push_back(item(std::to_string(i), "Item", "password", {passwords[i]}));
    const auto report = watchtowerScan(vault, {kNow, false, 0});
    std::set<std::string> weak;
    for (const auto& f : report.findings) {
        if (f.code == "weak_password")
            weak.insert(f.itemId);
    }
    // Keep the loop from passing on a table that proves little: if every password rated 3 or more
    // and none were reported, each comparison would still hold.
    bool sawWeak = false;
    bool sawFair = false;
    for (size_t i = 0; i < std::size(passwords); ++i) {
        const uint8_t rating = core::generator::evaluatePassword(passwords[i]).score;
        // An equality, so it fails both when a weak rating goes unreported and when a better one
        // is reported. The int() matters for the message, as a uint8_t would print as a character.
        EXPECT_EQ(weak.count(std::to_string(i)) == 1, rating <= 1)
            << passwords[i] << " rated " << int(rating);
        sawWeak = sawWeak || rating <= 1;
        sawFair = sawFair || rating == 2;
    }
    // The table holds both sides of the line, "Fair" among them.
    EXPECT_TRUE(sawWeak);
    // A rating of 2 is the first one above the line, where a limit set one too high would show.
    EXPECT_TRUE(sawFair);
}
