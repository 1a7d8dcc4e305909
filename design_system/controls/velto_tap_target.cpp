/*
 * Provides two clickable widgets on top of VeltoPressable: a wrapper that announces any content as
 * a button, and a text link that measures and paints its own label. In both, setOnTap stores the
 * action and then refreshes the announced state, cursor and focus policy, because all of these
 * derive from whether an action is set. The link's size methods and its painting share
 * currentStyle, so measured and drawn text agree.
 */
#include "design_system/controls/velto_tap_target.h"

#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "design_system/controls/velto_accessibility.h"
#include "design_system/theme/velto_environment.h"
#include "design_system/utils/velto_text_block.h"

VeltoTapTarget::VeltoTapTarget(QWidget* child, QString semanticLabel, std::function<void()> onTap,
                               bool handlesTap, QString tooltip, QWidget* parent)
    : VeltoPressable(parent), _child(child), _handlesTap(handlesTap) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (child != nullptr) {
        layout->addWidget(child);
        if (handlesTap) {
            // Taps anywhere in the content reach the target.
            child->setAttribute(Qt::WA_TransparentForMouseEvents);
        }
    }
    veltoSetAccessibleRole(this, QAccessible::Button);
    setAccessibleName(semanticLabel);
    if (!tooltip.isEmpty()) {
        setToolTip(veltoPlainToolTip(tooltip));
    }
    setOnTap(std::move(onTap));
}

void VeltoTapTarget::setOnTap(std::function<void()> onTap) {
    _onTap = std::move(onTap);
    // Runs after the action is stored, since both calls below read it.
    veltoSetAccessibleEnabled(this, isAnnouncedEnabled());
    refreshInteractivity();
}

void VeltoTapTarget::onTap() {
    if (_onTap) {
        // The callback may call setOnTap and replace the stored function while it runs; the local
        // copy keeps the running one alive.
        auto callback = _onTap;
        callback();
    }
}

void VeltoTapTarget::mousePressEvent(QMouseEvent* event) {
    if (!_handlesTap) {
        // An ignored event travels on to the parent widget, which lets an enclosing element handle
        // the tap.
        event->ignore();
        return;
    }
    VeltoPressable::mousePressEvent(event);
}

void VeltoTapTarget::mouseReleaseEvent(QMouseEvent* event) {
    if (!_handlesTap) {
        event->ignore();
        return;
    }
    VeltoPressable::mouseReleaseEvent(event);
}

VeltoTextLink::VeltoTextLink(QString label, std::function<void()> onTap,
                             std::optional<VeltoTextStyle> style, QColor color, QWidget* parent)
    : VeltoPressable(parent), _label(std::move(label)), _style(style), _color(color) {
    veltoSetAccessibleRole(this, QAccessible::Button);
    setAccessibleName(_label);
    // Its natural width when there is room; narrower, it wraps rather than cutting its words.
    QSizePolicy policy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    // Without this flag a layout would not ask heightForWidth, and wrapped lines would get no
    // extra height.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setOnTap(std::move(onTap));
}

void VeltoTextLink::setAlignment(Qt::Alignment alignment) {
    _alignment = alignment;
    update();
}

void VeltoTextLink::setOnTap(std::function<void()> onTap) {
    _onTap = std::move(onTap);
    veltoSetAccessibleEnabled(this, isInteractive());
    // Passing false keeps links out of the Tab order.
    refreshInteractivity(false);
}

VeltoTextStyle VeltoTextLink::currentStyle() const {
    VeltoTextStyle s;
    if (_style) {
        s = *_style;
    } else {
        s.size = 12;
        s.weight = 400;
        s.letterSpacing = 0;
        s.height = 1.45;
    }
    // An invalid colour means the theme's accent, looked up on each call. Either way the colour
    // inside a given style is replaced.
    const QColor base = _color.isValid() ? _color : velto(this).accent;
    s.color = isInteractive() ? base : veltoFade(base, 0.4);
    return s;
}

// Until the first resize width() is only a default, so WA_Resized must be set before it is
// compared with the text.
QSize VeltoTextLink::sizeHint() const {
    VeltoTextBlock b(_label, currentStyle());
    b.setWrap(false);
    // Rounded up: text 40.2 wide needs 41, as 40 would force a wrap.
    const int natural = int(std::ceil(b.naturalWidth()));
    // Once laid out narrower than its text, it asks for the height of its wrapped lines (a
    // fixed-height item is never made taller than its hint).
    if (testAttribute(Qt::WA_Resized) && width() < natural)
        return {natural, heightForWidth(width())};
    return {natural, int(std::ceil(b.layout(1e6).height))};
}

void VeltoTextLink::resizeEvent(QResizeEvent* event) {
    VeltoPressable::resizeEvent(event);
    // The hint depends on the current width, so the layout is told to ask again. This stops once
    // the height fits, which avoids an endless round of layouts.
    if (heightForWidth(width()) != height())
        updateGeometry();
}

QSize VeltoTextLink::minimumSizeHint() const {
    // The longest word, so that wrapping never has to break inside one.
    VeltoTextBlock word(QString(), currentStyle());
    qreal longest = 0;
    for (const QString& w : _label.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        word.setText(w);
        longest = std::max(longest, word.naturalWidth());
    }
    VeltoTextBlock line(_label, currentStyle());
    line.setWrap(false);
    const int natural = int(std::ceil(line.naturalWidth()));
    // For words 30, 20 and 45 wide in a label 105 wide, the minimum width is 45; a single word
    // gives its own width.
    return {std::min(natural, int(std::ceil(longest))), int(std::ceil(line.layout(1e6).height))};
}

int VeltoTextLink::heightForWidth(int width) const {
    VeltoTextBlock b(_label, currentStyle());
    // At least 1, so a zero or negative width never reaches the layout.
    return int(std::ceil(b.layout(std::max(width, 1)).height));
}

void VeltoTextLink::onTap() {
    if (_onTap) {
        // Copied because the action may replace itself through setOnTap.
        auto callback = _onTap;
        callback();
    }
}

void VeltoTextLink::paintEvent(QPaintEvent*) {
    QPainter p(this);
    VeltoTextBlock b(_label, currentStyle());
    b.setAlignment(_alignment);
    b.draw(&p, {0, 0}, width());
}
