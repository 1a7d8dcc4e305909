/*
 * Turns vault items, the application or page in front and the typed query into the panel's rows
 * and sentences. Items go through ranked, which sorts positions and copies only the best, then
 * through applySuggestions, which moves matches to the top and counts them; suggestionSourceLabel
 * names what they were matched against. A query with a leading slash goes through commandQuery and
 * filteredCommands instead. Between calls only the suffix list and one regular expression are
 * kept, each built on first use.
 */
#include "vault_ui/quick_access/qa_search.h"

#include <libpsl.h>

#include <QRegularExpression>
#include <QUrl>
#include <algorithm>
#include <vector>

#include "app_core/services/prefs/usage_stats_service.h"
#include "app_core/services/vault_service.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/utils/cli_confirm_detail.h"
#include "vault_ui/utils/friendly_error.h"

namespace tessaro::qa {

// Works on positions, not on items: order holds positions into listed, and listed holds an update
// time and an index into items. With order[0] = 3 and listed[3].second = 17 the first row is
// items[17]. The candidates must therefore keep the order of listed.
QList<VaultItem> ranked(const QList<VaultItem>& items, const VaultFilter& filter,
                        const UsageStatsService& usage, qint64 nowMs) {
    // Newest update first, as the vault service lists them.
    const auto listed = newestFirst(items, filter);
    std::vector<RankCandidate> candidates;
    candidates.reserve(listed.size());
    for (const auto& [updatedMs, i] : listed) {
        const VaultItem& item = items[i];
        candidates.push_back(
            {item.id, item.lastUsedAt ? item.lastUsedAt->toMSecsSinceEpoch() : updatedMs});
    }
    const std::vector<int> order = rankByUsage(usage, candidates, nowMs);
    QList<VaultItem> out;
    const int n = std::min<int>(kMaxRows, int(order.size()));
    out.reserve(n);
    for (int i = 0; i < n; ++i)
        out.append(items[listed[order[i]].second]);
    return out;
}

namespace {

// Loaded on the first call and kept for the life of the process, so a system list updated
// meanwhile is seen after a restart. The result can be null when libpsl was built without a list,
// which is why siteOf tests it.
const psl_ctx_t* publicSuffixes() {
    // The system's list when installed (it follows updates), else the one built into libpsl.
    static const psl_ctx_t* ctx = [] {
        const psl_ctx_t* latest = psl_latest(nullptr);
        return latest != nullptr ? latest : psl_builtin();
    }();
    return ctx;
}

}  // namespace

QString siteOf(const QString& host) {
    // Dropping empty parts removes a trailing dot, and libpsl expects lower case:
    // "Shop.Example.com." becomes "shop.example.com".
    QString clean =
        host.toLower().split(QLatin1Char('.'), Qt::SkipEmptyParts).join(QLatin1Char('.'));
    if (clean.isEmpty())
        return clean;
    // The registrable domain, private suffixes included, so that two tenants of one hosting
    // domain (alice.github.io, bob.github.io) are two sites.
    if (const psl_ctx_t* ctx = publicSuffixes()) {
        // The answer points into the string passed in, so utf8 must live until fromUtf8 has copied
        // it. A null answer means the name is itself a suffix.
        const QByteArray utf8 = clean.toUtf8();
        if (const char* domain = psl_registrable_domain(ctx, utf8.constData()))
            return QString::fromUtf8(domain);
    }
    return clean;
}

bool sameSite(const VaultItem& item, const QString& host) {
    const QString target = siteOf(host);
    QStringList candidates;
    for (const QString& url : item.urls) {
        // Without a scheme QUrl reads "example.com" as a path and reports no host, hence the added
        // prefix.
        const QString full =
            url.contains(QLatin1String("://")) ? url : QStringLiteral("https://") + url;
        candidates << QUrl(full).host();
    }
    candidates << item.primaryUrl.value_or(QString());
    for (const QString& c : candidates)
        if (!c.isEmpty() && siteOf(c) == target)
            return true;
    return false;
}

std::optional<BrowserIdentity> browserOf(const ForegroundApp& app) {
    return app.browser();
}

namespace {

// A stable partition: hits come first and both groups keep their incoming order, so the usage
// ranking holds within each. Rows A B C D with matches B and D become B D A C, with a count of 2.
QList<VaultItem> matchesFirst(const QList<VaultItem>& rows,
                              const std::function<bool(const VaultItem&)>& match, int* count) {
    QList<VaultItem> hits, rest;
    for (const VaultItem& row : rows)
        (match(row) ? hits : rest).append(row);
    *count = int(hits.size());
    return hits + rest;
}

}  // namespace

// Uses one of three tests: the page's site for a browser or a fill origin, the known domains of
// another application, or the words of its name when it has none. They are not combined, so known
// domains that match nothing do not fall back to the name.
std::pair<QList<VaultItem>, int> applySuggestions(const QList<VaultItem>& rows,
                                                  const QString& query,
                                                  const SuggestionContext& context) {
    // Once something is typed, the order of the rows stands. Getting past this test without a fill
    // origin means frontmost is set, which the dereference in the next branch relies on.
    if (!query.isEmpty() || (!context.frontmost && !context.fillOrigin))
        return {rows, 0};
    int count = 0;
    QList<VaultItem> ordered;
    const bool browser = context.frontmost && browserOf(*context.frontmost).has_value();
    if (!context.fillOrigin && !browser) {
        const QStringList domains = context.frontmost->knownDomains();
        if (!domains.isEmpty()) {
            ordered = matchesFirst(
                rows,
                [&](const VaultItem& row) {
                    // Only this text is lower-cased, so knownDomains has to supply its domains in
                    // lower case to match.
                    const QString text = (row.urls.join(QLatin1Char(' ')) + QLatin1Char(' ') +
                                          row.primaryUrl.value_or(QString()))
                                             .toLower();
                    return std::any_of(domains.begin(), domains.end(),
                                       [&](const QString& d) { return text.contains(d); });
                },
                &count);
        } else {
            QStringList words;
            static const QRegularExpression space(QStringLiteral("\\s+"));
            // Words of one or two letters would match by chance, so they are dropped: "My Notes
            // App" leaves "notes" and "app". One of them in the title or a URL is enough.
            for (const QString& w :
                 context.frontmost->name.toLower().split(space, Qt::SkipEmptyParts))
                if (w.size() > 2)
                    words << w;
            if (words.isEmpty())
                return {rows, 0};
            ordered = matchesFirst(
                rows,
                [&](const VaultItem& row) {
                    const QString text =
                        (row.title + QLatin1Char(' ') + row.urls.join(QLatin1Char(' ')) +
                         QLatin1Char(' ') + row.primaryUrl.value_or(QString()))
                            .toLower();
                    return std::any_of(words.begin(), words.end(),
                                       [&](const QString& w) { return text.contains(w); });
                },
                &count);
        }
    } else {
        const QString host = context.browserHost.value_or(QString());
        if (host.isEmpty())
            return {rows, 0};
        ordered = matchesFirst(
            rows, [&](const VaultItem& row) { return sameSite(row, host); }, &count);
    }
    if (count == 0)
        return {rows, 0};
    return {ordered, count};
}

QString suggestionSourceLabel(const SuggestionContext& context) {
    // Follows the choice made in applySuggestions, so the heading names what was matched. A
    // browser whose page host is unknown is shown by its application name instead.
    const bool browserSide = !context.frontmost || browserOf(*context.frontmost).has_value() ||
                             context.fillOrigin.has_value();
    if (browserSide && context.browserHost && !context.browserHost->isEmpty())
        return *context.browserHost;
    return context.frontmost ? context.frontmost->name : QString();
}

std::optional<QString> acceptedFillOrigin(const QVariant& value) {
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    const QString text = value.toString();
    if (!text.startsWith(QLatin1String("https://")))
        return std::nullopt;
    return text;
}

QString hostOf(const QString& url) {
    return QUrl(url).host().toLower();
}

// filteredCommands keeps this order. A new QaCmd value has to be added here by hand, or it is not
// offered, and needs a case in both switches below.
QList<QaCmd> allCommands() {
    return {QaCmd::copyUser, QaCmd::copyPass, QaCmd::copyTotp, QaCmd::copyUrl,
            QaCmd::edit,     QaCmd::favorite, QaCmd::remove,   QaCmd::share};
}

// The keyword is the same in both languages, unlike the label. The empty return after the switch
// is reached only by a value outside the enum.
QString commandKeyword(QaCmd cmd) {
    switch (cmd) {
        case QaCmd::copyUser:
            return QStringLiteral("copy-user");
        case QaCmd::copyPass:
            return QStringLiteral("copy-pass");
        case QaCmd::copyTotp:
            return QStringLiteral("copy-totp");
        case QaCmd::copyUrl:
            return QStringLiteral("copy-url");
        case QaCmd::edit:
            return QStringLiteral("edit");
        case QaCmd::favorite:
            return QStringLiteral("favorite");
        case QaCmd::remove:
            return QStringLiteral("delete");
        case QaCmd::share:
            return QStringLiteral("share");
    }
    return {};
}

QString commandLabel(const AppLocalizations& l, QaCmd cmd) {
    switch (cmd) {
        case QaCmd::copyUser:
            return l.pick(QStringLiteral("Copy username"), QStringLiteral("复制用户名"));
        case QaCmd::copyPass:
            return l.pick(QStringLiteral("Copy password"), QStringLiteral("复制密码"));
        case QaCmd::copyTotp:
            return l.pick(QStringLiteral("Copy code (TOTP)"), QStringLiteral("复制验证码 (TOTP)"));
        case QaCmd::copyUrl:
            return l.pick(QStringLiteral("Copy website"), QStringLiteral("复制网址"));
        case QaCmd::edit:
            return l.pick(QStringLiteral("Edit"), QStringLiteral("编辑"));
        case QaCmd::favorite:
            return l.pick(QStringLiteral("Favorite / Unfavorite"),
                          QStringLiteral("收藏 / 取消收藏"));
        case QaCmd::remove:
            return l.pick(QStringLiteral("Move to Trash"), QStringLiteral("移到回收站"));
        case QaCmd::share:
            return l.pick(QStringLiteral("Share"), QStringLiteral("共享"));
    }
    return {};
}

// Empty for a lone "/" as well as for a query that is no command, so a caller that must tell them
// apart has to test the slash itself. "/ Copy-P " gives "copy-p".
QString commandQuery(const QString& query) {
    if (!query.startsWith(QLatin1Char('/')))
        return {};
    return query.mid(1).trimmed().toLower();
}

// Either keyword or label may match: "/copy" returns the four copy commands, and in English
// "/trash" finds remove by its label although its keyword is "delete".
QList<QaCmd> filteredCommands(const AppLocalizations& l, const QString& query) {
    const QString q = commandQuery(query);
    QList<QaCmd> out;
    for (QaCmd cmd : allCommands())
        if (q.isEmpty() || commandKeyword(cmd).contains(q) ||
            commandLabel(l, cmd).toLower().contains(q))
            out << cmd;
    return out;
}

// Command mode is tested first, so its hint wins even while a fill origin is set.
QString footerHint(const AppLocalizations& l, bool commandMode, const SuggestionContext& context) {
    if (commandMode)
        return l.pick(QStringLiteral("↑↓ pick command · ⏎ run · Esc close"),
                      QStringLiteral("↑↓ 选择命令 · ⏎ 执行 · Esc 关闭"));
    if (!context.fillOrigin)
        return l.pick(QStringLiteral("↑↓ navigate · ⏎ copy password · / commands · Esc close"),
                      QStringLiteral("↑↓ 选择 · ⏎ 复制密码 · / 命令 · Esc 关闭"));
    QString host = context.browserHost.value_or(QString());
    if (host.isEmpty())
        host = hostOf(*context.fillOrigin);
    return l
        .pick(QStringLiteral("Click to select · double-click or ⏎ to fill into %1 · Esc close"),
              QStringLiteral("单击选择 · 双击或 ⏎ 填入 %1 · Esc 关闭"))
        .arg(host);
}

// The query goes in with a single arg call, so a "%1" typed by the user is shown as typed.
QString emptyListText(const AppLocalizations& l, const QString& query) {
    if (query.isEmpty())
        return l.pick(QStringLiteral("Type to search"), QStringLiteral("输入关键字搜索条目"));
    return l
        .pick(QStringLiteral("No item matches \"%1\""), QStringLiteral("未找到匹配 \"%1\" 的条目"))
        .arg(query);
}

// Keeps the order of statuses. If Chrome and Firefox both qualify, both are returned, but only
// Firefox when it is in front; a browser in front that does not qualify gives an empty list.
QList<BrowserKind> extensionCandidates(const QList<BrowserStatus>& statuses,
                                       std::optional<BrowserIdentity> frontmost) {
    const auto kindOf = [](BrowserIdentity b) {
        switch (b) {
            case BrowserIdentity::chrome:
                return BrowserKind::chrome;
            case BrowserIdentity::safari:
                return BrowserKind::safari;
            case BrowserIdentity::firefox:
                return BrowserKind::firefox;
            case BrowserIdentity::edge:
                return BrowserKind::edge;
            case BrowserIdentity::brave:
                return BrowserKind::brave;
        }
        return BrowserKind::chrome;
    };
    QList<BrowserKind> out;
    for (const BrowserStatus& s : statuses) {
        if (!s.installed || s.hostInstalled || !browserSupportFolder(s.kind))
            continue;
        if (frontmost && kindOf(*frontmost) != s.kind)
            continue;
        out << s.kind;
    }
    return out;
}

namespace {
// An empty list gives an empty string, which would leave the banner and the guide title without a
// browser name, so both need at least one entry.
QString browserNames(const QList<BrowserKind>& browsers) {
    QStringList names;
    for (BrowserKind b : browsers)
        names << browserApplicationName(b);
    return names.join(QStringLiteral(" / "));
}
}  // namespace

QString extensionBannerText(const AppLocalizations& l, const QList<BrowserKind>& browsers) {
    return l
        .pick(QStringLiteral("Install the Tessaro extension to autofill passwords in %1"),
              QStringLiteral("安装泰萨罗扩展以在 %1 中自动填充密码"))
        .arg(browserNames(browsers));
}

QString installGuideTitle(const AppLocalizations& l, const QList<BrowserKind>& browsers) {
    return l
        .pick(QStringLiteral("Install the Tessaro extension in %1"),
              QStringLiteral("在 %1 安装泰萨罗扩展"))
        .arg(browserNames(browsers));
}

QString installGuideMessage(const AppLocalizations& l) {
    // One string for each line, an empty one for a blank line. Lines are broken by hand and
    // continued steps indented by three spaces, so a changed wording may need new breaks; the two
    // lists can differ in length.
    const QStringList en{
        QStringLiteral("Two steps:"),
        QString(),
        QStringLiteral("1. In Tessaro open Settings → macOS setup → Browser extension and"),
        QStringLiteral("   click \"Set up\" to configure the local channel (once only — every"),
        QStringLiteral("   browser shares it)."),
        QString(),
        QStringLiteral("2. Install the Tessaro extension from your browser's extension store"),
        QStringLiteral("   (Chrome Web Store / Firefox Add-ons). On Edge, Brave and Arc,"),
        QStringLiteral("   install the Chrome build."),
        QString(),
        QStringLiteral("Once installed, the extension icon should read \"Connected\" and web login "
                       "forms can be filled in one click."),
        QString(),
        QStringLiteral("Safari needs no install: the extension ships with Tessaro — just tick it"),
        QStringLiteral("in Safari Settings → Extensions.")};
    const QStringList zh{
        QStringLiteral("两步操作:"),
        QString(),
        QStringLiteral("1. 打开泰萨罗「设置 → macOS 设置 → 浏览器扩展」,点「配置」"),
        QStringLiteral("   完成本机通道配置(一次即可,所有浏览器共用)。"),
        QString(),
        QStringLiteral("2. 从浏览器的扩展商店安装泰萨罗扩展(Chrome Web Store /"),
        QStringLiteral("   Firefox Add-ons)。Edge、Brave、Arc 装 Chrome 版即可。"),
        QString(),
        QStringLiteral("装好后点扩展图标应显示「已连接」,网页登录框即可一键填充。"),
        QString(),
        QStringLiteral("Safari 不用装:扩展已随泰萨罗一起装好,到 Safari「设置 → 扩展」"),
        QStringLiteral("里勾选启用即可。")};
    const QString note = l.pick(
        QStringLiteral("The extension is still under review in the browser stores — once it is "
                       "listed you can search for it there."),
        QStringLiteral("扩展仍在浏览器商店审核中,上架后即可直接搜索安装。"));
    return (l.isChinese() ? zh : en).join(QLatin1Char('\n')) + QStringLiteral("\n\n") + note;
}

QString websiteCardLabel(const AppLocalizations& l, int urlCount) {
    if (urlCount >= 2)
        return l.pick(QStringLiteral("Website (%1)"), QStringLiteral("网址 (%1)")).arg(urlCount);
    return l.pick(QStringLiteral("Website"), QStringLiteral("网址"));
}

// 5 characters give 8 dots, 12 give 12 and 40 give 16, so the true length shows only between the
// limits. The size counts UTF-16 units, so an emoji counts as two or more.
QString passwordDots(const QString& password) {
    return QString(std::clamp<qsizetype>(password.size(), 8, 16), QChar(0x2022));
}

QString spacedCode(const QString& code) {
    if (code.size() != 6)
        return code;
    return code.left(3) + QLatin1Char(' ') + code.mid(3);
}

// The cast avoids integer division: 10 of 30 seconds gives 0.33, not 0. A count above the period
// is held at 1, a negative one at 0.
double codeRingFraction(int secondsRemaining, int period) {
    if (period <= 0)
        return 0;
    return std::clamp(double(secondsRemaining) / period, 0.0, 1.0);
}

// The lower limit keeps a count of 0 from asking for a refresh with no delay: 0 gives 1000 ms, 12
// gives 12000 and 90 gives 60000.
int codeRefreshDelayMs(int secondsRemaining) {
    return std::clamp(secondsRemaining, 1, 60) * 1000;
}

// One arg call fills %1 and %2 in a single pass; with two chained calls, a client name containing
// "%2" would receive the request's text.
QString wakeSentence(const AppLocalizations& l, const QString& client, const QString& request) {
    return l.pick(QStringLiteral("%1 wants to %2"), QStringLiteral("%1 请求:%2"))
        .arg(client, localizedRequestAction(request, l.isChinese()));
}

// Recognises the cause by its wording, so both phrases must match what is written into detail. The
// phase is not looked at; QaUnlockCard tests it before offering the setup link.
bool relayNotSetUp(const RemoteApprovalStatus& status) {
    const QString detail = status.detail.value_or(QString());
    return detail.contains(QLatin1String("not signed in to the phone relay")) ||
           detail.contains(QLatin1String("relay_auth_key_missing"));
}

QString remoteStatusText(const AppLocalizations& l, const RemoteApprovalStatus& status,
                         bool awayFromDesk, const QWidget* ctx) {
    // The meaning of detail depends on the phase: minutes for granted, an error text for failed.
    // The other phases ignore it.
    const QString detail = status.detail.value_or(QString());
    switch (status.phase) {
        case RemoteApprovalPhase::sent:
            return awayFromDesk
                       ? l.pick(
                             QStringLiteral(
                                 "Sent to your phone — you can approve it away from your computer"),
                             QStringLiteral("已发到你的手机,不在电脑前也能确认"))
                       : l.pick(QStringLiteral(
                                    "Your phone has been notified — you can also tap Allow there"),
                                QStringLiteral("已通知你的手机,在手机上按「允许」也可以"));
        case RemoteApprovalPhase::notDelivered:
            return l.pick(QStringLiteral("The notification didn't reach your phone — open Tessaro "
                                         "on your phone to see it"),
                          QStringLiteral("手机通知没送到 —— 打开手机上的泰萨罗就能看到这条"));
        case RemoteApprovalPhase::noPeers:
            return l.pick(
                QStringLiteral("No phone can confirm this — Tessaro on your phone needs to be "
                               "connected to this vault and up to date"),
                QStringLiteral(
                    "没有可以确认的手机 —— 手机上的泰萨罗要先接入这个保险库,并升级到最新版"));
        case RemoteApprovalPhase::answered:
            return l.pick(QStringLiteral("Confirmed on your phone, handing over"),
                          QStringLiteral("手机已确认,正在交给请求方"));
        case RemoteApprovalPhase::granted:
            // A detail of "15" reads as 15 minutes; an empty one or "0" means a grant for this one
            // request.
            if (!detail.isEmpty() && detail != QLatin1String("0"))
                return l
                    .pick(QStringLiteral("Allowed on your phone for %1 min — the AI can continue"),
                          QStringLiteral("手机已放行 %1 分钟,AI 可以继续了"))
                    .arg(detail);
            return l.pick(QStringLiteral("Allowed once on your phone — the AI can continue"),
                          QStringLiteral("手机已放行这一次,AI 可以继续了"));
        case RemoteApprovalPhase::denied:
            return l.pick(QStringLiteral("Denied on your phone"),
                          QStringLiteral("手机上拒绝了这次请求"));
        case RemoteApprovalPhase::expired:
            return l.pick(QStringLiteral("Timed out waiting for your phone"),
                          QStringLiteral("等待手机确认已超时"));
        case RemoteApprovalPhase::unlockedHere:
            return l.pick(QStringLiteral("Unlocked here — the request on your phone was withdrawn"),
                          QStringLiteral("已在电脑上解锁,手机那条已撤回"));
        case RemoteApprovalPhase::failed:
            // Details with a relay code are worded by friendlyError; others get the general
            // sentence, so their raw text is not shown. That includes "not signed in to the phone
            // relay", which has no "relay_" in it.
            if (detail.contains(QLatin1String("relay_")))
                return ui::friendlyError(detail, {.context = std::nullopt, .ctx = ctx});
            return l.pick(QStringLiteral("Couldn't reach your phone — unlock here instead"),
                          QStringLiteral("没能通知手机,请在这里解锁"));
    }
    return {};
}

int grantMinutesLeft(const QDateTime& expiresAt, const QDateTime& now) {
    // Rounds up: 61 seconds give (61 + 59) / 60 = 2 and 60 give 1. An expired grant still reads 1
    // because of the lower limit, and 40 minutes read 30.
    const qint64 seconds = now.secsTo(expiresAt);
    return int(std::clamp<qint64>((seconds + 59) / 60, 1, 30));
}

}  // namespace tessaro::qa
