#pragma once

// The feature tour of a phone page: once, 1.2 seconds after the page is first shown, the window
// is dimmed and one control after another is cut out of the dimming, each explained in a small
// card with "Skip" and "Next" ("Got it" on the last). It waits while a sheet or dialog is open
// or the page is covered, and leaves out the steps whose controls are not on screen. Skip, Got
// it, or closing the page (or putting it away inside its window) mid-tour marks the tour seen
// in the preferences; a seen tour starts again only when asked with force (the "tour" quick
// action after "Replay feature tour").
//
//   FeatureTourScope scope(ref, FeatureTour::home, page, steps);
//   scope.maybeStart();            // after the page's first frame
//   scope.maybeStart(true);        // the quick action "tour"

#include <QList>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

#include "app_core/platform/clock.h"
#include "app_core/state/state.h"

class VeltoButton;
class VeltoLabel;

namespace tessaro::ui {

enum class FeatureTour { home, ai };

struct TourStep {
    QPointer<QWidget> target;
    // Finds the target anew each time, for a page that rebuilds its controls; none: `target`.
    std::function<QWidget*()> locate;
    QRect part;  // of the target, in its coordinates; none: the whole target
    QString title;
    QString body;
    qreal radius = 0;  // of the cut-out
    int margin = 0;    // added around the target on every side
    // The target is drawn by a native view that must stay visible: the overlay depth is 0
    // while it is shown (1 otherwise).
    bool native = false;
};

class FeatureTourOverlay;

class FeatureTourScope : public QObject {
    Q_OBJECT
public:
    // `steps` gives the page's steps in its language, asked when the tour starts.
    FeatureTourScope(state::ProviderContainer& ref, FeatureTour tour, QWidget* page,
                     std::function<QList<TourStep>()> steps);
    ~FeatureTourScope() override;

    void maybeStart(bool force = false);
    bool started() const { return _started; }
    FeatureTourOverlay* overlay() const { return _overlay; }
    bool seen() const;
    // Whether a step's target is on screen now.
    static bool rendered(const QWidget* target);
    static QWidget* targetOf(const TourStep& step);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void tryStart();
    void retry();
    void ended();
    void markSeen();

    state::ProviderContainer& _ref;
    FeatureTour _tour;
    QPointer<QWidget> _page;
    std::function<QList<TourStep>()> _steps;
    std::unique_ptr<platform::Timer> _delay;
    bool _waiting = false;  // the delay passed: every chance to start is taken
    bool _started = false;
    QPointer<FeatureTourOverlay> _overlay;
};

// The dimming with the cut-out and the explanation card.
class FeatureTourOverlay : public QWidget {
    Q_OBJECT
public:
    FeatureTourOverlay(QWidget* window, QList<TourStep> steps, std::function<void()> onEnd);

    int index() const { return _index; }
    int total() const { return int(_steps.size()); }
    QRectF cutout() const;
    QWidget* card() const { return _card; }
    QString progress() const;
    void next();
    void skip();

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showStep(int index);
    void place();
    void end();

    QList<TourStep> _steps;
    std::function<void()> _onEnd;
    int _index = 0;
    bool _ended = false;
    QWidget* _card;
    VeltoLabel* _title;
    VeltoLabel* _body;
    VeltoLabel* _progress;
    VeltoButton* _skip;
    VeltoButton* _next;
};

}  // namespace tessaro::ui
