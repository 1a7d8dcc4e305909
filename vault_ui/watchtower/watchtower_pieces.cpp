/*
 * Provides the drawn and measured parts that the watchtower views are put together from. The card
 * and the line take their colours from the theme at each paint. StatGrid and LinkedParagraph have
 * a height that depends on their width: each uses one calculation both to answer the parent layout
 * and to place its children on resize, so the space reserved and the space used agree. The two
 * free functions assemble ready widgets for an item's icon and for a failed scan.
 */
#include "vault_ui/watchtower/watchtower_pieces.h"

#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app_core/services/favicons/favicon_service.h"
#include "design_system/controls/velto_button.h"
#include "design_system/controls/velto_label.h"
#include "design_system/controls/velto_tap_target.h"
#include "design_system/icons/brand_favicon.h"
#include "design_system/icons/category_icon.h"
#include "design_system/icons/velto_icons.h"
#include "design_system/theme/velto_environment.h"
#include "design_system/utils/velto_text_block.h"
#include "vault_ui/items/item_tile_text.h"
#include "vault_ui/l10n/app_localizations.h"

namespace tessaro::ui {

// Logins get a site icon that can fill in later; the other kinds get a fixed category icon and no
// subscription.
QWidget* itemLeadingIcon(state::ProviderContainer& ref, const VaultItem& item, qreal size,
                         QWidget* parent) {
    if (item.kind != ItemKind::login)
        return new CategoryIcon(categoryKeyOf(item.kind), size, 8, parent);
    const QString site = item.primaryUrl.value_or(QString());
    // Flattens three layers into plain bytes: no data yet or an error, data that holds no icon,
    // and an icon. The first two both give an empty array.
    const auto bytesOf = [](const state::AsyncValue<std::optional<QByteArray>>& v) {
        const auto data = v.valueIfData();
        return data && *data ? **data : QByteArray();
    };
    auto* favicon =
        new BrandFavicon(item.primaryUrl, item.title, bytesOf(ref.read(faviconBytesProvider(site))),
                         size, 8, parent);
    // The first read covers bytes already at hand, and this covers those that arrive later. The
    // favicon is also passed as the listener's context, since the lambda holds a bare pointer to
    // it.
    ref.listen(
        faviconBytesProvider(site), favicon,
        [favicon, bytesOf](const auto&, const auto& next) { favicon->setBytes(bytesOf(next)); });
    return favicon;
}

// ---- card and line

WatchtowerCard::WatchtowerCard(bool accentGlow, QWidget* parent)
    : QWidget(parent), _glow(accentGlow) {}

void WatchtowerCard::paintEvent(QPaintEvent*) {
    const VeltoColorScheme& c = velto(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A pen one pixel wide is centred on its path, so the half-pixel inset puts the border fully
    // on the outermost pixels; on the bare rect half of it would be cut off.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(c.hairline, 1));
    p.setBrush(c.surface);
    p.drawRoundedRect(r, 12, 12);
    // A second pass over the surface, fading from 10% accent at the top left to nothing at the
    // bottom right. It has no pen, so the border is not drawn twice.
    if (_glow) {
        QLinearGradient g(r.topLeft(), r.bottomRight());
        g.setColorAt(0, veltoWithAlpha(c.accent, 0.10));
        g.setColorAt(1, veltoWithAlpha(c.accent, 0.0));
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawRoundedRect(r, 12, 12);
    }
}

WatchtowerHairline::WatchtowerHairline(QWidget* parent) : QWidget(parent) {
    setFixedHeight(1);
}

void WatchtowerHairline::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), velto(this).hairline);
}

// ---- the grid

StatGrid::StatGrid(QList<QWidget*> cells, std::function<int(int)> columns, int spacing,
                   QWidget* parent)
    : QWidget(parent),
      _cells(std::move(cells)),
      _columnsFor(std::move(columns)),
      _spacing(spacing) {
    setObjectName(QStringLiteral("statGrid"));
    // The grid becomes the owner of the cells and positions them itself in resizeEvent; there is
    // no QLayout.
    for (QWidget* cell : _cells)
        cell->setParent(this);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Without this flag a parent layout would not ask for heightForWidth(). With no layout inside,
    // the size policy is what answers.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// Gives the tallest cell of each row. With 3 columns, a gap of 12 and a width of 624, a cell is
// (624 - 24) / 3 = 200 wide, and five cells make two rows. The lower bounds of 1 keep the division
// and the modulo valid if the callback returns 0, and the cell width positive in a very narrow
// grid.
QList<int> StatGrid::rowHeights(int width) const {
    const int columns = std::max(1, _columnsFor(width));
    const int cellWidth = std::max(1, (width - (columns - 1) * _spacing) / columns);
    QList<int> heights;
    for (qsizetype i = 0; i < _cells.size(); ++i) {
        QWidget* cell = _cells[i];
        const int h =
            cell->hasHeightForWidth() ? cell->heightForWidth(cellWidth) : cell->sizeHint().height();
        if (i % columns == 0)
            heights.append(h);
        else
            heights.last() = std::max(heights.last(), h);
    }
    return heights;
}

int StatGrid::heightForWidth(int width) const {
    const QList<int> heights = rowHeights(width);
    int total = 0;
    for (int h : heights)
        total += h;
    // Gaps lie between rows only: heights of 95 and 80 with a gap of 12 give 187. A grid without
    // cells gives 0, not a negative gap.
    return total + std::max<int>(0, int(heights.size()) - 1) * _spacing;
}

QSize StatGrid::sizeHint() const {
    const int w = std::max(width(), 300);
    return {w, heightForWidth(w)};
}

QSize StatGrid::minimumSizeHint() const {
    return {100, heightForWidth(std::max(width(), 100))};
}

void StatGrid::resizeEvent(QResizeEvent*) {
    // The same arithmetic as in rowHeights(); the two must stay in step, or the cells would be
    // placed at a width they were not measured for.
    const int columns = std::max(1, _columnsFor(width()));
    const int cellWidth = std::max(1, (width() - (columns - 1) * _spacing) / columns);
    const QList<int> heights = rowHeights(width());
    int y = 0;
    for (qsizetype i = 0; i < _cells.size(); ++i) {
        const int row = int(i) / columns;
        const int column = int(i) % columns;
        // y moves on at the first cell of each new row. With a first row 95 high and a gap of 12,
        // the second row starts at 107. Shorter cells are stretched to the height of their row.
        if (column == 0 && row > 0)
            y += heights[row - 1] + _spacing;
        _cells[i]->setGeometry(column * (cellWidth + _spacing), y, cellWidth, heights[row]);
    }
    // Both size hints depend on the current width, so the parent layout has to ask again after a
    // resize.
    updateGeometry();
}

// ---- the failure

QWidget* buildScanFailed(const QString& message, std::function<void()> onRetry, QWidget* parent) {
    const AppLocalizations& l = AppLocalizations::of(parent);
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("scanFailed"));
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(24, 24, 24, 24);
    col->setSpacing(10);
    // This stretch and the one at the end share the spare height equally, which keeps the block in
    // the vertical middle.
    col->addStretch(1);
    auto* icon = new VeltoIcon(VeltoIcons::shield, 36, {}, box);
    icon->setColorFn([](const VeltoColorScheme& c) { return c.danger; });
    col->addWidget(icon, 0, Qt::AlignHCenter);
    auto* title = new VeltoLabel(l.pick("Scan failed", "扫描失败"), &VeltoText::cardTitle, box);
    title->setAlignment(Qt::AlignHCenter);
    col->addWidget(title, 0, Qt::AlignHCenter);
    auto* text = new VeltoLabel(message, &VeltoText::rowSubtitle, box);
    text->setObjectName(QStringLiteral("scanFailedMessage"));
    text->setAlignment(Qt::AlignHCenter);
    text->setMaximumWidth(400);
    col->addWidget(text, 0, Qt::AlignHCenter);
    VeltoButtonOptions o;
    o.size = VeltoButtonSize::sm;
    o.leadingIcon = VeltoIcons::refresh;
    auto* retry = new VeltoButton(l.pick("Retry", "重试"), std::move(onRetry), o, box);
    retry->setObjectName(QStringLiteral("watchtowerRetry"));
    col->addSpacing(4);
    col->addWidget(retry, 0, Qt::AlignHCenter);
    col->addStretch(1);
    return box;
}

// ---- the paragraph with its link

LinkedParagraph::LinkedParagraph(QString text, VeltoTextStyle (*style)(const VeltoColorScheme&),
                                 QString linkLabel, std::function<void()> onLink, QWidget* parent)
    : QWidget(parent), _text(std::move(text).trimmed()), _style(style) {
    // The link takes the paragraph's font but not its colour, which is cleared. The text is
    // trimmed because place() adds the gap before the link itself.
    VeltoTextStyle linkStyle = style(velto(parent ? parent : this));
    linkStyle.color = QColor();
    _link = new VeltoTextLink(std::move(linkLabel), std::move(onLink), linkStyle, {}, this);
    _link->setObjectName(QStringLiteral("learnMoreLink"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

LinkedParagraph::Placement LinkedParagraph::place(int width) const {
    const VeltoTextStyle s = _style(velto(this));
    VeltoTextBlock block(_text, s);
    const auto metrics = block.layout(std::max(1, width));
    const QSize link = _link->sizeHint();
    const qreal gap = QFontMetricsF(s.font()).horizontalAdvance(QLatin1Char(' '));
    // The average height of a line, used to centre the link on the last one. Text without lines
    // falls back to the style's line height, which avoids a division by zero.
    const qreal line = metrics.lineCount > 0 ? metrics.height / metrics.lineCount : s.lineHeight();
    Placement out;
    if (metrics.lastLineWidth + gap + link.width() <= width) {
        out.link = QPoint(qRound(metrics.lastLineWidth + gap),
                          qRound(metrics.height - line + (line - link.height()) / 2));
        out.height = int(std::ceil(metrics.height));
    } else {
        out.link = QPoint(0, int(std::ceil(metrics.height)));
        out.height = int(std::ceil(metrics.height)) + link.height();
    }
    return out;
}

int LinkedParagraph::heightForWidth(int width) const {
    return place(width).height;
}

QSize LinkedParagraph::sizeHint() const {
    const int w = std::max(width(), 320);
    return {w, heightForWidth(w)};
}

QSize LinkedParagraph::minimumSizeHint() const {
    return {80, heightForWidth(std::max(width(), 80))};
}

// Uses the same place() as heightForWidth(), so the link lands inside the height that was
// reported.
void LinkedParagraph::resizeEvent(QResizeEvent*) {
    const Placement p = place(width());
    _link->setGeometry(QRect(p.link, _link->sizeHint()));
}

// Draws the text only; the link is a child widget and paints itself. Text and style must be the
// ones place() measures, or the link would no longer meet the end of the last line.
void LinkedParagraph::paintEvent(QPaintEvent*) {
    QPainter p(this);
    VeltoTextBlock block(_text, _style(velto(this)));
    block.draw(&p, {0, 0}, width());
}

}  // namespace tessaro::ui
