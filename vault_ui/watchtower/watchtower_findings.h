#pragma once

// What the watchtower pages do with one finding of the core's report: which findings are
// recommended first, the sentence shown for it in the window's language, its icon, tone and call
// to action, and where opening it leads.
//
//   topFindings(report)                       by severity, then the kind's priority; at most 8
//   watchtowerFindingText(l10n, finding)      the core writes "「title」clause" in Chinese; the
//                                             sentence is rebuilt from the title and the first
//                                             number, or the message is shown as it stands
//   openFinding(ref, finding)                 the vault screen's list of the kind, the item
//                                             selected (an expiring one in its editor)

#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>

#include "app_core/models/watchtower_models.h"
#include "app_core/state/state.h"
#include "design_system/icons/velto_icons.h"
#include "design_system/tokens/velto_color_scheme.h"
#include "design_system/tokens/velto_tones.h"
#include "vault_ui/shell/sidebar_selection.h"

class VeltoButton;

namespace tessaro::ui {

class AppLocalizations;

inline constexpr int kRecommendedFindings = 8;

// critical 3, warning 2, info 1.
int severityWeight(WatchtowerSeverity severity);
// breached 7, weak 6, reused 5, missing two-factor 4, expiring 3, plain HTTP 2, old 1, other 0.
int kindPriority(WatchtowerFindingKind kind);
// A new list: the report keeps its order.
QList<WatchtowerFinding> topFindings(const WatchtowerReport& report);

QString watchtowerFindingText(const AppLocalizations& l10n, const WatchtowerFinding& finding);

VeltoIcons findingIcon(WatchtowerFindingKind kind);
// critical: danger; warning: warning; info: primary for missing two-factor, else neutral.
StatTone findingTone(const WatchtowerFinding& finding);

struct FindingToneColors {
    QColor fill;
    QColor foreground;
};
FindingToneColors findingToneColors(const VeltoColorScheme& colors, StatTone tone);

// The button's label; an expiring item is "Update" when it has a reminder due date.
QString findingCallToAction(const AppLocalizations& l10n, WatchtowerFindingKind kind,
                            bool hasReminderDueDate);
// The vault screen's list that shows the kind.
SidebarSection findingSection(WatchtowerFindingKind kind);

// Whether the item of an expiring finding has a reminder due date (the item as listed now).
bool findingHasReminderDueDate(state::ProviderContainer& ref, const QString& itemId);

// Sets the item of an expiring finding to open in its editor at the expiry field (when it has a
// reminder due date) or at its reminder section, and selects it for the editor.
void focusExpiringItem(state::ProviderContainer& ref, const QString& itemId);

// The desktop path: the kind's list in the sidebar, the item selected (an expiring one open in
// its editor), the vault screen.
void openFinding(state::ProviderContainer& ref, const WatchtowerFinding& finding);

// One row of the recommendations card: the kind's tile, the sentence with the detail under it,
// and the call to action, the one part that reacts to a tap.
class FindingRow : public QWidget {
    Q_OBJECT
public:
    FindingRow(state::ProviderContainer& ref, WatchtowerFinding finding, bool isLast,
               QWidget* parent = nullptr);

    const WatchtowerFinding& finding() const { return _finding; }
    VeltoButton* action() const { return _action; }
    QString sentence() const { return _sentence; }
    bool isLast() const { return _isLast; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    state::ProviderContainer& _ref;
    WatchtowerFinding _finding;
    bool _isLast;
    QString _sentence;
    VeltoButton* _action = nullptr;
};

}  // namespace tessaro::ui
