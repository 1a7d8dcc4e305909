#pragma once

// The watchtower pages' texts and the choices they make from the report, as pure functions of
// their inputs (the window's language, the report, the item count, the time).

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

#include "app_core/models/watchtower_models.h"
#include "design_system/icons/velto_icons.h"
#include "design_system/tokens/velto_color_scheme.h"
#include "design_system/tokens/velto_tones.h"

namespace tessaro::ui {

class AppLocalizations;

// "Last scan: 5 min ago" and the like; "Not scanned yet" for the empty report (scanned at the
// epoch). A scan time in the future counts as just now.
QString formatLastScan(const AppLocalizations& l10n, const QDateTime& scannedAt,
                       const QDateTime& now);

// "1 item" / "n items" (English plural rule); Chinese callers build their own sentence.
QString itemPhrase(int count);
// The recommendations card's count: "1 item", "n items", "n 项".
QString issueCountText(const AppLocalizations& l10n, int issues);

// The score card's sentences on the desktop page.
QString scoreSummary(const AppLocalizations& l10n, int score, int issues);
QString scoreDetail(const AppLocalizations& l10n, int items, int issues);
// The same on the phone page.
QString mobileScoreSummary(const AppLocalizations& l10n, int score, int issues);
QString mobileScoreDetail(const AppLocalizations& l10n, int issues);

// The ring: danger below 60, warning from 60 to 79, then accent (the phone: success).
QColor scoreRingColor(const VeltoColorScheme& colors, int score, bool mobile = false);

// The result toast after a scan the user asked for.
QString scanResultToast(const AppLocalizations& l10n, int items, int breached);

// The findings of the report whose item has already expired.
int expiredFindingCount(const WatchtowerReport& report);

// Columns of the desktop stat grid for the width it has: 5 from 900, 3 from 600, else 2.
int statGridColumns(int width);

struct StatSpec {
    QString label;
    WatchtowerFindingKind kind = WatchtowerFindingKind::unknown;
    std::optional<QString> caption;
    VeltoIcons icon = VeltoIcons::shield;
    StatTone tone = StatTone::neutral;
    bool captionDanger = false;  // the caption in the danger colour
};
// The five counters of the desktop page (captions included) and of the phone page (only the
// expiring card has a caption, and only when something has expired).
QList<StatSpec> desktopStats(const AppLocalizations& l10n, const WatchtowerReport& report);
QList<StatSpec> mobileStats(const AppLocalizations& l10n, const WatchtowerReport& report);

// The phone page's recommendation cards, in order, each only under its condition.
struct RecommendationSpec {
    VeltoIcons icon = VeltoIcons::shield;
    HintTone tone = HintTone::neutral;
    QString title;
    QString text;
};
QList<RecommendationSpec> mobileRecommendations(const AppLocalizations& l10n,
                                                const WatchtowerReport& report);

// Texts both pages share.
namespace watchtower_texts {
QString breachCheckTitle(const AppLocalizations& l10n);
QString breachCheckLine(const AppLocalizations& l10n, bool on);
QString breachIncomplete(const AppLocalizations& l10n);
QString explainerMessage(const AppLocalizations& l10n);
QString checkingOnline(const AppLocalizations& l10n);
QString notScannedYet(const AppLocalizations& l10n);
}  // namespace watchtower_texts

}  // namespace tessaro::ui
