#include "design_system/controls/velto_tap_target.h"

#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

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
    veltoSetAccessibleEnabled(this, isAnnouncedEnabled());
    refreshInteractivity();
}

void VeltoTapTarget::onTap() {
    if (_onTap) {
        auto callback = _onTap;
        callback();
    }
}

void VeltoTapTarget::mousePressEvent(QMouseEvent* event) {
    if (!_handlesTap) {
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
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setOnTap(std::move(onTap));
}

void VeltoTextLink::setOnTap(std::function<void()> onTap) {
    _onTap = std::move(onTap);
    veltoSetAccessibleEnabled(this, isInteractive());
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
    const QColor base = _color.isValid() ? _color : velto(this).accent;
    s.color = isInteractive() ? base : veltoFade(base, 0.4);
    return s;
}

QSize VeltoTextLink::sizeHint() const {
    VeltoTextBlock b(_label, currentStyle());
    b.setWrap(false);
    return {int(std::ceil(b.naturalWidth())), int(std::ceil(b.layout(1e6).height))};
}

void VeltoTextLink::onTap() {
    if (_onTap) {
        auto callback = _onTap;
        callback();
    }
}

void VeltoTextLink::paintEvent(QPaintEvent*) {
    QPainter p(this);
    VeltoTextBlock b(_label, currentStyle());
    b.setWrap(false);
    b.draw(&p, {0, 0}, width());
}
