/*
 * Turns vault items into one scored report. Passwords are first pooled into a table of distinct
 * secrets with the items holding each, so a secret shared by many items is rated, hashed and
 * looked up at most once. The results are then read back item by item through secretsOf and
 * holders, and each problem becomes a Finding that carries an item index. Score and counts are
 * taken from the finished list before it is sorted and its strings are moved into the report. Time
 * comes only from the options, so the same input and lookup answers give the same report.
 */
#include "vault_core/watchtower/watchtower_scan.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <map>
#include <thread>
#include <unordered_map>

#include "base/ascii.h"
#include "vault_core/generator/password_strength.h"
#include "vault_core/watchtower/expiry_date.h"
#include "vault_core/watchtower/text_match.h"

namespace core::watchtower {
namespace {

// The numeric order carries meaning: std::max picks the worse severity and the final sort puts
// larger values first, so a new level has to be placed by its rank.
enum class Severity { info = 1, warning = 2, critical = 3 };

std::string severityText(Severity s) {
    switch (s) {
        case Severity::critical:
            return std::string(kCritical);
        case Severity::warning:
            return std::string(kWarning);
        case Severity::info:
            break;
    }
    return std::string(kInfo);
}

// How much a kind matters when severities tie (the app ranks the same way).
int kindPriority(std::string_view code) {
    if (code == kPwnedPassword)
        return 7;
    if (code == kWeakPassword)
        return 6;
    if (code == kReusedPassword)
        return 5;
    if (code == kMissingTotp)
        return 4;
    if (code == kExpiringSoon)
        return 3;
    if (code == kInsecureWebsite)
        return 2;
    return 1;
}

// Working form of a finding. It keeps the item's index in the scanned span rather than its id, so
// scoreOf can group by item; the id is filled in when the report is built. The code is a view of
// one of the static constants, which makes it free to copy.
struct Finding {
    size_t item;
    std::string_view code;
    Severity severity;
    std::string title;
    std::optional<std::string> detail;
};

std::string named(const std::string& title) {
    return "「" + title + "」";
}

// A few names or addresses, then how many more: "a, b, c +2".
std::string listSome(const std::vector<std::string_view>& entries) {
    // With exactly three entries no suffix is added; an empty list gives an empty string.
    constexpr size_t shown = 3;
    std::string out;
    for (size_t i = 0; i < entries.size() && i < shown; ++i) {
        if (i)
            out += ", ";
        out += entries[i];
    }
    if (entries.size() > shown)
        out += " +" + std::to_string(entries.size() - shown);
    return out;
}

// Counts anniversaries passed, with both arguments as days since 1970-01-01. The year difference
// is one too many while this year's month and day have not been reached: 2022-03-10 to 2024-03-09
// gives 2, less 1, so 1. From 29 February, the year completes on 1 March in a common year.
int wholeYearsBetween(int64_t fromDay, int64_t toDay) {
    using namespace std::chrono;
    const year_month_day a{sys_days{days{fromDay}}}, b{sys_days{days{toDay}}};
    int years = static_cast<int>(b.year()) - static_cast<int>(a.year());
    if (std::pair(static_cast<unsigned>(b.month()), static_cast<unsigned>(b.day())) <
        std::pair(static_cast<unsigned>(a.month()), static_cast<unsigned>(a.day()))) {
        --years;
    }
    return years;
}

// zxcvbn costs tens of microseconds a password; a large vault spreads it over
// a few threads (the scorer keeps no mutable state).
std::vector<uint8_t> scoreAll(const std::vector<std::string_view>& passwords,
                              const std::vector<bool>& needed) {
    // Secrets that are not needed keep the score 0, so a caller must not read a rating for them.
    std::vector<uint8_t> scores(passwords.size(), 0);
    // hardware_concurrency may return 0 when the count is unknown, hence the floor of 1.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const size_t threadCount = passwords.size() < 512 ? 1 : std::min(4u, cores);
    std::atomic<size_t> nextChunk{0};
    constexpr size_t chunk = 64;
    auto work = [&] {
        // fetch_add hands every thread its own range, so no two threads write the same element,
        // and one byte per score keeps neighbouring writes independent. For 1000 passwords the
        // sixteenth claim is 960 to 999, and the next one starts at 1024 and ends the loop.
        for (size_t begin; (begin = nextChunk.fetch_add(chunk)) < passwords.size();) {
            const size_t end = std::min(begin + chunk, passwords.size());
            for (size_t i = begin; i < end; ++i) {
                if (needed[i])
                    scores[i] = generator::passwordGuessScore(passwords[i]);
            }
        }
    };
    // The calling thread works as well, so one fewer helper than threadCount is started, and none
    // for fewer than 512 passwords. Joining before the return matters because the helpers write to
    // locals by reference.
    std::vector<std::thread> helpers;
    for (size_t t = 1; t < threadCount; ++t)
        helpers.emplace_back(work);
    work();
    for (auto& h : helpers)
        h.join();
    return scores;
}

constexpr int64_t kMillisPerDay = 86'400'000;

// Works out the moment the item runs out, from its expiry day, its reminder or the earlier of the
// two. Gives nothing when neither is set or the end is still further off than the lead time.
std::optional<Finding> expiryFinding(size_t index, const ScanItem& item,
                                     const ScanOptions& options) {
    std::optional<int64_t> ends;  // last valid millisecond
    if (item.expiresOnDay) {
        // The day is a local calendar day and is valid to its end, so this takes the start of the
        // next day, shifts it to UTC and steps back 1 ms. Day 0 at an offset of +60 minutes gives
        // 86,400,000 - 3,600,000 - 1 = 82,799,999.
        ends = (*item.expiresOnDay + 1) * kMillisPerDay -
               int64_t{options.tzOffsetMinutes} * 60'000 - 1;
    }
    if (item.expiryReminderDueAt && (!ends || *item.expiryReminderDueAt < *ends)) {
        ends = *item.expiryReminderDueAt;
    }
    if (!ends)
        return std::nullopt;
    // The item's own lead days count only together with a reminder, but then they apply even if
    // the expiry day came first and set the end.
    const uint32_t lead = item.expiryReminderDueAt
                              ? item.reminderLeadDays.value_or(kDefaultExpiryLeadDays)
                              : kDefaultExpiryLeadDays;
    const int64_t endDay = localDay(*ends, options.tzOffsetMinutes);
    if (*ends <= options.now) {
        return Finding{index, kExpiringSoon, Severity::critical, named(item.title) + "已过期",
                       isoDate(endDay)};
    }
    // Counted in local calendar days, not in spans of 24 hours: an end early tomorrow is 1 day
    // away even if it is only two hours off. With the default lead, 7 days gives a warning, 8 to
    // 30 information, and 31 nothing.
    const int64_t days = endDay - localDay(options.now, options.tzOffsetMinutes);
    if (days > lead)
        return std::nullopt;
    // On the last day itself "within 1 day" is still true.
    return Finding{
        index, kExpiringSoon, days <= kUrgentExpiryDays ? Severity::warning : Severity::info,
        named(item.title) + "将在 " + std::to_string(std::max<int64_t>(days, 1)) + " 天内过期",
        isoDate(endDay)};
}

// 100 for a clean vault, less by the share of items with problems (a
// critical finding weighs fully, a warning half, information a tenth), and
// held below the band that would read "excellent" or "good" while critical
// or warning findings remain.
uint32_t scoreOf(const std::vector<Finding>& findings, size_t scanned) {
    if (findings.empty())
        return 100;
    std::map<size_t, std::pair<Severity, int>> perItem;  // worst severity, count
    for (const auto& f : findings) {
        // The entry starts with a count of 0 and the increment below runs for the first finding
        // too, so the count is exact.
        auto [it, fresh] = perItem.try_emplace(f.item, f.severity, 0);
        it->second.first = std::max(it->second.first, f.severity);
        ++it->second.second;
    }
    double penalty = 0;
    Severity worst = Severity::info;
    for (const auto& [item, facts] : perItem) {
        const double weight = facts.first == Severity::critical  ? 1.0
                              : facts.first == Severity::warning ? 0.5
                                                                 : 0.1;
        // Each further finding on the same item adds 0.05, capped so that one item never costs
        // more than a whole item. A warning with two lesser findings weighs 0.5 + 0.05 * 2 = 0.6.
        penalty += std::min(1.0, weight + 0.05 * (facts.second - 1));
        worst = std::max(worst, facts.first);
    }
    // Findings come only from scanned items and each weighs at most 1, so the share stays within 0
    // to 1; the floor of 1 on the divisor guards against division by zero.
    double score = 100.0 * (1.0 - penalty / static_cast<double>(std::max<size_t>(scanned, 1)));
    // The cap of 99 keeps 100 for a vault without findings: one information finding among 1000
    // items gives 99.99, floored to 99. One warning among 10 items gives about 95, which the cap
    // below brings to 89, and one critical among 4 gives 75, held to 69.
    score = std::clamp(std::floor(score), 0.0, 99.0);
    if (worst == Severity::critical)
        score = std::min(score, 69.0);
    if (worst == Severity::warning)
        score = std::min(score, 89.0);
    return static_cast<uint32_t>(score);
}

}  // namespace

WatchtowerReportDto watchtowerScan(std::span<const ScanItem> items, const ScanOptions& options,
                                   BreachLookup* breaches) {
    // Distinct secrets of every item not in the trash, and who holds each.
    std::unordered_map<std::string_view, size_t> secretIndex;
    // These views and the map's keys point into the items' own strings, so the items must stay
    // alive and unchanged until the scan returns. holders and needed grow in step with this vector
    // and share its index.
    std::vector<std::string_view> secrets;
    std::vector<std::vector<size_t>> holders;
    std::vector<std::vector<size_t>> secretsOf(items.size());
    std::vector<bool> needed;  // held by an item whose findings are wanted
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i].trashed)
            continue;
        for (const std::string& password : items[i].passwords) {
            if (password.empty())
                continue;
            auto [it, fresh] = secretIndex.try_emplace(password, secrets.size());
            if (fresh) {
                secrets.push_back(password);
                holders.emplace_back();
                needed.push_back(false);
            }
            const size_t s = it->second;
            // Items are visited in order, so a password repeated within one item finds that item
            // last in the list. Skipping it keeps one entry per item in holders and one per secret
            // in secretsOf.
            if (!holders[s].empty() && holders[s].back() == i)
                continue;
            holders[s].push_back(i);
            secretsOf[i].push_back(s);
            // One item that is not ignored is enough, whichever order the holders come in. A
            // secret held only by ignored items is neither rated nor hashed.
            if (!items[i].ignored)
                needed[s] = true;
        }
    }
    const std::vector<uint8_t> scores = scoreAll(secrets, needed);

    WatchtowerReportDto report;
    report.scannedAt = options.now;
    std::vector<uint64_t> breachCount(secrets.size(), 0);
    if (options.checkBreaches) {
        std::vector<std::string> hashes;
        // Runs parallel to hashes: hashed[k] is the index in secrets of the password behind
        // hashes[k], which leads a found count back to its secret.
        std::vector<size_t> hashed;
        for (size_t s = 0; s < secrets.size(); ++s) {
            if (!needed[s])
                continue;
            hashes.push_back(sha1Hex(secrets[s]));
            hashed.push_back(s);
        }
        if (!breaches) {
            // Without a lookup the check is incomplete only if there was something to ask; a vault
            // with no needed passwords still counts as checked.
            report.breachCheckIncomplete = !hashes.empty();
        } else if (!hashes.empty()) {
            const BreachLookupResult found = breaches->lookup(hashes);
            // Counts that did arrive are used even when the result is incomplete. A hash without
            // an entry keeps the count 0 and raises no finding.
            report.breachCheckIncomplete = !found.complete;
            for (size_t k = 0; k < hashes.size(); ++k) {
                if (auto it = found.counts.find(hashes[k]); it != found.counts.end()) {
                    breachCount[hashed[k]] = it->second;
                }
            }
        }
    }

    std::vector<Finding> findings;
    size_t scanned = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        const ScanItem& item = items[i];
        if (item.trashed || item.ignored)
            continue;
        ++scanned;

        uint64_t breached = 0;
        std::optional<Severity> weak;
        std::vector<size_t> sharers;
        for (size_t s : secretsOf[i]) {
            // The worst password sets the figure, not the sum: counts of 3 and 12 give 12.
            breached = std::max(breached, breachCount[s]);
            // Weak by the password's one rating, which its strength meter shows too; critical
            // when the characters themselves are easily guessed, not only too few.
            if (generator::isWeakScore(generator::ratedScore(scores[s], secrets[s]))) {
                // Starting from the severity already reached means one critical password keeps the
                // item critical, whatever its other passwords rate.
                weak = std::max(weak.value_or(Severity::warning), generator::isWeakScore(scores[s])
                                                                      ? Severity::critical
                                                                      : Severity::warning);
            }
            for (size_t other : holders[s]) {
                if (other != i)
                    sharers.push_back(other);
            }
        }
        if (breached > 0) {
            findings.push_back({i, kPwnedPassword, Severity::critical,
                                named(item.title) + "的密码已在已知数据泄露中出现 " +
                                    std::to_string(breached) + " 次",
                                std::nullopt});
        }
        if (weak) {
            findings.push_back(
                {i, kWeakPassword, *weak, named(item.title) + "密码强度过低", std::nullopt});
        }
        // An item sharing two passwords with this one appears twice, and unique drops only
        // neighbours, so the sort must come first: 5, 2, 5 becomes 2, 5 and the title says 2. It
        // also lists the names in item order.
        std::sort(sharers.begin(), sharers.end());
        sharers.erase(std::unique(sharers.begin(), sharers.end()), sharers.end());
        if (!sharers.empty()) {
            std::vector<std::string_view> names;
            names.reserve(sharers.size());
            for (size_t other : sharers)
                names.push_back(items[other].title);
            findings.push_back({i, kReusedPassword, Severity::warning,
                                named(item.title) + "与 " + std::to_string(sharers.size()) +
                                    " 个其他条目共用同一密码",
                                listSome(names)});
        }
        std::vector<std::string_view> plain;
        for (const std::string& url : item.urls) {
            if (base::startsWithIgnoringAsciiCase(trimBlank(url), "http://"))
                plain.push_back(trimBlank(url));
        }
        if (!plain.empty()) {
            findings.push_back(
                {i, kInsecureWebsite, Severity::warning,
                 named(item.title) + "关联 " + std::to_string(plain.size()) + " 个 HTTP 网站",
                 listSome(plain)});
        }
        if ((item.kind == "login" || item.kind == "email_account") && item.siteSupportsTwoFactor &&
            !item.hasTotp) {
            findings.push_back({i, kMissingTotp, Severity::info,
                                named(item.title) + "支持 2FA 但尚未启用", std::nullopt});
        }
        if (auto expiry = expiryFinding(i, item, options))
            findings.push_back(std::move(*expiry));
        if (!secretsOf[i].empty()) {
            // Without a known change time the last update stands in: it may
            // have been the password, and a false "old" is worse than a late one.
            const int64_t changed = item.passwordChangedAt.value_or(
                item.updatedAt > 0 ? item.updatedAt : item.createdAt);
            // A change time that is unknown (0) or lies after the scan time gives no age, so no
            // finding is made.
            if (changed > 0 && changed <= options.now) {
                const int64_t changedDay = localDay(changed, options.tzOffsetMinutes);
                const int years =
                    wholeYearsBetween(changedDay, localDay(options.now, options.tzOffsetMinutes));
                if (years >= kOldPasswordYears) {
                    findings.push_back(
                        {i, kOldPassword, Severity::info,
                         named(item.title) + "的密码 " + std::to_string(years) + " 年以上未更换",
                         isoDate(changedDay)});
                }
            }
        }
    }

    // From here on the order matters: score and counts read the findings, and the loop that fills
    // the report moves their titles and details out.
    report.score = scoreOf(findings, scanned);
    report.issues = static_cast<uint32_t>(findings.size());
    for (std::string_view code : kFindingCodes) {
        const auto n = std::count_if(findings.begin(), findings.end(),
                                     [&](const Finding& f) { return f.code == code; });
        report.counts.emplace_back(std::string(code), static_cast<uint32_t>(n));
    }
    // Stable, so findings equal in both severity and kind stay in the order of the items.
    std::stable_sort(findings.begin(), findings.end(), [](const Finding& a, const Finding& b) {
        if (a.severity != b.severity)
            return a.severity > b.severity;
        return kindPriority(a.code) > kindPriority(b.code);
    });
    report.findings.reserve(findings.size());
    for (auto& f : findings) {
        report.findings.push_back({items[f.item].id, std::string(f.code), severityText(f.severity),
                                   std::move(f.title), std::move(f.detail)});
    }
    return report;
}

}  // namespace core::watchtower
