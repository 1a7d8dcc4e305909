/*
 * Starts a page's tour and draws it over the window. The scope waits out a delay, then tries to
 * start at each chance: the delay's end, the page being shown, an open overlay being destroyed.
 * Two flags steer this: _waiting lets tryStart through, and _started blocks a second run. The
 * overlay then walks the kept steps by itself and calls back once at its end, where the scope
 * resets the shared overlay depth and stores the tour as seen.
 */
#include "vault_ui/shell/feature_tour.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "app_core/services/prefs/preferences_service.h"
#include "app_core/services/providers.h"
#include "app_core/services/settings_providers.h"
#include "design_system/controls/velto_button.h"
#include "design_system/controls/velto_label.h"
#include "design_system/controls/velto_overlay.h"
#include "design_system/theme/velto_environment.h"
#include "design_system/tokens/velto_text.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/shell/detached.h"

namespace tessaro::ui {

namespace {
constexpr auto kStartDelay = std::chrono::milliseconds(1200);

std::shared_ptr<PreferencesService> prefsOf(state::ProviderContainer& ref) {
    try {
        return ref.read(preferencesServiceProvider);
    } catch (const std::exception&) {
        return nullptr;  // a page shown without preferences: no tour is remembered
    }
}
}  // namespace

// ---- the scope

FeatureTourScope::FeatureTourScope(state::ProviderContainer& ref, FeatureTour tour, QWidget* page,
                                   std::function<QList<TourStep>()> steps)
    : QObject(page), _ref(ref), _tour(tour), _page(page), _steps(std::move(steps)) {
    // The callback holds a bare this, which is why the destructor stops the timer first.
    _delay = _ref.read(clockProvider)->createTimer(platform::Timer::Kind::singleShot, [this] {
        _waiting = true;
        tryStart();
    });
    // A page that comes back to the front gets its chance again.
    page->installEventFilter(this);
}

FeatureTourScope::~FeatureTourScope() {
    _delay->stop();
    // A tour left by closing its page counts as seen.
    if (_started && _overlay) {
        // Deleting the overlay directly skips its end(), so the depth reset and the seen mark are
        // done here. The overlay is a child of the window and would otherwise outlive the scope
        // that its callback points to.
        VeltoOverlayDepth::instance().setValue(0);
        markSeen();
        delete _overlay;
    }
}

// Without preferences the answer is false, so the tour can still run; markSeen then stores
// nothing.
bool FeatureTourScope::seen() const {
    auto prefs = prefsOf(_ref);
    if (!prefs)
        return false;
    return _tour == FeatureTour::ai ? prefs->tourAiSeen() : prefs->tourHomeSeen();
}

void FeatureTourScope::markSeen() {
    auto prefs = prefsOf(_ref);
    if (!prefs)
        return;
    runDetached(_tour == FeatureTour::ai ? prefs->setTourAiSeen(true)
                                         : prefs->setTourHomeSeen(true));
}

void FeatureTourScope::maybeStart(bool force) {
    // Force reopens a finished tour, but while an overlay exists _started stays true and the call
    // does nothing, so a running tour is not restarted.
    if (force && !_overlay)
        _started = false;
    if (_started)
        return;
    if (!force && seen())
        return;
    // Until the delay fires again, a page show or a closing sheet cannot start the tour early.
    _waiting = false;
    _delay->start(kStartDelay);
}

bool FeatureTourScope::rendered(const QWidget* target) {
    if (!target || !target->isVisible() || target->width() <= 0 || target->height() <= 0)
        return false;
    // Within the window, not scrolled out of its view.
    return !target->visibleRegion().isEmpty();
}

// A step with a locate function ignores its target field, even when locate returns null.
QWidget* FeatureTourScope::targetOf(const TourStep& step) {
    return step.locate ? step.locate() : step.target.data();
}

void FeatureTourScope::tryStart() {
    if (!_waiting || _started || !_page || !_page->isVisible())
        return;
    QWidget* window = _page->window();
    // Wait for every open sheet and dialog: each one's going is another chance.
    const QList<VeltoOverlay*> open = VeltoOverlay::openOverlays(window);
    // _waiting stays true on this return, so the retry passes the first check. The unique
    // connection keeps repeated attempts from queueing several retries for the same overlay.
    if (!open.isEmpty()) {
        for (VeltoOverlay* o : open)
            connect(o, &QObject::destroyed, this, &FeatureTourScope::retry, Qt::UniqueConnection);
        return;
    }
    QList<TourStep> kept;
    for (const TourStep& step : _steps())
        if (rendered(targetOf(step)))
            kept << step;
    // Nothing is on screen to explain: _started stays false and _waiting true, so the next show of
    // the page tries again. This also guarantees the overlay at least one step, which showStep(0)
    // relies on.
    if (kept.isEmpty())
        return;
    _started = true;
    _waiting = false;
    _overlay = new FeatureTourOverlay(window, kept, [this] { ended(); });
}

// destroyed is emitted while the overlay is still being torn down, so the new look at the open
// overlays waits for the next pass of the event loop.
void FeatureTourScope::retry() {
    QTimer::singleShot(0, this, [this] { tryStart(); });
}

void FeatureTourScope::ended() {
    VeltoOverlayDepth::instance().setValue(0);
    markSeen();
}

bool FeatureTourScope::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _page && event->type() == QEvent::Show && _waiting)
        QTimer::singleShot(0, this, [this] { tryStart(); });
    // A page put away mid-tour inside its window (the window widened past the phone layout,
    // another page in front) leaves its tour, as closing it would: the dimming goes and the
    // tour counts as seen. The whole window hidden or minimised leaves it running.
    if (watched == _page && event->type() == QEvent::Hide && _started && _overlay)
        QTimer::singleShot(0, this, [this] {
            // isVisibleTo ignores the window's own state: with only the window minimised it is
            // still true and the tour goes on, while a page hidden inside the window gives false.
            // Checking after the event also spares a page that was shown again at once.
            if (_overlay && _page && !_page->isVisibleTo(_page->window()))
                _overlay->skip();
        });
    return QObject::eventFilter(watched, event);
}

// ---- the overlay

FeatureTourOverlay::FeatureTourOverlay(QWidget* window, QList<TourStep> steps,
                                       std::function<void()> onEnd)
    : QWidget(window), _steps(std::move(steps)), _onEnd(std::move(onEnd)) {
    setObjectName(QStringLiteral("featureTour"));
    const AppLocalizations& l10n = AppLocalizations::of(window);
    _card = new QWidget(this);
    _card->setObjectName(QStringLiteral("featureTourCard"));
    auto* col = new QVBoxLayout(_card);
    col->setContentsMargins(16, 14, 16, 10);
    col->setSpacing(0);
    _title = new VeltoLabel(QString(), &VeltoText::cardTitle);
    _title->setObjectName(QStringLiteral("featureTourTitle"));
    col->addWidget(_title);
    col->addSpacing(6);
    _body = new VeltoLabel(QString(), [](const VeltoColorScheme& c) {
        return VeltoText::rowSubtitle(c).withHeight(1.5);
    });
    _body->setObjectName(QStringLiteral("featureTourBody"));
    col->addWidget(_body);
    col->addSpacing(10);
    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    _progress = new VeltoLabel(QString(), &VeltoText::caption);
    _progress->setObjectName(QStringLiteral("featureTourProgress"));
    _progress->setWrap(false);
    row->addWidget(_progress, 0, Qt::AlignVCenter);
    row->addStretch(1);
    _skip = new VeltoButton(l10n.pick("Skip", "跳过"), [this] { skip(); },
                            {.variant = VeltoButtonVariant::ghost, .size = VeltoButtonSize::sm});
    _skip->setObjectName(QStringLiteral("featureTourSkip"));
    row->addWidget(_skip);
    row->addSpacing(4);
    _next = new VeltoButton(QString(), [this] { next(); }, {.size = VeltoButtonSize::sm});
    _next->setObjectName(QStringLiteral("featureTourNext"));
    row->addWidget(_next);
    col->addLayout(row);
    // A child widget does not follow its parent's size, so the overlay watches the window for
    // resizes.
    window->installEventFilter(this);
    setGeometry(window->rect());
    QWidget::show();
    raise();
    showStep(0);
}

QString FeatureTourOverlay::progress() const {
    return QString::number(_index + 1) + QLatin1Char('/') + QString::number(total());
}

// The hole in overlay coordinates, which equal the window's because the overlay fills it from its
// top left corner. It is computed anew on each call, so it follows a target that moved. For
// example, a 40 by 40 target at (100, 200) with margin 6 gives 52 by 52 at (94, 194). A vanished
// target gives an empty rectangle: nothing is cut out, and only the card's buttons move on.
QRectF FeatureTourOverlay::cutout() const {
    const TourStep& step = _steps.at(_index);
    QWidget* target = FeatureTourScope::targetOf(step);
    if (!target)
        return {};
    const QRect part = step.part.isNull() ? target->rect() : step.part;
    const QRect r(target->mapTo(parentWidget(), part.topLeft()), part.size());
    return QRectF(r).adjusted(-step.margin, -step.margin, step.margin, step.margin);
}

void FeatureTourOverlay::showStep(int index) {
    _index = index;
    const TourStep& step = _steps.at(index);
    const AppLocalizations& l10n = AppLocalizations::of(parentWidget());
    const bool last = index + 1 == total();
    _title->setText(step.title);
    _body->setText(step.body);
    _progress->setText(progress());
    _skip->setVisible(!last);
    _next->setLabel(last ? l10n.pick("Got it", "知道了") : l10n.pick("Next", "下一步"));
    // Set for each step, since native and ordinary targets can alternate within one tour.
    VeltoOverlayDepth::instance().setValue(step.native ? 0 : 1);
    // Comes after the texts and the Skip button are set, because the card's height depends on
    // them.
    place();
    update();
}

void FeatureTourOverlay::place() {
    setGeometry(parentWidget()->rect());
    // The card leaves 20 pixels on both sides within its limits: an overlay 360 wide gives 320,
    // one 400 wide gives 340 rather than 360.
    const int width = std::clamp(this->width() - 40, 240, 340);
    _card->setFixedWidth(width);
    // heightForWidth is negative when nothing in the layout wraps; the size hint serves then.
    const int height = _card->layout()->heightForWidth(width) > 0
                           ? _card->layout()->heightForWidth(width)
                           : _card->sizeHint().height();
    _card->setFixedHeight(height);
    // Below the cut-out when it fits, else above it.
    const QRectF hole = cutout();
    // Centred under the hole but kept 20 pixels from the edges. The inner max keeps the upper
    // bound from falling below the lower one in a narrow window, which std::clamp does not allow.
    const int x = std::clamp(int(hole.center().x() - width / 2.0), 20,
                             std::max(20, this->width() - 20 - width));
    // With an overlay 800 high, a card of 150 and a hole from 650 to 700, below would end at 862,
    // past 788, so the card goes to 488. If neither side has room it stays at 12 and may cover the
    // hole.
    int y = int(hole.bottom()) + 12;
    if (y + height > this->height() - 12)
        y = int(hole.top()) - 12 - height;
    _card->move(x, std::max(12, y));
}

void FeatureTourOverlay::next() {
    if (_ended)
        return;
    if (_index + 1 >= total()) {
        end();
        return;
    }
    showStep(_index + 1);
}

void FeatureTourOverlay::skip() {
    end();
}

// The single way out for Next on the last step, Skip and the scope. _ended makes the callback run
// once, and deleteLater is used because the call usually comes from a handler of the overlay or of
// its own button.
void FeatureTourOverlay::end() {
    if (_ended)
        return;
    _ended = true;
    hide();
    if (_onEnd)
        _onEnd();
    deleteLater();
}

void FeatureTourOverlay::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath dim;
    dim.addRect(QRectF(rect()));
    const TourStep& step = _steps.at(_index);
    QPainterPath hole;
    const QRectF cut = cutout();
    // The radius is at most half the shorter side, so a radius of 28 on a cut-out 40 high becomes
    // 20.
    const qreal radius = std::min(step.radius, std::min(cut.width(), cut.height()) / 2);
    hole.addRoundedRect(cut, radius, radius);
    p.fillPath(dim.subtracted(hole), QColor(0, 0, 0, int(255 * 0.55)));
    // The card: surface, corner radius 14, a soft shadow.
    const QRectF card = QRectF(_card->geometry());
    // Four faint layers, each a pixel larger and all shifted down by 2, add up to a soft edge
    // reaching 6 pixels below the card and 2 above.
    for (int i = 1; i <= 4; ++i) {
        QColor shadow(0, 0, 0, 14);
        p.setPen(Qt::NoPen);
        p.setBrush(shadow);
        p.drawRoundedRect(card.adjusted(-i, -i + 2, i, i + 2), 14 + i, 14 + i);
    }
    // The overlay paints the card's background itself; the card widget on top only carries the
    // labels and buttons.
    p.setBrush(velto(this).surface);
    p.drawRoundedRect(card, 14, 14);
}

void FeatureTourOverlay::mousePressEvent(QMouseEvent* event) {
    event->accept();  // the dimmed screen takes no taps
}

void FeatureTourOverlay::mouseReleaseEvent(QMouseEvent* event) {
    // A tap on the highlighted control moves on, as Next does.
    if (cutout().contains(event->position()))
        next();
    event->accept();
}

bool FeatureTourOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize && !_ended)
        place();
    return QWidget::eventFilter(watched, event);
}

}  // namespace tessaro::ui
