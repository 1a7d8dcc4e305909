#pragma once

// What the quick access panel lists and says, as pure functions of its inputs: the ranking of
// all vaults' items by usage, the suggestions for the site or application the user came from,
// the slash commands, the key hints of the footer and the texts of the locked card.
//
//     auto rows = qa::ranked(vault.state(), filter, usage, nowMs);       // at most 50
//     auto [shown, suggested] = qa::applySuggestions(rows, query, context);

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>
#include <utility>

#include "app_core/models/foreground_app.h"
#include "app_core/models/remote_approval.h"
#include "app_core/models/setup_models.h"
#include "app_core/models/vault_filter.h"
#include "app_core/models/vault_item.h"

class QWidget;

namespace tessaro {
class UsageStatsService;
}
namespace tessaro::ui {
class AppLocalizations;
}

namespace tessaro::qa {

using ui::AppLocalizations;

inline constexpr int kMaxRows = 50;

// The items that pass `filter`, best first: decayed usage score, then the later last use (or
// update time for an item never used), then the later update (the vault service's list order).
// At most kMaxRows; only those are copied, as the panel ranks every vault's items on each build.
QList<VaultItem> ranked(const QList<VaultItem>& items, const VaultFilter& filter,
                        const UsageStatsService& usage, qint64 nowMs);

// The site of a host: its registrable domain by the Public Suffix List ("a.b.co.uk" ->
// "b.co.uk", "alice.github.io" -> itself); a host that is itself a suffix is its own site.
QString siteOf(const QString& host);
// Whether one of the item's URLs (a missing scheme counts as https) or its primary host is of
// the same site as `host`.
bool sameSite(const VaultItem& item, const QString& host);

// The browser the frontmost application stands for. The Linux host names an application by its
// program path, so the program's file name is tried too ("/usr/lib/chromium/chromium").
std::optional<BrowserIdentity> browserOf(const ForegroundApp& app);

struct SuggestionContext {
    std::optional<ForegroundApp> frontmost;
    std::optional<QString> fillOrigin;   // https origin the host wants filled
    std::optional<QString> browserHost;  // lower-case host of the frontmost browser's page
};

// The rows in display order and how many at the top are suggestions.
std::pair<QList<VaultItem>, int> applySuggestions(const QList<VaultItem>& rows,
                                                  const QString& query,
                                                  const SuggestionContext& context);
// Shown after "Suggestions – ".
QString suggestionSourceLabel(const SuggestionContext& context);

// "https://" origins only; anything else is no fill origin.
std::optional<QString> acceptedFillOrigin(const QVariant& value);
// Lower-case host of an origin or URL; empty when it has none.
QString hostOf(const QString& url);

enum class QaCmd { copyUser, copyPass, copyTotp, copyUrl, edit, favorite, remove, share };
QList<QaCmd> allCommands();
QString commandKeyword(QaCmd cmd);
QString commandLabel(const AppLocalizations& l, QaCmd cmd);
// The text after the leading "/", trimmed and lower-cased; empty outside command mode.
QString commandQuery(const QString& query);
QList<QaCmd> filteredCommands(const AppLocalizations& l, const QString& query);

QString footerHint(const AppLocalizations& l, bool commandMode, const SuggestionContext& context);
QString emptyListText(const AppLocalizations& l, const QString& query);

// The browsers the extension banner names: installed, with a native-messaging folder, and
// without our host manifest; only the frontmost one's when a browser is frontmost.
QList<BrowserKind> extensionCandidates(const QList<BrowserStatus>& statuses,
                                       std::optional<BrowserIdentity> frontmost);
QString extensionBannerText(const AppLocalizations& l, const QList<BrowserKind>& browsers);
// The install guide: its title and its message (the steps, an empty line, the review note).
QString installGuideTitle(const AppLocalizations& l, const QList<BrowserKind>& browsers);
QString installGuideMessage(const AppLocalizations& l);

// "Website", or "Website (n)" for two or more URLs.
QString websiteCardLabel(const AppLocalizations& l, int urlCount);
// One dot per character, at least 8 and at most 16.
QString passwordDots(const QString& password);
// A six-digit code as "123 456"; any other length unchanged.
QString spacedCode(const QString& code);
// The part of the period still left, 0..1 (0 for a period of 0).
double codeRingFraction(int secondsRemaining, int period);
// When the shown code is fetched again: its seconds left, between 1 and 60.
int codeRefreshDelayMs(int secondsRemaining);

// The sentence of a wake request ("{client} wants to {request}").
QString wakeSentence(const AppLocalizations& l, const QString& client, const QString& request);
// `ctx` gives friendlyError its language for a relay failure.
QString remoteStatusText(const AppLocalizations& l, const RemoteApprovalStatus& status,
                         bool awayFromDesk, const QWidget* ctx = nullptr);
// Whether a failed phone approval failed for want of the relay account's token or key (this
// computer is not set up for phone approval yet).
bool relayNotSetUp(const RemoteApprovalStatus& status);
// Whole minutes left of a phone grant, between 1 and 30.
int grantMinutesLeft(const QDateTime& expiresAt, const QDateTime& now);

}  // namespace tessaro::qa
