/*
 * Draws passwords with their characters coloured by kind, and shows a strength score as a bar or a
 * label. The read-only text and the controller for editable fields both take their colours from
 * coloredPasswordRuns, so a password looks the same in either place. The meter clamps its score
 * once, at construction. Whether it has a label then decides its size policy, size hints and
 * painting, and a label with a hint also gets a delayed tooltip on hover.
 */
#include "design_system/controls/password_display.h"

#include <QPainter>
#include <QToolTip>

#include <cmath>

#include "design_system/controls/velto_accessibility.h"
#include "design_system/theme/velto_environment.h"
#include "design_system/utils/velto_text_utils.h"

ColoredPasswordText::ColoredPasswordText(QString text, qreal fontSize, int fontWeight,
                                         qreal letterSpacing, std::optional<int> maxLines,
                                         bool ellipsis, QWidget* parent)
    : VeltoLabel(
          std::move(text),
          [fontSize, fontWeight, letterSpacing](const VeltoColorScheme& c) {
              // The style is a function of the scheme with the font values captured by copy, so it
              // can be evaluated again for another scheme without this constructor's arguments.
              VeltoTextStyle s;
              s.mono = true;
              s.size = fontSize;
              s.weight = fontWeight;
              s.letterSpacing = letterSpacing;
              s.color = c.textPrimary;
              return s;
          },
          parent) {
    setMaxLines(maxLines);
    setElide(ellipsis);
    setRunsFn(coloredPasswordRuns);
}

ColoredPasswordController::ColoredPasswordController(QObject* parent) : QObject(parent) {}

void ColoredPasswordController::setEnabled(bool enabled) {
    // Setting the current value emits nothing, so two objects that mirror each other's state
    // cannot loop.
    if (enabled == _enabled)
        return;
    // Stored before the signal, so a slot that reads enabled() already sees the new value.
    _enabled = enabled;
    emit enabledChanged(enabled);
}

QList<QTextLayout::FormatRange> ColoredPasswordController::formatsFor(
    const QString& text, const VeltoColorScheme& c) const {
    QList<QTextLayout::FormatRange> out;
    if (!_enabled || text.isEmpty())
        return out;
    for (const VeltoTextBlock::Run& run : coloredPasswordRuns(text, c)) {
        // Each run becomes one format range with the same start and length. The format sets the
        // foreground and nothing else, leaving the field's own font in place.
        QTextLayout::FormatRange r;
        r.start = run.start;
        r.length = run.length;
        r.format.setForeground(run.color);
        out.append(r);
    }
    return out;
}

namespace {
// Shared by the size calculations and paintEvent. Measuring and drawing must use the same style,
// or the label would wrap differently from the space reserved for it.
VeltoTextStyle meterLabelStyle(const VeltoColorScheme& c) {
    VeltoTextStyle s;
    s.size = 12;
    s.weight = 500;
    s.letterSpacing = -0.1;
    s.color = c.textSecondary;
    return s;
}
}  // namespace

QColor PasswordStrengthMeter::colorForScore(const VeltoColorScheme& c, int score) {
    // This is static and takes a raw score, so it clamps for itself: -3 counts as 0 and 9 as 4.
    // The bands are 0 danger, 1 and 2 warning, 3 and 4 success.
    score = std::clamp(score, 0, 4);
    if (score == 0)
        return c.danger;
    if (score <= 2)
        return c.warning;
    return c.success;
}

PasswordStrengthMeter::PasswordStrengthMeter(int score, std::optional<QString> label, QString hint,
                                             bool showDot, QWidget* parent)
    : QWidget(parent),
      _score(std::clamp(score, 0, 4)),
      _label(std::move(label)),
      _hint(std::move(hint)),
      _showDot(showDot) {
    setAccessibleName(_label.value_or(QString()));
    setAccessibleDescription(_hint);
    // A labelled meter is as wide as its label where there is room, and wraps it where there is
    // not (a phone's narrow form).
    QSizePolicy policy(_label ? QSizePolicy::Maximum : QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Height depends on width only with a label, since a bar is 2 high at any width. This must
    // agree with hasHeightForWidth().
    policy.setHeightForWidth(_label.has_value());
    setSizePolicy(policy);
}

bool PasswordStrengthMeter::hasHeightForWidth() const {
    return _label.has_value();
}

int PasswordStrengthMeter::heightForWidth(int width) const {
    if (!_label)
        return 2;
    VeltoTextBlock b(*_label, meterLabelStyle(velto(this)));
    // The dot takes 14 pixels, 8 for itself and 6 for the gap, so a width of 80 leaves 66 for the
    // text. The floor of 1 keeps the layout width positive in a very narrow meter, and the height
    // below never drops under the dot's 8.
    const qreal labelWidth = std::max<qreal>(1, width - (_showDot ? 14 : 0));
    return int(std::ceil(std::max<qreal>(8, b.layout(labelWidth).height)));
}

QSize PasswordStrengthMeter::minimumSizeHint() const {
    if (!_label)
        return {0, 2};
    // A long label may shrink to 80 pixels and wrap. A shorter one keeps its natural width as the
    // minimum, and the height is worked out for whichever width was chosen.
    const int w = std::min(sizeHint().width(), 80);
    return {w, heightForWidth(w)};
}

QColor PasswordStrengthMeter::scoreColor() const {
    return colorForScore(velto(this), _score);
}

QSize PasswordStrengthMeter::sizeHint() const {
    if (!_label)
        return {120, 2};
    VeltoTextBlock b(*_label, meterLabelStyle(velto(this)));
    qreal w = b.naturalWidth();
    if (_showDot)
        w += 6 + 8;
    // A layout width of 1e6 keeps the label from wrapping, so this is its unwrapped height.
    return {int(std::ceil(w)), int(std::ceil(std::max<qreal>(8, b.layout(1e6).height)))};
}

void PasswordStrengthMeter::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const VeltoColorScheme& c = velto(this);
    if (!_label) {
        const qreal w = width();
        // The coloured part is (score + 1) / 5 of the width, so even score 0 shows a fifth. With
        // score 2 and a width of 100, it covers 60 and the track the other 40.
        const qreal colored = w * coloredFlex() / 5.0;
        const QRectF bar(0, (height() - 2) / 2.0, w, 2);
        p.setPen(Qt::NoPen);
        if (trackFlex() > 0) {
            p.setBrush(c.hairline);
            p.drawRoundedRect(QRectF(colored, bar.top(), w - colored, 2), 1, 1);
        }
        p.setBrush(scoreColor());
        p.drawRoundedRect(QRectF(0, bar.top(), colored, 2), 1, 1);
        return;
    }
    VeltoTextBlock b(*_label, meterLabelStyle(c));
    // Must match the width used in heightForWidth(), or the text could need more lines than the
    // height allows.
    const qreal labelWidth = std::max<qreal>(1, width() - (_showDot ? 14 : 0));
    const qreal h = b.layout(labelWidth).height;
    b.draw(&p, {0, (height() - h) / 2}, labelWidth);
    if (_showDot) {
        p.setPen(Qt::NoPen);
        p.setBrush(scoreColor());
        p.drawEllipse(QRectF(width() - 8, (height() - 8) / 2.0, 8, 8));
    }
}

void PasswordStrengthMeter::enterEvent(QEnterEvent* event) {
    if (_label && !_hint.isEmpty()) {
        // The hint shows after the pointer rests for 300 ms.
        _tooltipTimer = veltoClock(this).singleShot(300, this, [this] {
            _tooltipShown = true;
            QToolTip::showText(mapToGlobal(QPoint(0, height())), veltoPlainToolTip(_hint), this);
        });
    }
    QWidget::enterEvent(event);
}

void PasswordStrengthMeter::leaveEvent(QEvent* event) {
    // Leaving before the 300 ms are over gives up the pending wait. QToolTip is shared by the
    // whole application, so the flag limits hiding to a tip this meter put up.
    _tooltipTimer.reset();
    if (_tooltipShown) {
        _tooltipShown = false;
        QToolTip::hideText();
    }
    QWidget::leaveEvent(event);
}
