/*
 * Builds a confirmation card on an overlay and turns the way it closes into an optional answer.
 * open() stacks the title, the message paragraphs and, for the danger tone, an icon tile, adds the
 * buttons and hands the framed result to the overlay it returns. Each button ends the dialog
 * through the overlay's finish() with its own value; show() awaits the overlay's result and
 * converts that value to a bool.
 */
#include "design_system/controls/confirm_dialog.h"

#include <QPainter>
#include <QVBoxLayout>

#include "design_system/controls/velto_button.h"
#include "design_system/controls/velto_dialog_frame.h"
#include "design_system/controls/velto_label.h"
#include "design_system/controls/velto_overlay.h"
#include "design_system/theme/velto_environment.h"

namespace {

// The 44 x 44 icon tile of a danger confirmation.
class IconTile : public QWidget {
public:
    IconTile(VeltoIcons icon, HintToneSeed tone, QWidget* parent = nullptr)
        : QWidget(parent), _icon(icon), _tone(tone) {
        setFixedSize(44, 44);
        setObjectName("confirmIconTile");
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Looked up at each paint, so the tile takes the scheme then in force. The icon is centred
        // at 22 = 44 / 2.
        const VeltoTonePair pair = hintToneSeedPair(velto(this), _tone);
        p.setPen(Qt::NoPen);
        p.setBrush(pair.soft);
        p.drawRoundedRect(QRectF(0, 0, 44, 44), 12, 12);
        paintVeltoIcon(&p, _icon, {22, 22}, 22, pair.strong);
    }

private:
    VeltoIcons _icon;
    HintToneSeed _tone;
};

}  // namespace

VeltoOverlay* ConfirmDialog::open(QWidget* context, const QString& confirmLabel,
                                  const QString& message, const QString& title,
                                  const ConfirmDialogOptions& options) {
    auto* overlay = new VeltoOverlay(context, QColor::fromRgba(0x8A000000));

    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The tile depends on the tone alone: an icon passed with another tone is not shown, and
    // dangerConfirm affects only the confirm button.
    if (options.tone == HintToneSeed::danger) {
        column->addWidget(new IconTile(options.icon, options.tone), 0, Qt::AlignHCenter);
        column->addSpacing(16);
    }
    // The style callbacks hold the bare overlay pointer, so the labels must not outlive the
    // overlay.
    auto* titleLabel = new VeltoLabel(title, [overlay](const VeltoColorScheme&) {
        return veltoTheme(overlay).dialog.titleStyle;
    });
    titleLabel->setObjectName("confirmTitle");
    column->addWidget(titleLabel);
    column->addSpacing(16);
    // "A\n\nB" gives two paragraphs 12 px apart, while a single line break stays inside its
    // paragraph. An empty message still gives one empty paragraph.
    const QStringList paragraphs = message.split(QStringLiteral("\n\n"));
    for (int i = 0; i < paragraphs.size(); ++i) {
        if (i > 0) {
            column->addSpacing(12);
        }
        auto* paragraph = new VeltoBalancedText(paragraphs[i], [overlay](const VeltoColorScheme&) {
            return veltoTheme(overlay).dialog.contentStyle;
        });
        paragraph->setObjectName("confirmParagraph");
        column->addWidget(paragraph);
    }
    column->addStretch(1);

    // The guard turns null once the overlay is destroyed, so a callback that runs late does
    // nothing.
    QPointer<VeltoOverlay> guard(overlay);
    auto close = [guard](std::optional<QVariant> value) {
        return [guard, value] {
            if (guard)
                guard->finish(value);
        };
    };
    QList<QWidget*> buttons;
    VeltoButtonOptions primary;
    primary.variant = VeltoButtonVariant::primary;
    primary.destructive = options.dangerConfirm;
    auto* confirm = new VeltoButton(confirmLabel, close(QVariant(true)), primary);
    confirm->setObjectName("confirmButton");
    buttons.append(confirm);
    // The secondary button finishes with false and cancel with no value, so a caller must check
    // that there is a value before reading it.
    if (options.secondaryLabel) {
        VeltoButtonOptions ghost;
        ghost.variant = VeltoButtonVariant::ghost;
        ghost.destructive = options.secondaryDanger;
        auto* secondary = new VeltoButton(*options.secondaryLabel, close(QVariant(false)), ghost);
        secondary->setObjectName("secondaryButton");
        buttons.append(secondary);
    }
    VeltoButtonOptions ghost;
    ghost.variant = VeltoButtonVariant::ghost;
    const QString cancelText = options.cancelLabel.value_or(
        veltoText(context, QStringLiteral("Cancel"), QStringLiteral("取消")));
    auto* cancel = new VeltoButton(cancelText, close(std::nullopt), ghost);
    cancel->setObjectName("cancelButton");
    buttons.append(cancel);

    auto* frame = new VeltoDialogFrame(body, new VeltoButtonBar(buttons), 280, 400);
    frame->setObjectName("confirmDialog");
    frame->setAccessibleName(title);
    overlay->setCard(frame);
    return overlay;
}

// The strings and options are taken by value because the coroutine outlives the calling
// expression: references to temporaries would dangle after the first suspension.
QCoro::Task<std::optional<bool>> ConfirmDialog::show(QWidget* context, QString confirmLabel,
                                                     QString message, QString title,
                                                     ConfirmDialogOptions options) {
    VeltoOverlay* overlay = open(context, confirmLabel, message, title, options);
    auto pending = overlay->result();
    const std::optional<QVariant> result = co_await pending;
    // Tests whether a value is present, not whether it is true: false has to pass through as an
    // answer.
    if (!result) {
        co_return std::nullopt;
    }
    co_return result->toBool();
}
