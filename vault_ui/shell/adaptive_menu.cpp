/*
 * Paints the rows of a phone-style menu and gathers them into a bottom sheet. Each row is built
 * with a callback that knows its position in the list, and a tap finishes the sheet with that
 * index as its result. showAdaptiveMenu awaits the result and maps the index back to an item's
 * value, so the rows must keep the order of the items they were made from.
 */
#include "vault_ui/shell/adaptive_menu.h"

#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "design_system/controls/velto_accessibility.h"
#include "design_system/theme/velto_environment.h"
#include "design_system/utils/velto_text_block.h"

namespace tessaro {

AdaptiveMenuRow::AdaptiveMenuRow(std::optional<VeltoIcons> icon, QString label, bool destructive,
                                 bool selected, std::function<void()> onTap, QWidget* parent)
    : VeltoPressable(parent),
      _icon(icon),
      _label(std::move(label)),
      _destructive(destructive),
      _selected(selected),
      _onTap(std::move(onTap)) {
    setObjectName("adaptiveMenuRow");
    setFixedHeight(kHeight);
    veltoSetAccessibleRole(this, QAccessible::Button);
    veltoSetAccessibleSelected(this, selected);
    setAccessibleName(_label);
    refreshInteractivity();
}

QSize AdaptiveMenuRow::sizeHint() const {
    return {240, kHeight};
}

void AdaptiveMenuRow::onTap() {
    if (_onTap)
        _onTap();
}

void AdaptiveMenuRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const VeltoColorScheme& c = velto(this);
    if (isPressed() || isHovered())
        p.fillRect(rect(), isPressed() ? c.fill : c.sidebarHover);
    const QColor color = _destructive ? c.danger : c.textPrimary;
    qreal x = 16;
    if (_icon) {
        paintVeltoIcon(&p, *_icon, QPointF(x + 9, height() / 2.0), 18, color);
        x += 18 + 14;
    }
    // Icon and check each narrow the span left for the label. In a row 240 wide with both, x
    // becomes 48 and right 194, so the label is laid out in 146.
    qreal right = width() - 16;
    if (_selected) {
        paintVeltoIcon(&p, VeltoIcons::check, QPointF(right - 9, height() / 2.0), 18, c.accent);
        right -= 18 + 12;
    }
    VeltoTextStyle s;
    s.size = 13;
    s.color = color;
    VeltoTextBlock block(_label, s);
    block.setWrap(false);
    block.setMaxLines(1);
    const qreal h = block.layout(right - x).height;
    block.draw(&p, QPointF(x, (height() - h) / 2.0), right - x);
}

bool adaptiveMenuShowsSheet(const QWidget* context, const QWidget* anchor) {
    return anchor == nullptr || layoutModeOf(context) == LayoutMode::mobile;
}

ui::MobileSheetOverlay* openAdaptiveMenuSheet(QWidget* context, QList<AdaptiveSheetRow> rows,
                                              const QString& sheetTitle) {
    auto* list = new QWidget;
    list->setObjectName("adaptiveMenuSheetRows");
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 8);
    column->setSpacing(0);
    // The rows close the sheet they are in; it is made after them.
    auto sheet = std::make_shared<QPointer<ui::MobileSheetOverlay>>();
    for (int i = 0; i < rows.size(); ++i) {
        const AdaptiveSheetRow& r = rows[i];
        column->addWidget(
            new AdaptiveMenuRow(r.icon, r.label, r.destructive, r.selected, [sheet, i] {
                // The shared holder is still empty while the rows are built and is filled once the
                // sheet exists. Being a QPointer, it reads null again after the sheet is
                // destroyed, so a late tap does nothing. The index is captured by value because
                // the loop variable changes.
                if (*sheet)
                    (*sheet)->finish(QVariant(i));
            }));
    }
    *sheet = ui::openMobileSheet(context, list, {.title = sheetTitle});
    (*sheet)->sheet()->setObjectName("adaptiveMenuSheet");
    return *sheet;
}

}  // namespace tessaro
