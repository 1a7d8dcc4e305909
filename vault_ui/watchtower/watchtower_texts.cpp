/*
 * Turns a watchtower report, a score and plain counts into the sentences, colours and card
 * descriptions that the desktop and phone pages show. The functions keep no state: the caller
 * passes in the language, the numbers and the current time, and each text is chosen between
 * English and Chinese on the spot. The sentence functions test their special cases first and then
 * walk down fixed score limits, so the order of the tests decides the result. The card builders
 * return plain specs in display order and share the expired count and its caption.
 */
#include "vault_ui/watchtower/watchtower_texts.h"

#include <algorithm>

#include "vault_ui/l10n/app_localizations.h"

namespace tessaro::ui {

namespace {
// Digits without group separators in either language: 1200 stays "1200".
QString num(int n) {
    return QString::number(n);
}
}  // namespace

QString formatLastScan(const AppLocalizations& l, const QDateTime& scannedAt,
                       const QDateTime& now) {
    // An invalid time needs its own test: msecsTo gives 0 for it, which would read as "just now"
    // below.
    if (!scannedAt.isValid() || scannedAt.toMSecsSinceEpoch() == 0)
        return watchtower_texts::notScannedYet(l);
    // Each division drops the remainder, so an age is rounded down: 3599 seconds are 59 minutes,
    // 7199 seconds are 1 hour.
    const qint64 seconds = scannedAt.msecsTo(now) / 1000;
    if (seconds < 60)
        return l.pick("Last scan: just now", "上次扫描:刚刚");
    const qint64 minutes = seconds / 60;
    if (minutes < 60)
        return l.pick(QStringLiteral("Last scan: %1 min ago"), QStringLiteral("上次扫描:%1 分钟前"))
            .arg(minutes);
    const qint64 hours = minutes / 60;
    // Days are whole spans of 24 hours, not calendar days: 23 hours still reads in hours, 24 to 47
    // hours read "1 d ago".
    if (hours > 23)
        return l.pick(QStringLiteral("Last scan: %1 d ago"), QStringLiteral("上次扫描:%1 天前"))
            .arg(hours / 24);
    return l.pick(QStringLiteral("Last scan: %1 h ago"), QStringLiteral("上次扫描:%1 小时前"))
        .arg(hours);
}

// Only exactly 1 is singular, so zero gives "0 items".
QString itemPhrase(int count) {
    return count == 1 ? QStringLiteral("1 item") : num(count) + QStringLiteral(" items");
}

QString issueCountText(const AppLocalizations& l, int issues) {
    return l.isChinese() ? num(issues) + QStringLiteral(" 项") : itemPhrase(issues);
}

QString scoreSummary(const AppLocalizations& l, int score, int issues) {
    // Tested before the score, so a report without issues reads as all clear even when the score
    // is low.
    if (issues == 0)
        return l.pick("All clear, keep it up", "一切顺利,继续保持");
    // The limits run from high to low and each one belongs to the better band: 90 is excellent, 89
    // looks good, 69 needs attention, 49 is high risk.
    if (score >= 90)
        return l.pick("Excellent, a few small issues", "状态优秀,几处小问题");
    if (score >= 70)
        return l.pick("Looking good, room to improve", "状态良好,仍有改进空间");
    if (score >= 50)
        return l.pick("Needs attention, please address soon", "需要关注,请尽快处理");
    return l.pick("High risk, fix immediately", "风险较高,建议立即修复");
}

QString scoreDetail(const AppLocalizations& l, int items, int issues) {
    // An empty vault is answered first; otherwise it would fall through to "Checked 0 items, no
    // weakness found" when there are no issues.
    if (items == 0)
        return l.pick("Vault is empty. Add items to start scoring.",
                      "Vault 暂无条目。新建条目后将自动评估。");
    if (l.isChinese()) {
        if (issues > 0)
            return QStringLiteral(
                       "当前共 %1 个条目,发现 %2 "
                       "个待处理问题。优先处理已泄露的账户与重复使用的密码。")
                .arg(items)
                .arg(issues);
        return QStringLiteral("已检查 %1 个条目,未发现弱点。").arg(items);
    }
    if (issues > 0)
        return itemPhrase(items) + QStringLiteral(" total, ") + num(issues) +
               QStringLiteral(
                   " issues to handle. Prioritize compromised accounts and reused passwords.");
    return QStringLiteral("Checked ") + itemPhrase(items) + QStringLiteral(", no weakness found.");
}

// Uses the limits 90, 70 and 50 of scoreSummary, and the same early answer for no issues. Change
// both together, or the two pages will rate one score differently.
QString mobileScoreSummary(const AppLocalizations& l, int score, int issues) {
    if (issues == 0)
        return l.pick("All clear", "一切顺利");
    if (score >= 90)
        return l.pick("Excellent", "状态优秀");
    if (score >= 70)
        return l.pick("Looking good", "状态良好");
    if (score >= 50)
        return l.pick("Needs attention", "需要关注");
    return l.pick("High risk", "风险较高");
}

QString mobileScoreDetail(const AppLocalizations& l, int issues) {
    if (issues == 0)
        return l.pick("No pending issues right now.", "当前未发现待处理问题。");
    if (l.isChinese())
        return QStringLiteral("修复 %1 个待处理问题可让评分更高。").arg(issues);
    return issues == 1
               ? QStringLiteral("Resolving 1 pending issue will raise the score.")
               : QStringLiteral("Resolving %1 pending issues will raise the score.").arg(issues);
}

// The ring's limits are separate from those of the sentences, and the issue count plays no part. A
// score of 75 therefore reads "Looking good" inside a warning ring, and 55 reads "Needs attention"
// inside a danger ring.
QColor scoreRingColor(const VeltoColorScheme& c, int score, bool mobile) {
    if (score < 60)
        return c.danger;
    if (score < 80)
        return c.warning;
    return mobile ? c.success : c.accent;
}

QString scanResultToast(const AppLocalizations& l, int items, int breached) {
    if (l.isChinese())
        return QStringLiteral("已扫描 %1 条,发现 %2 条已泄露").arg(items).arg(breached);
    return QStringLiteral("Scanned ") + itemPhrase(items) + QStringLiteral(", found ") +
           num(breached) + QStringLiteral(" compromised");
}

// Counts over findings of every kind, relying on isExpired() alone to tell which ones qualify.
int expiredFindingCount(const WatchtowerReport& report) {
    return int(std::count_if(report.findings.cbegin(), report.findings.cend(),
                             [](const WatchtowerFinding& f) { return f.isExpired(); }));
}

// With the five counters this gives one row of 5, rows of 3 and 2, or rows of 2, 2 and 1.
int statGridColumns(int width) {
    if (width >= 900)
        return 5;
    if (width >= 600)
        return 3;
    return 2;
}

namespace {
// No value means nothing has expired, which lets both card builders leave their last card as it
// was.
std::optional<QString> expiredCaption(const AppLocalizations& l, int expired) {
    if (expired < 1)
        return std::nullopt;
    return l.isChinese() ? QStringLiteral("其中 %1 项已过期").arg(expired)
                         : QStringLiteral("%1 already expired").arg(expired);
}
}  // namespace

// A spec names the finding kind but carries no count; the report is read here only for the expired
// caption.
QList<StatSpec> desktopStats(const AppLocalizations& l, const WatchtowerReport& report) {
    using K = WatchtowerFindingKind;
    QList<StatSpec> out = {
        {l.pick("Compromised sites", "已泄露的网站"), K::pwnedPassword,
         l.pick("Seen in public breaches", "出现在公开泄露事件中"), VeltoIcons::breach,
         StatTone::danger},
        {l.pick("Reused passwords", "重复使用的密码"), K::reusedPassword,
         l.pick("Shared across accounts", "跨多个账户共用"), VeltoIcons::duplicate,
         StatTone::warning},
        {l.pick("Weak passwords", "弱密码"), K::weakPassword,
         l.pick("Easy to guess", "强度不足,容易被猜出"), VeltoIcons::weakKey, StatTone::warning},
        {l.pick("Missing 2FA", "未启用 2FA"), K::missingTotp,
         l.pick("Supported but not enabled", "支持但未启用"), VeltoIcons::twofa, StatTone::primary},
        {l.pick("Expiring soon", "即将到期"), K::expiringSoon,
         l.pick("Expiring or expired", "快到期或已过期"), VeltoIcons::expire, StatTone::neutral},
    };
    // last() has to be the expiring card. A spec added after it in the list above would receive
    // the expired caption instead.
    if (const auto caption = expiredCaption(l, expiredFindingCount(report))) {
        out.last().caption = caption;
        out.last().captionDanger = true;
    }
    return out;
}

// The order differs from the desktop list: weak passwords come before reused ones here.
QList<StatSpec> mobileStats(const AppLocalizations& l, const WatchtowerReport& report) {
    using K = WatchtowerFindingKind;
    QList<StatSpec> out = {
        {l.pick("Compromised", "已泄露"), K::pwnedPassword, std::nullopt, VeltoIcons::breach,
         StatTone::danger},
        {l.pick("Weak", "弱密码"), K::weakPassword, std::nullopt, VeltoIcons::weakKey,
         StatTone::warning},
        {l.pick("Reused", "重复密码"), K::reusedPassword, std::nullopt, VeltoIcons::duplicate,
         StatTone::warning},
        {l.pick("Missing 2FA", "未启用 2FA"), K::missingTotp, std::nullopt, VeltoIcons::twofa,
         StatTone::primary},
        {l.pick("Expiring soon", "即将到期"), K::expiringSoon, std::nullopt, VeltoIcons::expire,
         StatTone::neutral},
    };
    // As on the desktop, this relies on the expiring card being last. Here it fills a caption that
    // was empty, where the desktop replaces a general one.
    if (const auto caption = expiredCaption(l, expiredFindingCount(report))) {
        out.last().caption = caption;
        out.last().captionDanger = true;
    }
    return out;
}

QList<RecommendationSpec> mobileRecommendations(const AppLocalizations& l,
                                                const WatchtowerReport& report) {
    using K = WatchtowerFindingKind;
    const int p = report.countOf(K::pwnedPassword);
    const int r = report.countOf(K::reusedPassword);
    const int e = report.countOf(K::expiringSoon);
    // A subset shown inside the expiring card, not a condition of its own: without expiringSoon
    // findings no card mentions it.
    const int x = expiredFindingCount(report);
    const bool zh = l.isChinese();
    QList<RecommendationSpec> out;
    if (p > 0)
        out.append({VeltoIcons::breach, HintTone::danger,
                    zh ? QStringLiteral("修改 %1 个泄露密码").arg(p)
                       : QStringLiteral("Change %1 compromised passwords").arg(p),
                    l.pick("These passwords appeared in known breaches. Change them immediately.",
                           "这些密码出现在已知数据泄露中,应立即更换。")});
    if (r > 0)
        out.append(
            {VeltoIcons::duplicate, HintTone::warning,
             zh ? QStringLiteral("更新 %1 个重复密码").arg(r)
                : QStringLiteral("Update %1 reused passwords").arg(r),
             l.pick("Once one account is compromised, every account sharing the password falls "
                    "with it.",
                    "一旦某账户被攻破,所有共用密码的账户都会失守。")});
    // One card covers both cases, and a single expired item is enough to raise it from warning to
    // danger. With e = 3 and x = 1 the text is "1 already expired — handle those first".
    if (e > 0) {
        if (x == 0)
            out.append({VeltoIcons::expire, HintTone::warning, l.pick("Expiring soon", "即将到期"),
                        l.pick("Expiring or expired", "快到期或已过期")});
        else
            out.append({VeltoIcons::expire, HintTone::danger, l.pick("Expiring soon", "即将到期"),
                        zh ? QStringLiteral("其中 %1 项已过期,先处理过期的").arg(x)
                           : QStringLiteral("%1 already expired — handle those first").arg(x)});
    }
    // Weak passwords and missing 2FA have no card of their own but still rule out the all-clear
    // card. A report with only those findings returns an empty list, so callers must cope with no
    // cards.
    const bool clear = p == 0 && r == 0 && e == 0 && report.countOf(K::weakPassword) == 0 &&
                       report.countOf(K::missingTotp) == 0;
    if (clear)
        out.append(
            {VeltoIcons::shield, HintTone::success, l.pick("All clear", "一切顺利"),
             l.pick("No high-risk issues found. Keep it up.", "当前未发现高风险问题,继续保持。")});
    return out;
}

namespace watchtower_texts {

QString breachCheckTitle(const AppLocalizations& l) {
    return l.pick("Check for breached passwords", "检查密码是否已泄露");
}

// `on` is the present state of the check: when on, the line explains what it does; when off, it
// invites the user to turn it on.
QString breachCheckLine(const AppLocalizations& l, bool on) {
    return on ? l.pick(
                    "Compares against public breach databases. Your passwords never leave your "
                    "device.",
                    "会与公开泄露数据库比对,密码本身不会离开设备。")
              : l.pick(
                    "Turn on to find out whether any of your passwords have appeared in a "
                    "public breach.",
                    "开启后可发现你的密码是否出现在公开泄露事件中。");
}

QString breachIncomplete(const AppLocalizations& l) {
    return l.pick(
        "The breach check could not finish (network unreachable). The breached count may be "
        "incomplete; all other checks are unaffected.",
        "泄露核对没有完成(网络暂不可达),「已泄露」数字可能不全,其余检查不受影响。");
}

// Ends in a question, so it belongs where the user can answer yes or no. The blank lines and
// bullets are part of the string, so whatever shows it must keep line breaks.
QString explainerMessage(const AppLocalizations& l) {
    return l.pick(
        "Tessaro compares a small, irreversible fingerprint of each password against public "
        "breach databases.\n\n• The password itself never leaves your device, and the "
        "fingerprint cannot be turned back into it.\n• When off, only on-device checks run (weak "
        "/ reused passwords, missing 2FA).\n\nTurn on?",
        "泰萨罗会把每个密码经不可逆处理后的一小段特征与公开泄露数据库比对。\n\n• "
        "密码本身不会离开设备,这段特征也无法还原成密码。\n• 关闭时只进行本机检查(弱密码 / "
        "重复密码、未启用 2FA)。\n\n要开启吗?");
}

QString checkingOnline(const AppLocalizations& l) {
    return l.pick("Checking breach records online…", "正在联网核对泄露记录…");
}

// Also the answer of formatLastScan for an invalid or epoch time, so the wording stays the same in
// both uses.
QString notScannedYet(const AppLocalizations& l) {
    return l.pick("Not scanned yet", "尚未扫描");
}

}  // namespace watchtower_texts

}  // namespace tessaro::ui
