#pragma once

// The password-health page of the main window ("/watchtower"): the last scan and Rescan, the
// switch of the online breach check with its one-time explainer, and the latest report of the
// watchtower controller (the reminders that are due, the score ring and its sentences, the five
// counters, the eight most urgent findings, the privacy note), a skeleton before the first
// report and the failure with Retry. The page scans only when asked; a scan the user asked for
// ends in one toast with the result.
//
//   auto* page = new WatchtowerPage(container, parent);
//   switchBreachCheck(context, ref, on, requestToast)   the switch, shared with the phone page

#include <QDateTime>
#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include "app_core/models/watchtower_models.h"
#include "app_core/state/state.h"

class QStackedWidget;
class QScrollArea;
class QVBoxLayout;
class VeltoButton;
class VeltoIcon;
class VeltoLabel;
class VeltoToggle;

namespace tessaro::ui {

// The public documentation of the breach range service (its Pwned Passwords section).
inline constexpr const char* kBreachCheckDocsUrl =
    "https://haveibeenpwned.com/API/v3#PwnedPasswords";

// Set when the user asks for a scan (Rescan, or switching the breach check on) and cleared when
// the result toast is shown; it outlives the page.
extern const state::StateProvider<bool> userRequestedScanProvider;

// The breach-check switch: switching it on the first time asks through the explainer (any
// answer but confirm leaves it off); `requestToast` marks the scan that follows as asked for.
QCoro::Task<void> switchBreachCheck(QPointer<QWidget> context, state::ProviderContainer& ref,
                                    bool on, bool requestToast);

// Whether the report is the one held while no scan result exists.
bool isEmptyReport(const WatchtowerReport& report);
// The items of the page's figures: every item not in the trash, archived ones included.
int watchtowerItemCount(state::ProviderContainer& ref);

class StatGrid;
class ScoreRing;

class WatchtowerPage : public QWidget {
    Q_OBJECT
public:
    explicit WatchtowerPage(state::ProviderContainer& ref, QWidget* parent = nullptr);

    enum class Body { skeleton, error, report };
    Body body() const { return _body; }

    // The actions (tests drive them as a click would).
    void rescan();
    void retry();
    QCoro::Task<void> toggleBreachCheck(bool on);
    QCoro::Task<void> learnMore();

    QString subtitle() const;
    VeltoButton* rescanButton() const { return _rescan; }
    VeltoToggle* breachToggle() const { return _toggle; }
    QWidget* reportBody() const { return _report; }
    QString errorText() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    void refreshHeader();
    void refreshToggle();
    void refreshBody(bool force = false);
    void considerToast(const WatchtowerReport& report);
    QWidget* buildReport(const WatchtowerReport& report, int items, bool breachOn);
    QWidget* buildSkeleton();
    QWidget* buildError(const QString& message);

    state::ProviderContainer& _ref;
    VeltoLabel* _title = nullptr;
    VeltoLabel* _subtitle = nullptr;
    VeltoButton* _rescan = nullptr;
    VeltoIcon* _toggleIcon = nullptr;
    VeltoLabel* _toggleTitle = nullptr;
    VeltoLabel* _toggleLine = nullptr;
    VeltoToggle* _toggle = nullptr;
    QStackedWidget* _stack = nullptr;
    QWidget* _skeleton = nullptr;
    QWidget* _error = nullptr;
    QScrollArea* _scroll = nullptr;
    QWidget* _report = nullptr;
    Body _body = Body::skeleton;
    // What the report body was built from: built again only when one of them changes.
    std::optional<WatchtowerReport> _shownReport;
    int _shownItems = -1;
    bool _shownBreachOn = false;
    QString _shownError;
    int _items = 0;
};

}  // namespace tessaro::ui
