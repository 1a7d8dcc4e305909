/*
 * Builds a page from a fixed bar over a scroll area and paints the theme's background behind them.
 * The constructor does the wiring and leaves an empty column, nested in a row that centres it, for
 * callers to fill. An overlay on the viewport follows the vertical scroll bar and paints its fades
 * in that same background colour, so content seems to dissolve at an edge with more beyond it.
 */
#include "vault_ui/utils/sub_page_frame.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "design_system/controls/velto_icon_button.h"
#include "design_system/controls/velto_label.h"
#include "design_system/controls/velto_scroll_bar.h"
#include "design_system/theme/velto_environment.h"
#include "design_system/tokens/velto_text.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/shell/navigation.h"

namespace tessaro::ui {

namespace {

// The fades over the top and bottom edges of the scroll area's viewport, shown while there is
// more above or below.
class EdgeFades final : public QWidget {
public:
    // The overlay is a child of the viewport and not of the scrolled content, so it stays in place
    // while the content moves. No layout sizes it; the event filter does.
    explicit EdgeFades(QScrollArea* scroll) : QWidget(scroll->viewport()), _scroll(scroll) {
        // Without this the overlay would take the clicks meant for the content below it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        scroll->viewport()->installEventFilter(this);
        QScrollBar* bar = scroll->verticalScrollBar();
        connect(bar, &QScrollBar::valueChanged, this, [this] { update(); });
        // Content that grows or shrinks can bring or remove a fade without any scrolling.
        connect(bar, &QScrollBar::rangeChanged, this, [this] { update(); });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parent() && event->type() == QEvent::Resize) {
            setGeometry(static_cast<QWidget*>(parent())->rect());
            // The scrolled widget is a sibling inside the viewport, so the overlay must be on top
            // of it to be seen.
            raise();
        }
        // The viewport still has to handle its own resize.
        return false;
    }
    void paintEvent(QPaintEvent*) override {
        const QScrollBar* bar = _scroll->verticalScrollBar();
        const QColor bg = velto(this).background;
        // The same colour at alpha 0, so the gradient changes opacity and not hue.
        QColor clear = bg;
        clear.setAlpha(0);
        QPainter p(this);
        constexpr int kFade = 18;
        // With a range of 0 to 500, value 0 paints the bottom fade alone, 200 paints both and 500
        // the top one alone. Content that fits has equal ends and gets neither.
        if (bar->value() > bar->minimum()) {
            QLinearGradient g(0, 0, 0, kFade);
            g.setColorAt(0, bg);
            g.setColorAt(1, clear);
            p.fillRect(QRect(0, 0, width(), kFade), g);
        }
        if (bar->value() < bar->maximum()) {
            QLinearGradient g(0, height() - kFade, 0, height());
            g.setColorAt(0, clear);
            g.setColorAt(1, bg);
            p.fillRect(QRect(0, height() - kFade, width(), kFade), g);
        }
    }

private:
    QScrollArea* _scroll;
};

}  // namespace

SubPageFrame::SubPageFrame(state::ProviderContainer& ref, QString title, int maxWidth,
                           QMargins insets, QWidget* parent)
    : QWidget(parent) {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("subPageBar"));
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(8, 8, 16, 8);
    barRow->setSpacing(4);
    // The callback holds `ref` by reference, so the container must outlive this button.
    auto* back = new VeltoIconButton(
        VeltoIcons::chevronLeft,
        [&ref] {
            // Exceptions must not travel through Qt's event handling, so a std::exception from the
            // read or the pop ends here.
            try {
                ref.read(navigationProvider)->pop();
            } catch (const std::exception&) {
            }
        },
        l10n.pick("Back", "返回"), 32, bar);
    back->setObjectName(QStringLiteral("subPageBack"));
    barRow->addWidget(back);
    _title = new VeltoLabel(std::move(title), &VeltoText::cardTitle, bar);
    _title->setObjectName(QStringLiteral("subPageTitle"));
    _title->setMaxLines(1);
    barRow->addWidget(_title, 1);
    page->addWidget(bar);

    _scroll = new QScrollArea(this);
    _scroll->setObjectName(QStringLiteral("subPageScroll"));
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    useVeltoScrollBar(_scroll);
    _scroll->viewport()->setAutoFillBackground(false);
    // Created without a parent: setWidget below takes ownership.
    auto* holder = new QWidget;
    holder->setAutoFillBackground(false);
    auto* across = new QHBoxLayout(holder);
    across->setContentsMargins(insets);
    auto* content = new QWidget;
    content->setMaximumWidth(maxWidth);
    _column = new QVBoxLayout(content);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(8);
    // The content has the only stretch factor, so it takes the width first, up to its maximum, and
    // the two spacers share the rest. A viewport 1000 wide with side insets of 28 leaves 944; a
    // maximum of 720 then leaves 112 on either side.
    across->addStretch(0);
    across->addWidget(content, 1);
    across->addStretch(0);
    _scroll->setWidget(holder);
    page->addWidget(_scroll, 1);
    new EdgeFades(_scroll);
}

void SubPageFrame::setTitle(const QString& title) {
    _title->setText(title);
}

void SubPageFrame::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), velto(this).background);
}

}  // namespace tessaro::ui
