/*
 * Opens the password generator from a small gear button, as a floating card in a window at least
 * 600 px wide and as a bottom sheet below that. Both routes read the host's current text at
 * opening, build a new panel with it and pass the host's callback to that panel. The card hangs in
 * a transparent overlay that works out its place beside the gear and paints its shadows. The open
 * flag and the button's active look belong to the card route and are reset both by close() and by
 * the overlay's own finish.
 */
#include "vault_ui/editor/generator_popover.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "design_system/controls/velto_icon_button.h"
#include "design_system/controls/velto_overlay.h"
#include "design_system/icons/velto_icons.h"
#include "design_system/theme/velto_environment.h"
#include "vault_ui/editor/password_generator_panel.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/utils/mobile_sheet.h"

namespace tessaro::ui {

// Lines the card's right edge up with the button's, then pushes it inside the margins. In a 1000
// by 800 overlay with a 28 px button at (900, 100), left is 900 + 28 - 340 = 588 and top is 100 +
// 28 + 8 = 136; the card would end at 576, inside 792, so it opens below.
QPoint generatorCardPosition(const QRect& button, const QSize& overlay) {
    const int w = kGeneratorCardWidth;
    const int h = kGeneratorCardHeight;
    const int m = kGeneratorCardMargin;
    int left = button.x() + button.width() - w;
    if (left < m)
        left = m;
    if (left + w > overlay.width() - m)
        left = overlay.width() - w - m;
    int top = button.y() + button.height() + m;
    if (top + h > overlay.height() - m) {
        // With the same button at y = 700 the card would end at 1176, so it goes above at 700 -
        // 440 - 8 = 252. When neither side has room, as at y = 300 in an overlay 600 high, it sits
        // at 600 - 440 - 8 = 152.
        top = button.y() - h - m;
        if (top < m)
            top = std::max(overlay.height() - h - m, m);
    }
    return {left, top};
}

namespace {

// The frame around the panel: a 1 px border, corner radius 14 and two soft shadows.
class PopoverCard : public QWidget {
public:
    explicit PopoverCard(QWidget* parent = nullptr) : QWidget(parent) {
        setObjectName(QStringLiteral("generatorCard"));
        auto* v = new QVBoxLayout(this);
        v->setContentsMargins(1, 1, 1, 1);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const VeltoColorScheme& c = velto(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // The half pixel inset centres the 1 px pen on whole pixels, so the border stays sharp and
        // inside the widget.
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
        p.fillPath(path, c.surface);
        p.setPen(QPen(c.border, 1));
        p.drawPath(path);
    }
};

// The transparent layer that holds the card beside the gear button; a tap anywhere outside the
// card (the gear button included) closes it.
class PopoverOverlay : public VeltoOverlay {
public:
    PopoverOverlay(QWidget* context, QPointer<QWidget> anchor)
        : VeltoOverlay(context, Qt::transparent), _anchor(std::move(anchor)) {}

protected:
    void placeCard() override {
        if (!card())
            return;
        // Stays a null rectangle if the gear is gone, which puts the card at the margin in the top
        // left corner.
        QRect button;
        if (_anchor)
            button = QRect(_anchor->mapTo(window(), QPoint(0, 0)), _anchor->size());
        const QPoint at = generatorCardPosition(button, size());
        // The position was worked out for the full 440, so a shorter panel keeps that same top
        // left corner and only its lower edge moves up.
        const int h = std::min(card()->sizeHint().height(), kGeneratorCardHeight);
        card()->setGeometry(at.x(), at.y(), kGeneratorCardWidth, std::max(h, 1));
    }
    void paintEvent(QPaintEvent* event) override {
        VeltoOverlay::paintEvent(event);
        if (!card())
            return;
        // The card's two drop shadows, softened by a few stacked rounded rectangles.
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool dark = velto(this).background.lightness() < 128;
        const QRectF r = card()->geometry();
        // Stacks six rounded rectangles, largest first, with a sixth of the alpha in each, so the
        // overlaps grow darker towards the card. With a blur of 24 the outermost reaches 12 px
        // beyond the card and the innermost 2 px; dy shifts them all down. The corner radius grows
        // along, which keeps the outlines parallel.
        const auto shadow = [&](QColor color, qreal dy, qreal blur) {
            const int steps = 6;
            for (int i = steps; i >= 1; --i) {
                const qreal grow = blur * i / steps / 2;
                QColor c = color;
                c.setAlphaF(color.alphaF() / steps);
                p.setPen(Qt::NoPen);
                p.setBrush(c);
                p.drawRoundedRect(r.adjusted(-grow, -grow + dy, grow, grow + dy), 14 + grow,
                                  14 + grow);
            }
        };
        if (dark) {
            shadow(QColor::fromRgba(0x80000000), 8, 24);
            shadow(QColor::fromRgba(0x4D000000), 2, 6);
        } else {
            shadow(QColor::fromRgba(0x1A0F172A), 8, 24);
            shadow(QColor::fromRgba(0x0A0F172A), 2, 6);
        }
    }

private:
    QPointer<QWidget> _anchor;
};

}  // namespace

PasswordGeneratorPopover::PasswordGeneratorPopover(state::ProviderContainer& ref,
                                                   std::function<QString()> currentText,
                                                   std::function<void(const QString&)> onGenerated,
                                                   QWidget* parent)
    : QWidget(parent),
      _ref(ref),
      _currentText(std::move(currentText)),
      _onGenerated(std::move(onGenerated)) {
    auto* h = new QHBoxLayout(this);
    h->setContentsMargins(0, 0, 0, 0);
    const AppLocalizations* l = AppLocalizations::maybeOf(parent);
    _button = new VeltoIconButton(
        VeltoIcons::settings, [this] { toggle(); },
        l ? l->pick("Password generator", "密码生成器") : QStringLiteral("Password generator"), 28,
        this);
    _button->setObjectName(QStringLiteral("generatorGear"));
    h->addWidget(_button);
}

void PasswordGeneratorPopover::toggle() {
    // Width is tested before the open flag, so in a narrow window a press leads to the sheet
    // whatever the flag says.
    if (window()->width() < 600) {
        openSheet();
        return;
    }
    if (_open) {
        close();
        return;
    }
    openCard();
}

void PasswordGeneratorPopover::close() {
    if (!_open)
        return;
    // The flag and the button are reset before the overlay is dismissed. The finished handler in
    // openCard() sets the same values again, which does no harm, and covers the overlay closing by
    // itself.
    _open = false;
    _button->setActive(false);
    if (_overlay)
        _overlay->dismiss();
}

void PasswordGeneratorPopover::openCard() {
    _open = true;
    // Gives the panel of this opening its own object name; the sheet route counts with the same
    // number.
    ++_counter;
    _button->setActive(true);
    // Built inside the window first, so that the panel finds its language and the card its
    // size before it is placed.
    auto* card = new PopoverCard(window());
    card->hide();
    PasswordGeneratorPanel::Options options;
    options.initialValue = _currentText ? _currentText() : QString();
    options.compact = true;
    options.onGenerated = _onGenerated;
    auto* panel = new PasswordGeneratorPanel(_ref, options, card);
    panel->setObjectName(QStringLiteral("gen-panel-%1").arg(_counter));
    card->layout()->addWidget(panel);
    card->setFixedWidth(kGeneratorCardWidth);
    auto* overlay = new PopoverOverlay(this, _button);
    _overlay = overlay;
    overlay->setCard(card);
    QPointer<PasswordGeneratorPopover> self(this);
    QObject::connect(overlay, &VeltoOverlay::finished, this, [self] {
        if (!self)
            return;
        self->_open = false;
        self->_button->setActive(false);
    });
}

// Focus is dropped at once and the sheet built 120 ms later. The host's text is read inside the
// timer, so it is the text at that moment. This route leaves the open flag alone, so isOpen()
// speaks of the card.
void PasswordGeneratorPopover::openSheet() {
    if (QWidget* focused = window()->focusWidget())
        focused->clearFocus();
    QPointer<PasswordGeneratorPopover> self(this);
    // The keyboard goes before the sheet rises.
    QTimer::singleShot(120, this, [self] {
        if (!self)
            return;
        ++self->_counter;
        auto* content = new QWidget(self->window());
        content->hide();
        auto* v = new QVBoxLayout(content);
        v->setContentsMargins(0, 0, 0, 16);
        PasswordGeneratorPanel::Options options;
        options.initialValue = self->_currentText ? self->_currentText() : QString();
        options.compact = true;
        options.onGenerated = self->_onGenerated;
        auto* panel = new PasswordGeneratorPanel(self->_ref, options, content);
        panel->setObjectName(QStringLiteral("gen-sheet-%1").arg(self->_counter));
        v->addWidget(panel);
        const AppLocalizations& l = AppLocalizations::of(self);
        self->_overlay =
            openMobileSheet(self, content, {.title = l.pick("Password generator", "密码生成器")});
    });
}

}  // namespace tessaro::ui
