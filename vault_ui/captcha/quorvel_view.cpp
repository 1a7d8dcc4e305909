/*
 * Draws and runs the slider captcha: it fetches a puzzle, follows the drag of the handle, sends
 * distance and trail for checking and shows the answer. `_status` is the shared state: input
 * handlers and timers test it before acting, and changed() carries it over to layout, spinner and
 * veil. The path runs from load() to idle, through dragStart(), dragUpdate() and dragEnd() to
 * submit(), then to result() or loadFail(), which may lead back to load(). ViewportGate delays the
 * first load while the view is far away in a scroll area. After waiting, the coroutines check
 * `_alive` and `_generation` before touching the view.
 */
#include "vault_ui/captcha/quorvel_view.h"

#include <QAbstractScrollArea>
#include <QDateTime>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <QVariantAnimation>
#include <QtMath>
#include <cmath>

#include "design_system/icons/velto_icons.h"
#include "design_system/theme/velto_environment.h"
#include "vault_ui/shell/detached.h"

namespace tessaro::ui {

namespace {

using namespace std::chrono_literals;

// A transparent child that only carries an accessible name and a pointer shape: the view paints
// everything itself, but assistive tools and real input find its controls.
class Part final : public QWidget {
public:
    Part(QWidget* parent, QString name, std::function<void()> onClick)
        : QWidget(parent), _onClick(std::move(onClick)) {
        setAccessibleName(name);
        // Without a handler the part lets the mouse through, so a press on the bar or the handle
        // reaches the view, which runs the drag itself. The member is tested because the parameter
        // has been moved from.
        setAttribute(Qt::WA_TransparentForMouseEvents, !_onClick);
        if (_onClick)
            setCursor(Qt::PointingHandCursor);
    }
    void setLabel(const QString& name) { setAccessibleName(name); }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        // A release outside the part does nothing, so a press can be called off by moving away.
        if (_onClick && rect().contains(event->position().toPoint()))
            _onClick();
    }

private:
    std::function<void()> _onClick;
};

QColor withAlpha(QColor c, qreal alpha) {
    c.setAlphaF(float(alpha));
    return c;
}

// Qt counts arc angles in sixteenths of a degree, counter-clockwise. The negative start therefore
// turns the three-quarter arc clockwise: a `turn` of 0.25 starts it at -90 degrees. The radius
// leaves room for the pen, whose width is about 2.4 at size 22 and held at 2 for size 16.
void drawSpinner(QPainter& p, QPointF centre, qreal size, const QColor& color, qreal turn) {
    p.save();
    QPen pen(color, std::max<qreal>(2.0, size / 9));
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const qreal r = size / 2 - pen.widthF();
    const QRectF box(centre.x() - r, centre.y() - r, 2 * r, 2 * r);
    p.drawArc(box, int(-turn * 360 * 16), 270 * 16);
    p.restore();
}

}  // namespace

// ---- first load -------------------------------------------------------------------------------

ViewportGate::ViewportGate(QWidget* view, std::function<void()> onVisible)
    : QObject(view), _view(view), _onVisible(std::move(onVisible)) {}

// The gate is the context object of the queued call, so Qt drops the call if the gate is destroyed
// first.
void ViewportGate::start() {
    // After the first frame: the event loop turns once the view is shown.
    QTimer::singleShot(0, this, [this] { check(); });
}

void ViewportGate::check() {
    if (_done || !_view)
        return;
    if (_view->isVisible() && _view->height() > 0) {
        const qreal top = _view->mapToGlobal(QPoint(0, 0)).y();
        const qreal bottom = top + _view->height();
        const QScreen* screen =
            _view->screen() ? _view->screen() : QGuiApplication::primaryScreen();
        const qreal h = screen ? screen->geometry().height() : 0;
        // Within 200 pixels of the screen counts as visible, so the puzzle can load shortly before
        // it scrolls in. With a screen height of 1080, a top edge at 1280 passes and one at 1281
        // does not.
        if (bottom >= -200 && top <= h + 200) {
            // `_done` has to be set before the callback runs, so that a check still queued returns
            // early and the callback is not run twice.
            finish();
            _onVisible();
            return;
        }
    }
    attach();
}

// Watches the nearest scroll area above the view. With none there is no scrolling to wait for, so
// the callback runs at once, even if the view is hidden or off the screen. Repeated checks keep
// the one connection.
void ViewportGate::attach() {
    if (_listening)
        return;
    for (QWidget* w = _view ? _view->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (auto* area = qobject_cast<QAbstractScrollArea*>(w)) {
            _scroll = area;
            break;
        }
    }
    if (!_scroll) {
        finish();
        _onVisible();
        return;
    }
    _listening = connect(_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this,
                         [this] { onScroll(); });
}

// One wheel turn can change the value many times. `_pending` folds these changes into a single
// check on the next turn of the event loop, when the scrolled widgets have their new positions.
void ViewportGate::onScroll() {
    if (_pending)
        return;
    _pending = true;
    QTimer::singleShot(0, this, [this] {
        _pending = false;
        check();
    });
}

// Can be called more than once: by the gate itself, by load() and by the view's destructor.
void ViewportGate::finish() {
    _done = true;
    if (_listening)
        disconnect(_listening);
    _listening = {};
    _scroll.clear();
}

// ---- the view ---------------------------------------------------------------------------------

Quorvel::Quorvel(QuorvelOptions options, QWidget* parent)
    : QWidget(parent),
      _options(std::move(options)),
      _clock(_options.clock ? _options.clock : platform::systemClock()),
      _t(QuorvelStrings::resolve(_options.lang, QLocale::system().name())),
      _width(_options.width) {
    setObjectName(QStringLiteral("quorvel"));
    setAccessibleName(_t["title"]);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    _dragStartMs = elapsedMs();
    _bar = new Part(this, _t["slide"], {});
    _bar->setObjectName(QStringLiteral("quorvelBar"));
    _handle = new Part(this, _t["slide"], {});
    _handle->setObjectName(QStringLiteral("quorvelHandle"));
    _refreshButton = new Part(this, _t["refresh"], [this] { refresh(); });
    _refreshButton->setObjectName(QStringLiteral("quorvelRefresh"));
    _refreshButton->setToolTip(_t["refresh"]);
    // Clearing `_gate` first tells load() that the gate has already opened. A gate still waiting,
    // as when the user refreshes early, is closed by load() itself, so the first load does not
    // happen twice.
    _gate = new ViewportGate(this, [this] {
        _gate = nullptr;
        runDetached(load());
    });
    _gate->start();
    updateSpinner();
}

// `_alive` is shared with the suspended coroutines and goes false first, so any of them resumed
// from here on sees that the view is gone. The timers are dropped because their callbacks capture
// `this`.
Quorvel::~Quorvel() {
    *_alive = false;
    if (_gate)
        _gate->finish();
    _expiryTimer.reset();
    _busyTimer.reset();
    _resultTimer.reset();
    _veilDelay.reset();
    if (_client)
        _client->close();
}

qint64 Quorvel::elapsedMs() const {
    return _clock->nowMs();
}

// Pixels for each unit of the puzzle's own coordinates: a puzzle 320 units wide shown at 280
// pixels gives 0.875. Before a challenge arrives, or if its width is not positive, 320 is assumed,
// which also avoids a division by zero.
qreal Quorvel::scale() const {
    return _challenge && _challenge->width > 0 ? _width / _challenge->width : _width / 320;
}

qreal Quorvel::sliderWidth() const {
    return _challenge ? _challenge->sliderWidth * scale() : 40 * _width / 320;
}

// The bar is at least 40 high, even when a narrow view shrinks the slider to 35.
qreal Quorvel::controlHeight() const {
    return std::round(std::max<qreal>(sliderWidth(), 40));
}

qreal Quorvel::track() const {
    return _width - sliderWidth();
}

qreal Quorvel::panelHeight() const {
    return _challenge ? _challenge->height * scale() : 160 * scale();
}

// In these two statuses the bar moves to the top and the view shrinks to the bar's height, so a
// change into or out of them needs a new layout, which changed() asks for.
bool Quorvel::panelShown() const {
    return _status != QuorvelStatus::loadfail && _status != QuorvelStatus::maxerror;
}

qreal Quorvel::left() const {
    return std::max<qreal>(0, (width() - _width) / 2);
}

QRectF Quorvel::panelRect() const {
    return {left(), 0, _width, panelHeight()};
}

QRectF Quorvel::barRect() const {
    const qreal top = panelShown() ? panelHeight() + 12 : 0;
    return {left(), top, _width, controlHeight()};
}

QRectF Quorvel::handleRect() const {
    const QRectF bar = barRect();
    return {bar.left() + _dx, bar.top() + 1, sliderWidth(), controlHeight() - 2};
}

QRectF Quorvel::refreshRect() const {
    const QRectF panel = panelRect();
    return {panel.right() - 4 - 28, panel.top() + 4, 28, 28};
}

// The `error` status is missing because result() reloads from it by timer. During a cooldown a tap
// is refused too, since the countdown loads by itself when it ends.
bool Quorvel::canRetry() const {
    return _status == QuorvelStatus::expired || _status == QuorvelStatus::maxerror ||
           (_status == QuorvelStatus::loadfail && _cooldownMs <= 0);
}

// Repeats the geometry formulas for a given width, because scale() and the others use the current
// `_width`. Without a challenge, 320 gives 160 + 12 + 40 = 212, or 40 while the panel is hidden. A
// change to panelHeight(), barRect() or controlHeight() has to be made here as well.
int Quorvel::heightForWidth(int available) const {
    // The sizes the view would have at that width.
    const qreal w =
        available <= 0
            ? _options.width
            : std::min(std::clamp<qreal>(available, _options.minWidth, _options.maxWidth),
                       qreal(available));
    const qreal c = _challenge && _challenge->width > 0 ? w / _challenge->width : w / 320;
    const qreal slider = _challenge ? _challenge->sliderWidth * c : 40 * w / 320;
    const qreal bar = std::round(std::max<qreal>(slider, 40));
    const qreal panel = (_challenge ? _challenge->height : 160) * c;
    return int(std::ceil(panelShown() ? panel + 12 + bar : bar));
}

QSize Quorvel::sizeHint() const {
    return {int(std::ceil(_width)), heightForWidth(int(_width))};
}

QSize Quorvel::minimumSizeHint() const {
    return {int(_options.minWidth), heightForWidth(int(_options.minWidth))};
}

// The space available wins over the minimum: with a minimum of 280 and 250 available, the clamp
// gives 280 and the outer min brings it back to 250.
void Quorvel::layoutWidth(qreal available) {
    qreal w = available <= 0 ? _options.width
                             : std::min(std::clamp(available, _options.minWidth, _options.maxWidth),
                                        available);
    // Keeps the handle at the same place in puzzle units: an offset of 100 at width 320 becomes
    // 87.5 at 280.
    if (!qFuzzyCompare(w, _width) && _dx != 0 && _width > 0)
        _dx = _dx * w / _width;
    _width = w;
    _availableWidth = std::max<qreal>(0, available);
}

void Quorvel::resizeEvent(QResizeEvent*) {
    const qreal before = _width;
    layoutWidth(width());
    placeChildren();
    // The height depends on the width, so a new layout is requested only when the content width
    // has changed, not for resizes in height alone.
    if (!qFuzzyCompare(before, _width))
        updateGeometry();
}

void Quorvel::showEvent(QShowEvent*) {
    placeChildren();
}

// Keeps the invisible parts over what paintEvent() draws, so it has to run after each change of
// offset, width or status. Its enabled flag for the refresh button also decides how strongly that
// button is painted.
void Quorvel::placeChildren() {
    _bar->setGeometry(barRect().toAlignedRect());
    _handle->setGeometry(handleRect().toAlignedRect());
    _handle->setVisible(!_showTip);
    const bool refreshable = panelShown();
    _refreshButton->setGeometry(refreshRect().toAlignedRect());
    _refreshButton->setVisible(refreshable);
    _refreshButton->setEnabled(_status != QuorvelStatus::moving &&
                               _status != QuorvelStatus::verifying);
    _refreshButton->raise();
    _bar->setEnabled(canRetry());
}

// Called after a change of status. dragUpdate() skips it, because moving the handle changes
// neither the view's size nor its animations.
void Quorvel::changed() {
    updateGeometry();
    placeChildren();
    updateSpinner();
    // A second call during the same check must not restart the delay, hence the tests for a timer
    // already made and a veil already showing.
    if (_status == QuorvelStatus::verifying && !_veilDelay && _veil == 0) {
        // The veil appears only when the check takes longer than 150 ms, then fades in.
        _veilDelay = _clock->singleShot(150ms, [this] {
            if (_status != QuorvelStatus::verifying)
                return;
            if (!_veilAnimation) {
                _veilAnimation = new QVariantAnimation(this);
                connect(_veilAnimation, &QVariantAnimation::valueChanged, this,
                        [this](const QVariant& v) {
                            _veil = v.toReal();
                            update();
                        });
            }
            _veilAnimation->stop();
            _veilAnimation->setDuration(VeltoMotion::enabled() ? 150 : 0);
            _veilAnimation->setStartValue(0.0);
            _veilAnimation->setEndValue(1.0);
            _veilAnimation->start();
            // With motion off the veil is at full strength straight away.
            _veil = VeltoMotion::enabled() ? _veil : 1.0;
        });
    } else if (_status != QuorvelStatus::verifying) {
        _veilDelay.reset();
        if (_veilAnimation)
            _veilAnimation->stop();
        _veil = 0;
    }
    update();
}

void Quorvel::updateSpinner() {
    const bool spinning = _status == QuorvelStatus::loading || _status == QuorvelStatus::verifying;
    if (!spinning || !VeltoMotion::enabled()) {
        if (_spinAnimation)
            _spinAnimation->stop();
        return;
    }
    if (!_spinAnimation) {
        _spinAnimation = new QVariantAnimation(this);
        _spinAnimation->setStartValue(0.0);
        _spinAnimation->setEndValue(1.0);
        _spinAnimation->setDuration(900);
        _spinAnimation->setLoopCount(-1);
        connect(_spinAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            _spin = v.toReal();
            update();
        });
    }
    // Starting only when stopped keeps the turn smooth when changed() is called again in the same
    // status.
    if (_spinAnimation->state() != QAbstractAnimation::Running)
        _spinAnimation->start();
}

// Starts over with a new puzzle, whatever the current status. `_attempts` is left alone, so
// failures add up over the automatic reloads.
QCoro::Task<void> Quorvel::load() {
    if (_gate) {
        _gate->finish();
        _gate = nullptr;
    }
    _expiryTimer.reset();
    _busyTimer.reset();
    _status = QuorvelStatus::loading;
    _showTip = false;
    _barText.clear();
    _dx = 0;
    // Each load takes a new number, and a reply with an older one is discarded. If load 1 is still
    // waiting when a refresh starts load 2, the reply to load 1 finds `_generation` at 2 and
    // changes nothing.
    const int generation = ++_generation;
    changed();
    if (!_client)
        _client = std::make_unique<QuorvelClient>(_options.config);
    // A copy in the coroutine's frame, since `this` may be gone after the wait. It has to be
    // tested before any member is read.
    std::shared_ptr<bool> alive = _alive;
    std::optional<double> dpr;
    if (QWidget* w = window())
        dpr = w->devicePixelRatioF();
    std::optional<QuorvelChallenge> challenge;
    std::optional<QuorvelException> refusal;
    bool failed = false;
    try {
        auto fetch = _client->fetchChallenge(dpr);
        challenge = co_await fetch;
    } catch (const QuorvelException& e) {
        refusal = e;
        failed = true;
    } catch (...) {
        // A malformed challenge counts as a network failure.
        failed = true;
    }
    if (!*alive || generation != _generation)
        co_return;
    if (failed) {
        loadFail(refusal ? &*refusal : nullptr);
        co_return;
    }
    _challenge = std::move(challenge);
    // Bytes that cannot be decoded give a null image, which paintEvent() skips.
    _background = QImage::fromData(_challenge->background);
    _piece = QImage::fromData(_challenge->piece);
    _status = QuorvelStatus::idle;
    _barText = _t["slide"];
    // Only an idle puzzle turns to expired; a drag under way is not interrupted. submit() and
    // load() drop the timer.
    _expiryTimer = _clock->singleShot(std::chrono::seconds(_challenge->expiresIn), [this] {
        if (_status == QuorvelStatus::idle)
            result(QStringLiteral("expired"));
    });
    changed();
}

// Rounds up, so 2500 ms reads as 3 seconds, and never shows less than 1.
QString Quorvel::busyText() const {
    const int seconds = std::max(1, int(std::ceil(_cooldownMs / 1000.0)));
    QString text = _t["busy"];
    const qsizetype at = text.indexOf(QLatin1String("{n}"));
    if (at >= 0)
        text.replace(at, 3, QString::number(seconds));
    return text;
}

// A null `error` counts as a network failure. Cooldown and rate limit start a countdown that ends
// in a new load; other kinds show a message and wait for a tap.
void Quorvel::loadFail(const QuorvelException* error) {
    const QString kind = error ? error->kind() : QStringLiteral("network");
    _busyTimer.reset();
    _status = QuorvelStatus::loadfail;
    _showTip = true;
    _dx = 0;
    if (kind == QLatin1String("cooldown") || kind == QLatin1String("rate_limited")) {
        // The wait comes in seconds, and a missing one or one below 1 becomes 5 seconds. A wait of
        // 3 gives 3000 ms and six ticks of 500; the text shows 3, 3, 2, 2, 1, 1, and the sixth
        // tick loads.
        _cooldownMs = error && error->retryAfter() >= 1 ? error->retryAfter() * 1000 : 5000;
        _barText = busyText();
        _busyTimer = _clock->periodic(500ms, [this] {
            if (_status != QuorvelStatus::loadfail) {
                _busyTimer.reset();
                return;
            }
            _cooldownMs -= 500;
            if (_cooldownMs > 0) {
                _barText = busyText();
                changed();
                return;
            }
            _cooldownMs = 0;
            // Destroyed from inside its own callback, which the timer allows.
            _busyTimer.reset();
            runDetached(load());
        });
    } else {
        _cooldownMs = 0;
        _barText = kind == QLatin1String("network")  ? _t["loadnet"]
                   : kind == QLatin1String("server") ? _t["loadsrv"]
                                                     : _t["loadfail"];
    }
    changed();
}

// Needs an idle puzzle, so a press during loading, checking or an error message starts nothing.
// The trail begins with a zero entry, and later samples are relative to it.
void Quorvel::dragStart(QPointF globalPosition) {
    if (_status != QuorvelStatus::idle || !_challenge)
        return;
    _dragStart = globalPosition;
    _dragStartMs = elapsedMs();
    _trail = {{0, 0, 0}};
    _lastSampleMs = 0;
    _status = QuorvelStatus::moving;
    _dx = 0;
    changed();
}

// Records at most one point every 8 ms, in puzzle units so that the trail does not depend on the
// view's size: at a scale of 0.875, 70 pixels become 80.
void Quorvel::sample(QPointF globalPosition) {
    const qint64 t = elapsedMs() - _dragStartMs;
    if (t - _lastSampleMs < 8)
        return;
    _lastSampleMs = t;
    const QPointF d = globalPosition - _dragStart;
    const qreal c = scale();
    _trail.append({t, quorvelRound(d.x() / c, 1), quorvelRound(d.y() / c, 1)});
    // Thins a long trail by keeping every second entry. At 501 entries the indexes 0 to 500 leave
    // 251, and both the first and the latest stay.
    if (_trail.size() > 500) {
        QList<QuorvelSample> kept;
        kept.reserve(_trail.size() / 2 + 1);
        for (qsizetype i = 0; i < _trail.size(); i += 2)
            kept.append(_trail[i]);
        _trail = std::move(kept);
    }
}

void Quorvel::dragUpdate(QPointF globalPosition) {
    if (_status != QuorvelStatus::moving)
        return;
    sample(globalPosition);
    // The sample above takes the pointer's true position; only the handle is held on the track.
    // With a width of 320 and a slider of 40 it stops at 280.
    _dx = std::clamp<qreal>(globalPosition.x() - _dragStart.x(), 0, track());
    placeChildren();
    update();
}

void Quorvel::dragCancel() {
    if (_status != QuorvelStatus::moving)
        return;
    _status = QuorvelStatus::idle;
    _dx = 0;
    changed();
}

// Ends the trail where the handle stands, with no vertical offset, rather than where the pointer
// is. A handle moved by less than 3 pixels slides back without a check, so a mere click costs no
// attempt.
void Quorvel::dragEnd() {
    if (_status != QuorvelStatus::moving)
        return;
    _lastSampleMs = -100;  // the last sample is always taken
    sample(_dragStart + QPointF(_dx, 0));
    const qint64 duration = elapsedMs() - _dragStartMs;
    if (_dx >= 3) {
        runDetached(submit(duration));
        return;
    }
    _status = QuorvelStatus::idle;
    _dx = 0;
    changed();
}

QuorvelEnv Quorvel::environment() const {
    QuorvelEnv env;
    const QWidget* w = window();
    env.window = w ? QSizeF(w->size()) : QSizeF(size());
    env.devicePixelRatio = w ? w->devicePixelRatioF() : 1.0;
    env.lang = _options.lang;
    env.timeZone = QDateTime::currentDateTime().timeZoneAbbreviation();
    const std::optional<QSizeF> panel =
        panelShown() ? std::optional<QSizeF>(panelRect().size()) : std::nullopt;
    std::optional<QSizeF> piece;
    // The panel sizes are left empty while the panel is hidden, and the piece's also while there
    // is no challenge.
    if (panelShown() && _challenge)
        piece = QSizeF(_challenge->stripWidth * scale(), _challenge->height * scale());
    env.geo = quorvelGeo(panel, piece, _width, _availableWidth);
    return env;
}

// Relies on dragEnd() for a challenge being present, as the token is read without a test.
QCoro::Task<void> Quorvel::submit(qint64 durationMs) {
    _expiryTimer.reset();
    _status = QuorvelStatus::verifying;
    changed();
    std::shared_ptr<bool> alive = _alive;
    const int generation = _generation;
    const QString token = _challenge->token;
    // Back to puzzle units: 140 pixels at a scale of 0.875 are a distance of 160. Distance, trail
    // and environment are copied before the wait, because a later load or resize can change the
    // members.
    const double distance = _dx / scale();
    const QList<QuorvelSample> trail = _trail;
    const QuorvelEnv env = environment();
    std::optional<QuorvelCheckResult> reply;
    try {
        auto checking = _client->check(token, distance, trail, durationMs, env);
        // Any exception leaves `reply` empty, which is shown below as a network error and does not
        // count as an attempt.
        reply = co_await checking;
    } catch (...) {
    }
    if (!*alive || generation != _generation || _status != QuorvelStatus::verifying)
        co_return;
    if (!reply) {
        result(QStringLiteral("network"));
        co_return;
    }
    // A success without a validate text is not accepted and falls through to the cases below. The
    // view shows success before the callback runs.
    if (reply->success && reply->validate) {
        _attempts = 0;
        result(QStringLiteral("success"));
        if (_options.onSuccess)
            _options.onSuccess(QuorvelResult{*reply->validate});
        co_return;
    }
    if (reply->retryAfter > 0) {
        _attempts = 0;
        // Wrapped as an exception so that loadFail() can run the same countdown as for a refused
        // load.
        const QuorvelException wait(QStringLiteral("cooldown"), 429, QStringLiteral("cooldown"),
                                    reply->retryAfter);
        loadFail(&wait);
        co_return;
    }
    _attempts += 1;
    result(QStringLiteral("fail"), reply->code);
}

// Turns an outcome into status, bar text, animation and follow-up. `code` matters only for "fail".
void Quorvel::result(const QString& kind, const QString& code) {
    _resultTimer.reset();
    const bool fail = kind == QLatin1String("fail");
    const bool tokenGone =
        code == QLatin1String("token_expired") || code == QLatin1String("token_mismatch");
    // Success and a plain mismatch show only colour and icon on the handle. For a mismatch the
    // network text chosen below is therefore never displayed.
    const bool showTip = !(kind == QLatin1String("success") ||
                           (fail && (code.isEmpty() || code == QLatin1String("mismatch"))));
    QString message;
    if (fail)
        message = code == QLatin1String("behavior") ? _t["behavior"]
                  : tokenGone                       ? _t["expired"]
                                                    : _t["network"];
    else
        message = _t[kind];
    QuorvelStatus next = QuorvelStatus::error;
    // A lost token becomes `expired` although the outcome was a failure. The timer below then
    // finds a status other than `error` and does nothing, so the user has to tap for a new puzzle.
    if (kind == QLatin1String("success"))
        next = QuorvelStatus::success;
    else if (kind == QLatin1String("maxerror"))
        next = QuorvelStatus::maxerror;
    else if (kind == QLatin1String("expired") || (fail && tokenGone))
        next = QuorvelStatus::expired;
    _status = next;
    _showTip = showTip;
    _barText = showTip ? message : QString();
    if (next == QuorvelStatus::maxerror)
        _dx = 0;
    if (kind == QLatin1String("success")) {
        ++_successCount;
        startPop();
    }
    if (fail || kind == QLatin1String("network")) {
        ++_failCount;
        startShake();
        _resultTimer = _clock->singleShot(fail ? 1000ms : 1200ms, [this] {
            if (_status != QuorvelStatus::error)
                return;
            // With a maximum of 5, failures one to four load a new puzzle and the fifth ends in
            // `maxerror`. A network error leaves the count as it was.
            if (_attempts < _options.maxFailures)
                runDetached(load());
            else
                result(QStringLiteral("maxerror"));
        });
    }
    changed();
}

// The tap clears the failure count, so the user gets the full number of attempts again.
void Quorvel::tapControl() {
    if (!canRetry())
        return;
    _attempts = 0;
    runDetached(load());
}

void Quorvel::refresh() {
    if (_status == QuorvelStatus::moving || _status == QuorvelStatus::verifying || !panelShown())
        return;
    runDetached(load());
}

void Quorvel::startShake() {
    if (!VeltoMotion::enabled())
        return;
    if (!_shakeAnimation) {
        _shakeAnimation = new QVariantAnimation(this);
        _shakeAnimation->setDuration(420);
        _shakeAnimation->setStartValue(1.0);
        _shakeAnimation->setEndValue(0.0);
        connect(_shakeAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            const qreal t = v.toReal();
            // Runs from 1 down to 0, giving three swings that fade out: at t = 0.75 the sine is 1
            // and the bar stands 3 pixels to the side. It ends at 0, the resting place.
            _shake = std::sin(6 * M_PI * t) * 4 * t;
            update();
        });
    }
    _shakeAnimation->stop();
    _shakeAnimation->start();
}

// Scales the check mark from half to full size; the elastic curve takes it briefly beyond full
// size before it settles.
void Quorvel::startPop() {
    if (!VeltoMotion::enabled())
        return;
    if (!_popAnimation) {
        _popAnimation = new QVariantAnimation(this);
        _popAnimation->setDuration(360);
        _popAnimation->setStartValue(0.5);
        _popAnimation->setEndValue(1.0);
        _popAnimation->setEasingCurve(QEasingCurve::OutElastic);
        connect(_popAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            _pop = v.toReal();
            update();
        });
    }
    _popAnimation->stop();
    _popAnimation->start();
}

// ---- painting ---------------------------------------------------------------------------------

void Quorvel::paintEvent(QPaintEvent*) {
    const QuorvelTheme& th = _options.theme;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const qreal c = scale();

    if (panelShown()) {
        const QRectF panel = panelRect();
        QPainterPath clip;
        clip.addRoundedRect(panel, 4, 4);
        p.save();
        p.setClipPath(clip);
        p.fillRect(panel, th.panel);
        // The old pictures are still held while a new puzzle loads, so the status has to be tested
        // to keep them from showing.
        if (!_background.isNull() && _status != QuorvelStatus::loading)
            p.drawImage(panel, _background);
        if (_challenge && !_piece.isNull() && _status != QuorvelStatus::loading) {
            p.save();
            if (_status == QuorvelStatus::error || _status == QuorvelStatus::maxerror)
                p.setOpacity(0.55);
            const QPointF origin(panel.left() + _challenge->originX * c,
                                 panel.top() + _challenge->originY * c);
            // QPainter applies the last transform first: the piece is turned about its origin by
            // an angle that depends on the handle's distance, then shifted by `ratio` times the
            // handle's offset. The origin is scaled to pixels, while stripAngle() gets puzzle
            // units.
            p.translate(_challenge->ratio * _dx, 0);
            p.translate(origin);
            p.rotate(_challenge->stripAngle(_dx / c));
            p.translate(-origin);
            p.drawImage(QRectF(panel.left(), panel.top(), _challenge->stripWidth * c,
                               _challenge->height * c),
                        _piece);
            p.restore();
        }
        if (_status == QuorvelStatus::loading) {
            p.fillRect(panel, th.panel);
            drawSpinner(p, panel.center(), 22, th.accent, _spin);
        }
        if (_status == QuorvelStatus::verifying && _veil > 0) {
            const bool darkPanel = th.panel.lightnessF() < 0.3;
            p.fillRect(panel, withAlpha(darkPanel ? QColor(Qt::black) : QColor(Qt::white),
                                        (darkPanel ? 0.4 : 0.5) * _veil));
            p.setOpacity(_veil);
            drawSpinner(p, panel.center(), 22, th.accent, _spin);
            p.setOpacity(1);
        }
        p.restore();
        // The refresh button in the top-right corner.
        const QRectF r = refreshRect();
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, int(255 * 0.32)));
        p.drawEllipse(r);
        p.save();
        // The button is only painted here; its transparent part receives the click and holds the
        // enabled state set in placeChildren().
        if (!_refreshButton->isEnabled())
            p.setOpacity(0.5);
        paintVeltoIcon(&p, VeltoIcons::refresh, r.center(), 16, Qt::white);
        p.restore();
    }

    // The control bar.
    QRectF bar = barRect().translated(_shake, 0);
    const bool failed = _status == QuorvelStatus::error || _status == QuorvelStatus::maxerror ||
                        _status == QuorvelStatus::loadfail;
    // The shake moves only what is painted, while hit tests keep using barRect(). The whole bar
    // turns red only with a message; a plain mismatch colours just the trail and handle.
    const bool dangerBar = _showTip && failed;
    p.setPen(QPen(dangerBar ? th.danger : th.trackBorder, 1));
    p.setBrush(dangerBar ? th.dangerTint : th.trackFill);
    p.drawRoundedRect(bar.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    QFont font = p.font();
    font.setPixelSize(14);
    p.setFont(font);
    if (_showTip) {
        const bool cross = _status == QuorvelStatus::loadfail || _status == QuorvelStatus::maxerror;
        const bool danger = failed || _status == QuorvelStatus::expired;
        const QColor tone = danger                              ? th.danger
                            : _status == QuorvelStatus::success ? th.success
                                                                : th.text;
        const QFontMetricsF fm(font);
        // Takes off the icon, the gap and 24 of margin: a bar of 320 leaves 274 for the text. Icon
        // and shortened text are then centred as one row.
        const qreal textRoom = bar.width() - 16 - 6 - 24;
        const QString elided = fm.elidedText(_barText, Qt::ElideRight, textRoom);
        const qreal rowWidth = 16 + 6 + fm.horizontalAdvance(elided);
        const qreal x = bar.center().x() - rowWidth / 2;
        paintVeltoIcon(&p, cross ? VeltoIcons::close : VeltoIcons::alert,
                       QPointF(x + 8, bar.center().y()), 16, tone);
        p.setPen(tone);
        p.drawText(QRectF(x + 22, bar.top(), rowWidth - 22 + 1, bar.height()),
                   Qt::AlignVCenter | Qt::AlignLeft, elided);
        // A message takes the place of the handle, in line with placeChildren(), which hides the
        // handle's part.
        return;
    }
    const bool moving = _status == QuorvelStatus::moving || _status == QuorvelStatus::verifying;
    const bool success = _status == QuorvelStatus::success;
    const qreal sw = sliderWidth();
    // Reaches from the bar's left end to just past the handle's right edge, so the handle drawn
    // later sits on the end of the coloured trail.
    const QRectF trailBox(bar.left() - 1, bar.top(), _dx + sw + 2, bar.height());
    if (moving || success || failed) {
        p.setPen(QPen(moving ? th.accent : success ? th.success : th.danger, 1));
        p.setBrush(moving ? th.accentTint : success ? th.successTint : th.dangerTint);
        p.drawRoundedRect(trailBox.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    }
    if (_status == QuorvelStatus::idle) {
        p.setPen(th.text);
        p.drawText(bar, Qt::AlignCenter,
                   QFontMetricsF(font).elidedText(_barText, Qt::ElideRight, bar.width() - sw - 12));
    }
    const QRectF handle(bar.left() + _dx, bar.top() + 1, sw, controlHeight() - 2);
    const QColor handleColor = moving    ? th.accent
                               : success ? th.success
                               : failed  ? th.danger
                                         : th.handle;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 28));
    p.drawRoundedRect(handle.translated(0, 1), 4, 4);
    p.setBrush(handleColor);
    p.drawRoundedRect(handle, 4, 4);
    const bool restful = _status == QuorvelStatus::idle || _status == QuorvelStatus::loading ||
                         _status == QuorvelStatus::expired || _status == QuorvelStatus::loadfail;
    // Resting handles have a plain fill and take the text colour; the coloured ones need white.
    const QColor iconColor = restful ? th.text : QColor(Qt::white);
    if (_status == QuorvelStatus::verifying) {
        drawSpinner(p, handle.center(), 16, Qt::white, _spin);
        return;
    }
    const VeltoIcons icon =
        success ? VeltoIcons::check
        : (_status == QuorvelStatus::error || _status == QuorvelStatus::maxerror)
            ? VeltoIcons::close
            : VeltoIcons::arrow;
    // A slider of 40 gives an icon of 18, and the success mark starts at 9 when its pop begins.
    const qreal size = 0.45 * sw * (success ? _pop : 1.0);
    paintVeltoIcon(&p, icon, handle.center(), size, iconColor);
}

// ---- input ------------------------------------------------------------------------------------

void Quorvel::mousePressEvent(QMouseEvent* event) {
    _barPressed = false;
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    // While a message shows, this test is skipped, so a press where the handle would be counts as
    // a press on the bar. Otherwise a press on the handle is used up here even if dragStart()
    // refuses it, and cannot turn into a tap.
    if (!_showTip && handleRect().contains(event->position())) {
        dragStart(event->globalPosition());
        event->accept();
        return;
    }
    _barPressed = barRect().contains(event->position());
    event->accept();
}

// Global positions are used for the whole drag, so the offset stays right if the view itself moves
// on the screen.
void Quorvel::mouseMoveEvent(QMouseEvent* event) {
    if (_status == QuorvelStatus::moving) {
        dragUpdate(event->globalPosition());
        event->accept();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

// A tap needs both press and release on the bar; tapControl() then ignores it unless a retry is
// possible.
void Quorvel::mouseReleaseEvent(QMouseEvent* event) {
    if (_status == QuorvelStatus::moving) {
        dragEnd();
        event->accept();
        return;
    }
    // A tap anywhere on the bar.
    if (_barPressed && barRect().contains(event->position()))
        tapControl();
    _barPressed = false;
    QWidget::mouseReleaseEvent(event);
}

}  // namespace tessaro::ui
