/*
 * Turns widths and scroll offsets into layouts and applies them by setting child geometry
 * directly. Pure functions do the mapping; the scaffold calls one whenever it is resized, and the
 * page calls another whenever its scroll bar moves. The scaffold measures its own width while
 * layoutModeOf() measures the whole window, so the two can disagree about how much room there is.
 * On the page, the vertical scroll position is the only thing that drives the compact bar's
 * opacity.
 */
#include "vault_ui/shell/layout_mode.h"

#include <QLinearGradient>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

#include "design_system/controls/velto_accessibility.h"
#include "design_system/controls/velto_label.h"
#include "design_system/controls/velto_scroll_bar.h"
#include "design_system/theme/velto_environment.h"
#include "design_system/tokens/velto_text.h"

namespace tessaro {

LayoutMode layoutModeForWidth(qreal width) {
    // Bounds are inclusive and tested from the widest down: 960 is desktop, 959 is tablet, 599 is
    // mobile.
    if (width >= 960)
        return LayoutMode::desktop;
    if (width >= 600)
        return LayoutMode::tablet;
    return LayoutMode::mobile;
}

LayoutMode layoutModeOf(const QWidget* context) {
    // A null context counts as width 0 and so gives mobile. A widget without a parent is its own
    // window(), so its own width decides.
    const QWidget* window = context ? context->window() : nullptr;
    return layoutModeForWidth(window ? window->width() : 0);
}

AdaptiveArrangement adaptiveArrangementFor(qreal width) {
    if (width >= 600)
        return AdaptiveArrangement::listAndDetail;
    if (width >= 420)
        return AdaptiveArrangement::listInRow;
    return AdaptiveArrangement::listInColumn;
}

// ---- AdaptiveScaffold

AdaptiveScaffold::AdaptiveScaffold(QWidget* listPane, QWidget* detailPane, QWidget* parent)
    : QWidget(parent), _list(listPane), _detail(detailPane) {
    // Reparenting makes the scaffold the owner of both panes. Qt hides a widget when its parent
    // changes, so place() has to show the panes explicitly.
    _list->setParent(this);
    _detail->setParent(this);
    place();
}

void AdaptiveScaffold::resizeEvent(QResizeEvent*) {
    place();
}

void AdaptiveScaffold::place() {
    _arrangement = adaptiveArrangementFor(width());
    if (_arrangement == AdaptiveArrangement::listAndDetail) {
        _list->setGeometry(0, 0, kAdaptiveListWidth, height());
        // This branch needs a width of at least 600, so the detail pane gets at least 360.
        _detail->setGeometry(kAdaptiveListWidth, 0, std::max(0, width() - kAdaptiveListWidth),
                             height());
        _detail->show();
    } else {
        // The hidden detail pane stays alive and keeps its old geometry until the scaffold is wide
        // enough again.
        _list->setGeometry(rect());
        _detail->hide();
    }
    _list->show();
}

// ---- MobileLargeTitlePage

qreal largeTitleBarOpacity(qreal offset) {
    // An offset of 48 gives 0.5; offsets below 32, negative ones included, clamp to 0, and 100
    // clamps to 1.
    return std::clamp((offset - 32.0) / 32.0, 0.0, 1.0);
}

namespace {

// The compact bar over the top of the page: the background fading out downwards, the title in
// its upper 44. Lets every pointer event through to the page below.
class LargeTitleBar : public QWidget {
public:
    LargeTitleBar(QString title, QWidget* parent) : QWidget(parent), _title(std::move(title)) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedHeight(72);
    }
    void setOpacity(qreal opacity) {
        // Past an offset of 64 the opacity stays at 1, so further scrolling causes no repaint of
        // the bar.
        if (opacity == _opacity)
            return;
        _opacity = opacity;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (_opacity <= 0)
            return;
        QPainter p(this);
        // The painter's opacity applies to the gradient and the title alike, so they fade in
        // together.
        p.setOpacity(_opacity);
        const VeltoColorScheme& c = velto(this);
        QLinearGradient fade(0, 0, 0, height());
        fade.setColorAt(0, c.background);
        // The background stays solid behind the title's 44 and fades out over the remaining 28.
        fade.setColorAt(44.0 / 72.0, c.background);
        fade.setColorAt(1, veltoWithAlpha(c.background, 0));
        p.fillRect(rect(), fade);
        VeltoTextBlock text(_title, VeltoText::navTitle(c));
        text.setWrap(false);
        text.setAlignment(Qt::AlignHCenter);
        // The height is measured at the width used for drawing; a title 22 high starts at y 11.
        const qreal h = text.layout(width() - 40).height;
        text.draw(&p, QPointF(20, (44 - h) / 2), width() - 40);
    }

private:
    QString _title;
    qreal _opacity = 0;
};

}  // namespace

MobileLargeTitlePage::MobileLargeTitlePage(QString title, QWidget* content, QMargins contentInsets,
                                           QWidget* parent)
    : QWidget(parent), _title(std::move(title)) {
    _scroll = new QScrollArea(this);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    useVeltoScrollBar(_scroll);
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* header =
        new VeltoLabel(_title, [](const VeltoColorScheme& c) { return VeltoText::largeTitle(c); });
    header->setObjectName("largeTitle");
    header->setMaxLines(1);
    header->setAccessibleName(_title);
    veltoSetAccessibleRole(header, QAccessible::Heading);
    auto* headerRow = new QWidget;
    auto* headerLayout = new QVBoxLayout(headerRow);
    headerLayout->setContentsMargins(20, 20, 20, 8);
    headerLayout->addWidget(header);
    layout->addWidget(headerRow);
    auto* body = new QWidget;
    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(contentInsets);
    bodyLayout->addWidget(content);
    layout->addWidget(body);
    // The resizable column is at least as tall as the viewport. The stretch takes the surplus, so
    // short content stays at the top.
    layout->addStretch(1);
    _scroll->setWidget(column);
    // QScrollArea::setWidget() turns on background filling for the column, so this must come after
    // it.
    _scroll->viewport()->setAutoFillBackground(false);
    column->setAutoFillBackground(false);

    // The bar is a child of the page, not of the scrolled column, so it stays in place while the
    // content moves.
    auto* bar = new LargeTitleBar(_title, this);
    bar->setObjectName("largeTitleBar");
    _bar = bar;
    // Only this page's own scroll view moves the bar; nested scrollables have their own bars.
    connect(_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this, bar](int value) {
        _barOpacity = largeTitleBarOpacity(value);
        bar->setOpacity(_barOpacity);
    });
}

void MobileLargeTitlePage::resizeEvent(QResizeEvent*) {
    // The scroll area fills the page and the bar overlaps its top 72, so content passes beneath
    // the bar; raise() keeps that stacking.
    _scroll->setGeometry(rect());
    _bar->setGeometry(0, 0, width(), 72);
    _bar->raise();
}

}  // namespace tessaro
