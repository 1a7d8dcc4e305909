/*
 * Assembles dialog cards inside an overlay and draws the spinner used for work in progress. The
 * general opener stacks title, body and buttons into a frame; the progress opener builds a body
 * with the spinner and passes it through the same path as a blocking dialog, then hides the title.
 * The title label is found again by its object name, which ties the opener and the lookup
 * together.
 */
#include "vault_ui/utils/form_dialog.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "design_system/controls/velto_dialog_frame.h"
#include "design_system/controls/velto_label.h"
#include "design_system/controls/velto_overlay.h"
#include "design_system/controls/velto_tween.h"
#include "design_system/theme/velto_environment.h"
#include "design_system/theme/velto_theme.h"

namespace tessaro::ui {

namespace {

// An overlay only its owner closes: no barrier tap, no Esc.
class BlockingOverlay final : public VeltoOverlay {
public:
    using VeltoOverlay::VeltoOverlay;

protected:
    // Accepting without calling the base class keeps the overlay's own handling from running and
    // stops the event from travelling on to the widgets behind it.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void keyPressEvent(QKeyEvent* event) override { event->accept(); }
};

}  // namespace

VeltoOverlay* openFormDialog(QWidget* context, const QString& title, QWidget* body,
                             const QList<QWidget*>& buttons, const FormDialogOptions& options) {
    const QColor barrier = QColor::fromRgba(0x8A000000);
    // The colour is read as AARRGGBB: alpha 0x8A is 138 of 255, a black of about 54% opacity.
    VeltoOverlay* overlay = options.blocking ? new BlockingOverlay(context, barrier)
                                             : new VeltoOverlay(context, barrier);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    // Copied out because options may be a temporary, as in openProgressDialog, and the style
    // function can run after this call returns.
    QColor VeltoColorScheme::*color = options.titleColor;
    auto* titleLabel = new VeltoLabel(title, [overlay, color](const VeltoColorScheme& c) {
        const VeltoTextStyle s = veltoTheme(overlay).dialog.titleStyle;
        return color ? s.withColor(c.*color) : s;
    });
    titleLabel->setObjectName(QStringLiteral("dialogTitle"));
    column->addWidget(titleLabel);
    // The layout makes content the parent of body, so the caller no longer owns it.
    column->addWidget(body);
    QWidget* actions = buttons.isEmpty() ? nullptr : new VeltoButtonBar(buttons);
    auto* frame = new VeltoDialogFrame(content, actions, options.minWidth, options.maxWidth);
    frame->setAccessibleName(title);
    overlay->setCard(frame);
    return overlay;
}

VeltoOverlay* openProgressDialog(QWidget* context, const QList<QWidget*>& lines,
                                 const QList<QWidget*>& buttons, qreal maxWidth,
                                 const QString& name) {
    auto* body = new QWidget;
    auto* row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    row->addWidget(new BusySpinner, 0, Qt::AlignTop);
    auto* text = new QVBoxLayout;
    text->setSpacing(4);
    for (QWidget* line : lines)
        text->addWidget(line);
    row->addLayout(text, 1);
    VeltoOverlay* overlay = openFormDialog(
        context, {}, body, buttons, {.minWidth = 280, .maxWidth = maxWidth, .blocking = true});
    // A hidden widget takes no room in the layout, so the 16px gap below the empty title goes too.
    if (VeltoLabel* title = formDialogTitle(overlay))
        title->hide();
    overlay->setObjectName(name);
    return overlay;
}

BusySpinner::BusySpinner(QWidget* parent) : QWidget(parent) {
    setFixedSize(22, 22);
    _turn = new VeltoTween(this, 0.0);
    // Values 0 and 1 paint the same angle, so the jump back is invisible, and the linear curve
    // keeps the speed even across it.
    connect(_turn, &VeltoTween::finished, this, [this] {
        _turn->jumpTo(0);
        _turn->animateTo(1, 1000, QEasingCurve::Linear);
    });
    _turn->animateTo(1, 1000, QEasingCurve::Linear);
}

void BusySpinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(11, 11);
    p.rotate(360 * _turn->value());
    p.setPen(QPen(velto(this).accent, 2.4, Qt::SolidLine, Qt::RoundCap));
    // Angles are in sixteenths of a degree: from twelve o'clock, three quarters clockwise. Radius
    // 9.8 plus half the 2.4 stroke is 11, which just fits the widget.
    p.drawArc(QRectF(-9.8, -9.8, 19.6, 19.6), 90 * 16, -270 * 16);
}

VeltoLabel* formDialogTitle(VeltoOverlay* overlay) {
    return overlay ? overlay->findChild<VeltoLabel*>(QStringLiteral("dialogTitle")) : nullptr;
}

}  // namespace tessaro::ui
