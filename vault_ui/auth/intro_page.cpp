/*
 * Draws and runs a swipeable introduction whose illustrations are painted by hand. The paint
 * functions keep no state: each frame follows from an entry progress `e`, a loop phase `t`, the
 * widget's rectangle and the theme colours. IntroHero owns the two animations that produce those
 * numbers and repaints on each tick. IntroPage keeps the chosen slide in `_index` and the drawn
 * scroll position in `_offset`, so buttons and swipes change the index at once while the slides
 * catch up. Leaving goes through finish(), which stores the "seen" mark before it navigates.
 */
#include "vault_ui/auth/intro_page.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <cmath>
#include <numbers>

#include "app_core/services/prefs/preferences_service.h"
#include "app_core/services/settings_providers.h"
#include "design_system/controls/velto_button.h"
#include "design_system/controls/velto_label.h"
#include "design_system/controls/velto_tap_target.h"
#include "design_system/theme/velto_environment.h"
#include "design_system/theme/velto_theme.h"
#include "vault_ui/auth/auth_frame.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/shell/navigation.h"

namespace tessaro::ui {

namespace {

constexpr qreal kPi = std::numbers::pi;

qreal clamp01(qreal v) {
    return std::clamp(v, 0.0, 1.0);
}
// Fast start, slow finish: t = 0.5 already gives 1 - 0.5^3 = 0.875. The input is clamped first, so
// values outside 0..1 hold at the ends instead of overshooting.
qreal easeOutCubic(qreal t) {
    return 1 - std::pow(1 - clamp01(t), 3);
}
// The mirror case: slow start, fast finish, with t = 0.5 giving only 0.125.
qreal easeInCubic(qreal t) {
    return std::pow(clamp01(t), 3);
}
// Two cubic halves that meet at t = 0.5, where both formulas give 0.5, so there is no jump at the
// switch.
qreal easeInOutCubic(qreal t) {
    t = clamp01(t);
    return t < 0.5 ? 4 * t * t * t : 1 - std::pow(-2 * t + 2, 3) / 2;
}
// 0 before `from`, 1 after `to`, linear between.
qreal span(qreal t, qreal from, qreal to) {
    // Cuts a sub-interval out of the loop phase, so that one `t` can drive several stages:
    // span(0.58, 0.5, 0.66) is 0.08 / 0.16 = 0.5. `from` and `to` must differ, because their
    // difference is the divisor.
    return clamp01((t - from) / (to - from));
}

// The illustrations' palette.
struct Pal {
    QColor accent, card, light;
    static Pal of(const QWidget* w) {
        const VeltoColorScheme& c = velto(w);
        // Moves each channel 35 % of the way to white: a channel of 0.4 becomes 0.4 + 0.6 * 0.35 =
        // 0.61, and one already at 1 stays there.
        QColor light = QColor::fromRgbF(c.accent.redF() + (1 - c.accent.redF()) * 0.35,
                                        c.accent.greenF() + (1 - c.accent.greenF()) * 0.35,
                                        c.accent.blueF() + (1 - c.accent.blueF()) * 0.35);
        return {c.accent, c.surface, light};
    }
};

// Multiplies the alpha the colour already has instead of replacing it, so a half-transparent
// colour faded by 0.5 ends at 0.25.
QColor alpha(QColor c, qreal a) {
    c.setAlphaF(clamp01(a) * c.alphaF());
    return c;
}

// A soft dot that fades to the same colour at zero alpha by its rim. It leaves the painter with no
// pen and the gradient as brush, so callers set both again before they draw lines or boxes.
void glow(QPainter* p, QPointF at, qreal radius, QColor color, qreal opacity) {
    QRadialGradient g(at, radius);
    g.setColorAt(0, alpha(color, opacity));
    g.setColorAt(1, alpha(color, 0));
    p->setPen(Qt::NoPen);
    p->setBrush(g);
    p->drawEllipse(at, radius, radius);
}

// Outline centred on `c` and scaled by `s`: the tip and the point lie 0.55 s above and below the
// centre, the shoulders 0.45 s to each side. The first two curves run down the right side; the
// last two repeat them mirrored back up the left, so a change to one half needs the same change in
// the other.
QPainterPath shieldPath(QPointF c, qreal s) {
    QPainterPath path;
    path.moveTo(c.x(), c.y() - s * 0.55);
    path.cubicTo(c.x() + s * 0.25, c.y() - s * 0.42, c.x() + s * 0.42, c.y() - s * 0.42,
                 c.x() + s * 0.45, c.y() - s * 0.40);
    path.cubicTo(c.x() + s * 0.46, c.y() + s * 0.05, c.x() + s * 0.30, c.y() + s * 0.38, c.x(),
                 c.y() + s * 0.55);
    path.cubicTo(c.x() - s * 0.30, c.y() + s * 0.38, c.x() - s * 0.46, c.y() + s * 0.05,
                 c.x() - s * 0.45, c.y() - s * 0.40);
    path.cubicTo(c.x() - s * 0.42, c.y() - s * 0.42, c.x() - s * 0.25, c.y() - s * 0.42, c.x(),
                 c.y() - s * 0.55);
    path.closeSubpath();
    return path;
}

void drawShield(QPainter* p, const Pal& pal, QPointF c, qreal s, qreal opacity,
                bool keyhole = true) {
    // The halo goes first so that the body covers its middle. Its radius of 0.9 s reaches past the
    // body's half height of 0.55 s, which leaves a visible rim.
    glow(p, c, s * 0.9, pal.accent, 0.35 * opacity);
    QLinearGradient fill(c.x(), c.y() - s * 0.55, c.x(), c.y() + s * 0.55);
    fill.setColorAt(0, alpha(pal.light, opacity));
    fill.setColorAt(1, alpha(pal.accent, opacity));
    p->setPen(Qt::NoPen);
    p->setBrush(fill);
    p->drawPath(shieldPath(c, s));
    if (!keyhole)
        return;
    // The keyhole.
    p->setBrush(alpha(Qt::white, opacity));
    p->drawEllipse(QPointF(c.x(), c.y() - s * 0.08), s * 0.09, s * 0.09);
    QPainterPath stem;
    // The stem starts at -0.04 s, above the lower edge of the round hole at -0.08 s + 0.09 s =
    // +0.01 s. This overlap makes the two shapes read as one keyhole.
    stem.moveTo(c.x() - s * 0.05, c.y() - s * 0.04);
    stem.lineTo(c.x() + s * 0.05, c.y() - s * 0.04);
    stem.lineTo(c.x() + s * 0.035, c.y() + s * 0.18);
    stem.lineTo(c.x() - s * 0.035, c.y() + s * 0.18);
    stem.closeSubpath();
    p->drawPath(stem);
}

// Loop in three stages: the cards float until t = 0.45, are drawn into the shield until 0.72, and
// then the check mark is written. The cards stay invisible from there until the phase starts over.
void paintTidy(QPainter* p, const Pal& pal, QRectF r, qreal e, qreal t) {
    const QPointF c = r.center();
    // Scales about the centre, from 90 % to full size as `e` grows. The transform is not undone
    // here, so the shield and the check mark below are scaled with the cards.
    p->translate(c);
    p->scale(0.9 + 0.1 * e, 0.9 + 0.1 * e);
    p->translate(-c);
    const qreal gather = t < 0.45 ? 0 : t < 0.72 ? easeInOutCubic(span(t, 0.45, 0.72)) : 1;
    const QPointF places[5] = {{-78, -58}, {72, -66}, {-86, 44}, {80, 50}, {0, -96}};
    const qreal tilts[5] = {-8, 7, 5, -6, 3};
    for (int i = 0; i < 5; ++i) {
        // Staggers the cards: card 0 starts at once, card 4 only when `gather` passes 0.24, yet
        // they all arrive together at 1. As `g` rises, the offset, tilt, bobbing and opacity go to
        // 0 and the scale falls to 0.28.
        const qreal g = easeInCubic(span(gather, i * 0.06, 1));
        // One full sine turn per loop, so the height at t = 1 matches that at t = 0. The shift of
        // 0.2 spreads the five cards evenly over the wave and keeps them from moving in step.
        const qreal bob = std::sin((t + i * 0.2) * 2 * kPi) * 3.5;
        const QPointF at = c + places[i] * (1 - g) + QPointF(0, bob * (1 - g));
        const qreal scale = 1 - 0.72 * g;
        p->save();
        p->translate(at);
        p->rotate(tilts[i] * (1 - g));
        p->scale(scale, scale);
        p->setOpacity(e * (1 - g));
        const QRectF card(-34, -24, 68, 48);
        p->setPen(QPen(alpha(pal.accent, 0.35), 1));
        p->setBrush(pal.card);
        p->drawRoundedRect(card, 7, 7);
        p->setPen(QPen(alpha(pal.accent, 0.55), 2, Qt::SolidLine, Qt::RoundCap));
        if (i < 2 || i == 4) {  // notes: text lines
            for (int l = 0; l < 3; ++l)
                p->drawLine(QPointF(-24, -10 + l * 10), QPointF(l == 2 ? 4 : 24, -10 + l * 10));
        } else {  // spreadsheets: a grid
            p->setPen(QPen(alpha(pal.accent, 0.4), 1));
            for (int l = -1; l <= 1; ++l)
                p->drawLine(QPointF(-30, l * 12), QPointF(30, l * 12));
            p->drawLine(QPointF(-8, -22), QPointF(-8, 22));
            p->drawLine(QPointF(12, -22), QPointF(12, 22));
        }
        p->restore();
    }
    p->setOpacity(1);
    const qreal check = span(t, 0.72, 0.85);
    // The keyhole is dropped as soon as the check mark begins, since both occupy the middle of the
    // shield.
    drawShield(p, pal, c, 96, easeOutCubic(gather) * e, check <= 0);
    if (check > 0) {
        QPainterPath mark;
        mark.moveTo(c + QPointF(-18, 4));
        mark.lineTo(c + QPointF(-5, 17));
        mark.lineTo(c + QPointF(20, -12));
        p->setPen(QPen(Qt::white, 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p->setBrush(Qt::NoBrush);
        // The factor 1.1 finishes the stroke a little before its stage ends: the full length is
        // reached at check = 0.91, about t = 0.84, and then holds.
        const qreal length = mark.length() * std::min(1.0, check * 1.1);
        QPainterPath partial;
        partial.moveTo(mark.pointAtPercent(0));
        // Rebuilds the drawn part of the mark from 30 short pieces up to `length`, so the stroke
        // grows along the path, around the corner, with a round cap at its moving end.
        for (int k = 1; k <= 30; ++k)
            partial.lineTo(mark.pointAtPercent(mark.percentAtLength(length * k / 30)));
        p->drawPath(partial);
    }
}

// Random-looking characters run until t = 0.5, lock from left to right until 0.66, and then a
// burst of sparks spreads until 0.82. The finished sample stays for the rest of the loop.
void paintGenerate(QPainter* p, const Pal& pal, QRectF r, qreal e, qreal t, const QWidget* widget) {
    static const QString alphabet = QStringLiteral("ABCDEFGHJKMNPQRSTUVWXYZ23456789#$%&@");
    static const QString sample = QStringLiteral("Kx7#mQ2vRt");
    const QPointF c = r.center();
    for (int i = 0; i < 8; ++i) {
        // Even dots turn forwards and odd ones backwards, a quarter turn per loop. Since dots of
        // the same direction stand 90 degrees apart, dot 0 ends where dot 2 began and the restart
        // shows no jump. Another dot count or turn would have to keep that match.
        const qreal angle = (i * 45 + (i % 2 ? -1 : 1) * t * 360 * 0.25) * kPi / 180;
        glow(p, c + QPointF(std::cos(angle), std::sin(angle)) * 112, 5, pal.accent, 0.35 * e);
    }
    const QRectF field(c.x() - 112, c.y() - 30, 224, 60);
    p->setOpacity(e);
    p->setPen(QPen(alpha(pal.accent, 0.4), 1.5));
    p->setBrush(pal.card);
    p->drawRoundedRect(field, 14, 14);
    // Number of the current character change, 130 per loop; with this slide's loop of 2600 ms that
    // is one every 20 ms.
    const int step = int(t * 130);
    const qreal lockProgress = span(t, 0.5, 0.66);
    // The small addend keeps a rounding error from holding a character back: at t = 0.58 the
    // progress is 0.5, and a product of 4.9999999 still counts as 5 locked characters.
    const int locked = t < 0.5 ? 0 : int(lockProgress * 10 + 0.0001);
    QFont font = VeltoText::rowTitle(velto(widget)).withMono(true).font();
    font.setPixelSize(22);
    font.setWeight(QFont::DemiBold);
    p->setFont(font);
    const bool done = locked >= 10;
    // Ten cells of 20 plus a margin of 12 on both sides fill the field's 224. The count must match
    // the length of `sample`, which is indexed directly.
    for (int i = 0; i < 10; ++i) {
        // The scrambled character is computed from step and position, not drawn at random, so
        // repainting at the same phase shows the same text. Step 1 in cell 2 gives 7 + 26 + 2 =
        // 35, the last of the 36 characters.
        QChar ch =
            i < locked ? sample[i] : alphabet[(step * 7 + i * 13 + step * i) % alphabet.size()];
        p->setPen(alpha(velto(widget).textPrimary, done ? 1 : 0.72));
        p->drawText(QRectF(field.left() + 12 + i * 20, field.top(), 20, field.height()),
                    Qt::AlignCenter, QString(ch));
    }
    if (t >= 0.5 && t < 0.66) {
        // The bar runs over the same 200 pixels as the cells, so it stands at the edge between
        // locked and running characters: at progress 0.5 it is 100 in, right after the fifth cell.
        const qreal x = field.left() + 12 + lockProgress * 200;
        p->setPen(Qt::NoPen);
        p->setBrush(pal.accent);
        p->drawRoundedRect(QRectF(x, field.top() + 14, 2.5, field.height() - 28), 1, 1);
    }
    const qreal burst = span(t, 0.66, 0.82);
    if (burst > 0 && burst < 1) {
        for (int i = 0; i < 12; ++i) {
            const qreal angle = i * 30 * kPi / 180;
            // The sparks start on an ellipse of 120 by 36, just outside the field's half size of
            // 112 by 30, and move out by 40 both ways while they fade.
            const QPointF at = c + QPointF(std::cos(angle) * (120 + 40 * burst),
                                           std::sin(angle) * (36 + 40 * burst));
            glow(p, at, 6, pal.light, 1 - burst);
        }
    }
    p->setOpacity(1);
}

void paintLogin(QPainter* p, const Pal& pal, QRectF r, qreal e, qreal t) {
    const QPointF c = r.center();
    const QPointF dirs[3] = {{0, -1}, {-0.87, 0.6}, {0.87, 0.6}};
    for (int i = 0; i < 3; ++i) {
        // The devices slide out from the centre with `e`, and the connecting lines grow with them.
        const QPointF device = c + dirs[i] * 96 * e;
        p->setPen(QPen(alpha(pal.accent, 0.2 * e), 1.5));
        p->drawLine(c, device);
        // Each device has its own pulse, a third of a trip apart. The pulse travels during the
        // first 0.85 of the trip and then rests unseen.
        qreal trip = std::fmod(t * 1.6 + i / 3.0, 1.0);
        // The device lights up slightly before the pulse ends: at trip = 0.72 the eased position
        // is already about 0.99 of the way, so light and arrival look simultaneous. The light
        // lasts until 0.95, after the pulse has gone.
        const bool arriving = trip > 0.72 && trip < 0.95;
        if (trip < 0.85) {
            const qreal k = easeInOutCubic(trip / 0.85);
            glow(p, c + (device - c) * k, 7, pal.accent, 0.9 * e);
        }
        const qreal strength = arriving ? 1 : 0.5;
        if (arriving)
            glow(p, device, 34, pal.accent, 0.3);
        p->setPen(QPen(alpha(pal.accent, strength * e), 2));
        p->setBrush(pal.card);
        QRectF box = i == 0   ? QRectF(-14, -22, 28, 44)
                     : i == 1 ? QRectF(-26, -16, 52, 32)
                              : QRectF(-28, -20, 56, 40);
        box.translate(device);
        p->drawRoundedRect(box, 5, 5);
        p->setPen(
            QPen(alpha(pal.accent, (arriving ? 1 : 0.3) * e), 2.5, Qt::SolidLine, Qt::RoundCap));
        p->drawLine(device + QPointF(-6, 1), device + QPointF(-2, 5));
        p->drawLine(device + QPointF(-2, 5), device + QPointF(7, -5));
    }
    p->save();
    p->translate(c);
    p->scale(0.85 + 0.15 * e, 0.85 + 0.15 * e);
    p->translate(-c);
    // Painted last, so that the shield hides the line ends and the pulses as they leave the
    // centre.
    drawShield(p, pal, c, 70, e);
    p->restore();
}

void paintAi(QPainter* p, const Pal& pal, QRectF r, qreal e, qreal t) {
    const QPointF c = r.center();
    // Both ends start at the centre and move apart by 66 each as `e` grows. The shield is drawn at
    // the end of the function to cover the line and the pulses that start or end in it.
    const QPointF shield = c - QPointF(66 * e, 0);
    const QPointF node = c + QPointF(66 * e, 0);
    p->setPen(QPen(alpha(pal.accent, 0.2 * e), 1.5));
    p->drawLine(shield, node);
    for (int i = 0; i < 6; ++i) {
        const qreal k = easeInOutCubic(std::fmod(t * 1.4 + i / 6.0, 1.0));
        // Even pulses run from shield to node in the accent colour, odd ones back in the lighter
        // tone, so the traffic reads as two-way.
        const bool out = i % 2 == 0;
        glow(p, out ? shield + (node - shield) * k : node + (shield - node) * k, 5,
             out ? pal.accent : pal.light, 0.9 * e);
    }
    for (int ring = 0; ring < 2; ++ring) {
        // Two ripples half a loop apart, each growing from the node's radius 30 to 54 while it
        // fades. At t = 0.25 one has radius 36 and the other 48, so one is under way when the
        // other vanishes.
        const qreal k = std::fmod(t + ring * 0.5, 1.0);
        p->setPen(QPen(alpha(pal.accent, (1 - k) * 0.5 * e), 1.5));
        p->setBrush(Qt::NoBrush);
        p->drawEllipse(node, 30 + 24 * k, 30 + 24 * k);
    }
    glow(p, node, 48, pal.accent, 0.3 * e);
    QLinearGradient ring(node - QPointF(30, 30), node + QPointF(30, 30));
    ring.setColorAt(0, alpha(pal.light, e));
    ring.setColorAt(1, alpha(pal.accent, e));
    p->setPen(QPen(QBrush(ring), 4));
    p->setBrush(pal.card);
    p->drawEllipse(node, 30, 30);
    for (int i = 0; i < 3; ++i) {
        const qreal angle = (t + i / 3.0) * 2 * kPi;
        glow(p, node + QPointF(std::cos(angle), std::sin(angle)) * 42, 4, pal.accent, e);
    }
    // Swings between 0.6 and 1, which makes the arms of the plus sign 6 to 10 long.
    const qreal breathe = 0.8 + 0.2 * std::sin(t * 2 * kPi);
    p->setPen(QPen(alpha(pal.accent, e), 3, Qt::SolidLine, Qt::RoundCap));
    p->drawLine(node + QPointF(-10 * breathe, 0), node + QPointF(10 * breathe, 0));
    p->drawLine(node + QPointF(0, -10 * breathe), node + QPointF(0, 10 * breathe));
    drawShield(p, pal, shield, 64, e);
}

}  // namespace

// ---- hero

IntroHero::IntroHero(IntroSlide slide, QSize size, int loopMs, QWidget* parent)
    : QWidget(parent), _slide(slide), _size(size) {
    setFixedSize(size);
    // Lets presses through to the page behind, so a swipe that begins on the picture still counts.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    _entryAnimation = new QVariantAnimation(this);
    _entryAnimation->setDuration(900);
    _entryAnimation->setStartValue(0.0);
    _entryAnimation->setEndValue(1.0);
    connect(_entryAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        // The animation itself runs linearly and the easing is applied here, so the paint
        // functions receive a finished entry value.
        _entry = easeOutCubic(v.toReal());
        update();
    });
    _loop = new QVariantAnimation(this);
    _loop->setDuration(loopMs);
    _loop->setStartValue(0.0);
    _loop->setEndValue(1.0);
    // Endless. Both animations are only set up here; setActive() starts them, so slides that are
    // not shown cause no repaints.
    _loop->setLoopCount(-1);
    connect(_loop, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        _phase = v.toReal();
        update();
    });
}

// Called by the page when a slide is chosen or left. Repeating the current state returns early, so
// the entry does not play again. With motion switched off nothing starts, and the picture is
// painted from the values `_entry` and `_phase` already hold.
void IntroHero::setActive(bool active) {
    if (active == _active)
        return;
    _active = active;
    if (!VeltoMotion::enabled())
        return;
    if (active) {
        _entry = 0;
        _entryAnimation->stop();
        _entryAnimation->start();
        // The loop is paused, not stopped, when a slide is left, so on return it goes on from the
        // same phase. The entry, by contrast, plays from zero each time.
        if (_loop->state() == QAbstractAnimation::Paused)
            _loop->resume();
        else
            _loop->start();
    } else {
        _entryAnimation->stop();
        if (_loop->state() == QAbstractAnimation::Running)
            _loop->pause();
    }
}

void IntroHero::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Read for each paint and not stored, so a repaint after a theme change uses the new colours.
    const Pal pal = Pal::of(this);
    const QRectF r = rect();
    switch (_slide) {
        case IntroSlide::tidy:
            paintTidy(&p, pal, r, _entry, _phase);
            break;
        case IntroSlide::generate:
            paintGenerate(&p, pal, r, _entry, _phase, this);
            break;
        case IntroSlide::login:
            paintLogin(&p, pal, r, _entry, _phase);
            break;
        case IntroSlide::ai:
            paintAi(&p, pal, r, _entry, _phase);
            break;
    }
}

// ---- indicator

namespace {

// Row of short bars in which the current one is wide and accented. `_position` may lie between two
// bars, and width and colour are both derived from the distance to it.
class Indicator : public QWidget {
public:
    explicit Indicator(int count) : _count(count) { setFixedHeight(12); }
    void setCurrent(int current) {
        // Starts from the position drawn now, not from the last target, so a change in the middle
        // of a move continues without a jump.
        const qreal from = _position;
        _current = current;
        if (!VeltoMotion::enabled()) {
            _position = current;
            update();
            return;
        }
        auto* a = new QVariantAnimation(this);
        a->setDuration(260);
        a->setEasingCurve(QEasingCurve::OutCubic);
        a->setStartValue(from);
        a->setEndValue(qreal(current));
        connect(a, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            _position = v.toReal();
            update();
        });
        // Each move creates its own animation object, which deletes itself when it ends.
        a->start(QAbstractAnimation::DeleteWhenStopped);
    }
    int barCount() const { return _count; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const VeltoColorScheme& c = velto(this);
        qreal total = 0;
        QList<qreal> widths;
        for (int i = 0; i < _count; ++i) {
            // Closeness to the position, 1 on it and 0 from one bar away. At 1.5, bars 1 and 2
            // both get 0.5 and are 14 wide; their sum of 28 equals 22 + 6 at rest, so the row
            // keeps its total width while it moves.
            const qreal k = std::max(0.0, 1 - std::abs(_position - i));
            widths << 6 + 16 * k;
            total += widths.last() + 8;
        }
        // `total` counts a gap of 8 after the last bar as well; adding 4 takes out half of it, so
        // the visible bars are centred.
        qreal x = (width() - total) / 2 + 4;
        for (int i = 0; i < _count; ++i) {
            const qreal k = std::max(0.0, 1 - std::abs(_position - i));
            QColor color = c.border;
            color = QColor::fromRgbF(color.redF() + (c.accent.redF() - color.redF()) * k,
                                     color.greenF() + (c.accent.greenF() - color.greenF()) * k,
                                     color.blueF() + (c.accent.blueF() - color.blueF()) * k);
            p.setPen(Qt::NoPen);
            p.setBrush(color);
            p.drawRoundedRect(QRectF(x, (height() - 4) / 2.0, widths[i], 4), 2, 2);
            x += widths[i] + 8;
        }
    }

private:
    int _count;
    int _current = 0;
    qreal _position = 0;
};

// Content of one slide, with its strings already picked for the language in force when the page is
// built.
struct SlideTexts {
    IntroSlide slide;
    QString title, text;
    QSize size;
    int loopMs;
};

}  // namespace

// ---- page

IntroPage::IntroPage(state::ProviderContainer& ref, QWidget* parent) : QWidget(parent), _ref(ref) {
    setObjectName(QStringLiteral("page.IntroPage"));
    const AppLocalizations& l10n = AppLocalizations::of(parent ? parent : this);
    const SlideTexts slides[kSlideCount] = {
        {IntroSlide::tidy,
         l10n.pick(QStringLiteral("Those passwords in Notes and spreadsheets? Delete them."),
                   QStringLiteral("记事本、Excel 里的密码,可以删了")),
         l10n.pick(QStringLiteral("Notes, spreadsheets, screenshots, sticky notes — “just for now” "
                                  "turned into years. Now there’s a real place for them: "
                                  "encrypted on your own device, opened only by your master "
                                  "password."),
                   QStringLiteral("备忘录、表格、截图、便签 —— 当初想着「先记一下」,一存就是好几"
                                  "年。现在有个正经地方放了:加密存在你自己的设备上,只有主密码打"
                                  "得开。")),
         {260, 260},
         4200},
        {IntroSlide::generate,
         l10n.pick(QStringLiteral("Strong passwords, generated for you"),
                   QStringLiteral("一键生成,不用再记密码")),
         l10n.pick(QStringLiteral("One tap per account. You remember one master password; Tessaro "
                                  "remembers the rest."),
                   QStringLiteral("每个账号一键生成高强度密码,自动存进保险库。你只记一个主密码,"
                                  "其余全交给它。")),
         {260, 260},
         2600},
        {IntroSlide::login,
         l10n.pick(QStringLiteral("Phone, laptop, browser — signed in everywhere"),
                   QStringLiteral("手机、电脑、浏览器,一键登录")),
         l10n.pick(
             QStringLiteral("Your vault follows you. Sites and apps fill in automatically, no "
                            "copy-paste."),
             QStringLiteral("所有设备打通,登录网站和 App 自动填好账号密码,不用再复制粘贴、"
                            "来回找。")),
         {280, 280},
         3600},
        {IntroSlide::ai,
         l10n.pick(QStringLiteral("Hand it to your AI assistant"),
                   QStringLiteral("还能交给 AI 帮你打理")),
         l10n.pick(QStringLiteral("Once you allow it, an AI assistant can look things up and tidy "
                                  "your vault — safely, and only what you opened up."),
                   QStringLiteral("授权后,AI 助手能安全地帮你查找、填写、整理密码 —— "
                                  "这是别家还做不到的。")),
         {280, 260},
         3000},
    };

    auto* top = new QHBoxLayout;
    top->setContentsMargins(20, 0, 20, 0);
    top->addStretch();
    VeltoTextStyle skipStyle =
        VeltoText::rowTitle(velto(parent ? parent : this)).withSize(14).withWeight(500);
    _skip = new VeltoTextLink(
        l10n.pick(QStringLiteral("Skip"), QStringLiteral("跳过")), [this] { finish(); }, skipStyle,
        velto(parent ? parent : this).textTertiary);
    _skip->setObjectName(QStringLiteral("introSkip"));
    _skip->setAccessibleName(l10n.pick(QStringLiteral("Skip"), QStringLiteral("跳过")));
    top->addWidget(_skip);
    auto* topBar = new QWidget;
    topBar->setFixedHeight(44);
    topBar->setLayout(top);

    _pager = new QWidget;
    _pager->setObjectName(QStringLiteral("introPager"));
    for (int i = 0; i < kSlideCount; ++i) {
        // The slides are plain children of the pager without a layout there; layoutSlides() places
        // them, and the pager clips those beside it.
        auto* slide = new QWidget(_pager);
        slide->setObjectName(QStringLiteral("introSlide%1").arg(i));
        auto* column = new QVBoxLayout(slide);
        column->setContentsMargins(32, 0, 32, 0);
        column->setSpacing(0);
        auto* hero = new IntroHero(slides[i].slide, slides[i].size, slides[i].loopMs);
        _heroes << hero;
        // With stretches of 6 above and 1 below, spare height goes mostly above the picture: of 70
        // pixels, 60 go above and 10 below.
        column->addStretch(6);
        column->addWidget(hero, 0, Qt::AlignHCenter);
        column->addSpacing(28);
        auto* title = new VeltoBalancedText(slides[i].title, authTitleStyle, Qt::AlignHCenter);
        title->setObjectName(QStringLiteral("introTitle"));
        column->addWidget(title);
        column->addSpacing(12);
        auto* text = new VeltoBalancedText(
            slides[i].text, [](const VeltoColorScheme& c) { return authBodyStyle(c, 1.6); },
            Qt::AlignHCenter);
        column->addLayout(centredBlock(text, 340));
        column->addStretch(1);
        _slides << slide;
    }

    _indicator = new Indicator(kSlideCount);
    _indicator->setObjectName(QStringLiteral("introIndicator"));
    VeltoButtonOptions primary;
    primary.size = VeltoButtonSize::lg;
    primary.fullWidth = true;
    // Created without a label; refresh() sets it according to the slide, so it has to run before
    // the page is shown.
    _button = new VeltoButton(
        QString(), [this] { next(); }, primary);
    _button->setObjectName(QStringLiteral("introNextButton"));
    _button->setMaximumWidth(360);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 28);
    column->setSpacing(0);
    column->addWidget(topBar);
    column->addWidget(_pager, 1);
    column->addSpacing(20);
    column->addWidget(_indicator);
    column->addSpacing(20);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->setContentsMargins(32, 0, 32, 0);
    buttonRow->addWidget(_button);
    column->addLayout(buttonRow);

    _scroll = new QVariantAnimation(this);
    _scroll->setDuration(360);
    _scroll->setEasingCurve(QEasingCurve::InOutCubic);
    connect(_scroll, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        _offset = v.toReal();
        layoutSlides();
    });
    // setCurrentIndex() starts a hero only when the index changes, so the first one is started
    // here by hand. refresh() comes last because it uses the button, the skip link and the
    // indicator.
    _heroes.first()->setActive(true);
    refresh();
}

IntroHero* IntroPage::hero(int index) const {
    // An index out of range gives nullptr instead of failing.
    return _heroes.value(index);
}

void IntroPage::setCurrentIndex(int index) {
    // Clamping turns a swipe back on the first slide, or onward on the last, into an unchanged
    // index, which returns below. A swipe therefore cannot leave the intro.
    index = std::clamp(index, 0, kSlideCount - 1);
    if (index == _index)
        return;
    _heroes[_index]->setActive(false);
    _index = index;
    _heroes[_index]->setActive(true);
    _scroll->stop();
    if (VeltoMotion::enabled()) {
        // Scrolls from where the slides are drawn, not from the old index: a second tap at offset
        // 0.4 runs from 0.4 to 2 in the same 360 ms. Stopping the animation first keeps the old
        // run from writing `_offset` any more.
        _scroll->setStartValue(_offset);
        _scroll->setEndValue(qreal(index));
        _scroll->start();
    } else {
        _offset = index;
        layoutSlides();
    }
    refresh();
}

void IntroPage::next() {
    if (_index < kSlideCount - 1)
        setCurrentIndex(_index + 1);
    else
        finish();
}

// Stores the mark, then publishes it, then navigates. The taps that start it drop the returned
// task; a QCoro task runs on without it, so a failed write is caught here, as no caller would see
// it.
QCoro::Task<void> IntroPage::finish() {
    // Ignores further taps while the write is pending. The flag is cleared only on failure, so the
    // user can try again, and after success a repeated call does nothing.
    if (_finishing)
        co_return;
    _finishing = true;
    // The page can be destroyed while the write is awaited. `self` turns null then and is checked
    // before a member is touched; the container is kept as a local reference so the code after the
    // wait does not reach it through `this`.
    QPointer<IntroPage> self(this);
    state::ProviderContainer& ref = _ref;
    auto prefs = ref.read(preferencesServiceProvider);
    try {
        co_await prefs->setIntroSeen();
    } catch (...) {
        // Not recorded: the intro stays, so that it is not lost on the next start.
        if (self)
            _finishing = false;
        co_return;
    }
    if (!self)
        co_return;
    // Set before navigating, so whatever reads the provider during the route change already sees
    // the intro as done.
    ref.set(introSeenProvider, true);
    ref.read(navigationProvider)->go(QStringLiteral("/welcome"));
}

// Brings the button label, the skip link and the indicator in line with `_index`. It runs at each
// change of index, without waiting for the scroll to end.
void IntroPage::refresh() {
    const bool last = _index == kSlideCount - 1;
    _button->setLabel(
        last ? veltoText(this, QStringLiteral("Get started"), QStringLiteral("开始使用"))
             : veltoText(this, QStringLiteral("Next"), QStringLiteral("下一步")));
    // Invisible and inert on the last slide; its place in the bar stays.
    _skip->setOnTap(last ? std::function<void()>() : [this] { finish(); });
    // The effect is created on the first call and reused later; `_skip` owns it once it is set.
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(_skip->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(_skip);
        _skip->setGraphicsEffect(effect);
    }
    effect->setOpacity(last ? 0 : 1);
    _skip->setAttribute(Qt::WA_TransparentForMouseEvents, last);
    // The cast holds because the constructor stores an Indicator in this member; another widget
    // type there would break it without a compile error.
    static_cast<Indicator*>(_indicator)->setCurrent(_index);
}

void IntroPage::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    layoutSlides();
}

void IntroPage::layoutSlides() {
    const int w = _pager->width();
    // Places each slide by its distance from the scroll position. With a width of 400 and an
    // offset of 0.25, slide 0 lies at -100 and slide 1 at 300. Both a scroll tick and a resize
    // come through here, so a resize in mid-scroll keeps the fraction.
    for (int i = 0; i < _slides.size(); ++i)
        _slides[i]->setGeometry(qRound((i - _offset) * w), 0, w, _pager->height());
}

void IntroPage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const VeltoColorScheme& c = velto(this);
    p.fillRect(rect(), veltoTheme(this).scaffoldBackground);
    // The soft glow at the top: a band 340 high starting 120 above the edge.
    QRadialGradient g(QPointF(width() / 2.0, -120 + 0), 340);
    // The centre lies 120 above the edge, so the strongest visible alpha, at the top middle, is
    // 0.10 * (1 - 120 / 340), about 0.065. The radius of 340 ends at y = 220, which is why the
    // filled band needs no more height.
    g.setColorAt(0, alpha(c.accent, 0.10));
    g.setColorAt(1, alpha(c.accent, 0));
    p.fillRect(QRectF(0, 0, width(), 220), g);
}

void IntroPage::mousePressEvent(QMouseEvent* event) {
    _pressAt = event->pos();
}

void IntroPage::mouseReleaseEvent(QMouseEvent* event) {
    // Compares only the end points of the drag and ignores vertical movement. A press at x = 300
    // released at 200 gives -100 and goes to the next slide; 60 pixels or less count as a tap and
    // change nothing.
    const int dx = event->pos().x() - _pressAt.x();
    if (std::abs(dx) > 60)
        setCurrentIndex(_index + (dx < 0 ? 1 : -1));
}

}  // namespace tessaro::ui
