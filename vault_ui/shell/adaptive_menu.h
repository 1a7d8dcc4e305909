#pragma once

// A choice among a few values that fits the layout: the design system's popup menu hung at the
// control that was pressed (at least `minWidth` wide, the `selected` value ticked) in the
// desktop and tablet layouts, and a bottom sheet of full-width rows in the phone layout or
// whenever no anchor is given (titled `sheetTitle`; destructive rows in the danger colour; the
// selected one with a check). Completes with the chosen value, or none when dismissed.

#include <QList>
#include <QString>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "design_system/controls/velto_menu.h"
#include "design_system/controls/velto_pressable.h"
#include "design_system/icons/velto_icons.h"
#include "vault_ui/shell/layout_mode.h"
#include "vault_ui/utils/mobile_sheet.h"

namespace tessaro {

template <typename T>
struct AdaptiveMenuItem {
    T value;
    QString label;
    std::optional<VeltoIcons> icon;
    bool destructive = false;
    bool dividerAbove = false;  // the popup menu's separator line above the entry
};

// One row of the sheet: 52 high, the icon at 18, the label at 13, a check when selected.
class AdaptiveMenuRow : public VeltoPressable {
    Q_OBJECT
public:
    AdaptiveMenuRow(std::optional<VeltoIcons> icon, QString label, bool destructive, bool selected,
                    std::function<void()> onTap, QWidget* parent = nullptr);

    QString label() const { return _label; }
    bool isDestructive() const { return _destructive; }
    bool isSelected() const { return _selected; }
    bool isInteractive() const override { return true; }
    QSize sizeHint() const override;

    static constexpr int kHeight = 52;

protected:
    void onTap() override;
    void paintEvent(QPaintEvent*) override;

private:
    std::optional<VeltoIcons> _icon;
    QString _label;
    bool _destructive;
    bool _selected;
    std::function<void()> _onTap;
};

struct AdaptiveSheetRow {
    std::optional<VeltoIcons> icon;
    QString label;
    bool destructive = false;
    bool selected = false;
};

// Opens the sheet form; its result is the chosen row's index.
ui::MobileSheetOverlay* openAdaptiveMenuSheet(QWidget* context, QList<AdaptiveSheetRow> rows,
                                              const QString& sheetTitle);

// Whether a menu opened from `context` with or without an anchor shows as a sheet.
bool adaptiveMenuShowsSheet(const QWidget* context, const QWidget* anchor);

template <typename T>
QCoro::Task<std::optional<T>> showAdaptiveMenu(QWidget* context, QList<AdaptiveMenuItem<T>> items,
                                               QWidget* anchor, qreal minWidth = 180,
                                               std::optional<T> selected = std::nullopt,
                                               QString sheetTitle = {}) {
    if (!adaptiveMenuShowsSheet(context, anchor)) {
        QList<VeltoMenuItem<T>> entries;
        for (const auto& item : items)
            entries.append({item.value, item.label, item.icon, item.dividerAbove});
        VeltoMenuOptions<T> options;
        options.minWidth = minWidth;
        options.selected = selected;
        auto chosen = showVeltoMenu<T>(anchor, context, std::move(entries), std::move(options));
        co_return co_await chosen;
    }
    QList<AdaptiveSheetRow> rows;
    for (const auto& item : items)
        rows.append({item.icon, item.label, item.destructive, selected && *selected == item.value});
    ui::MobileSheetOverlay* sheet = openAdaptiveMenuSheet(context, std::move(rows), sheetTitle);
    auto pending = sheet->result();  // named: see VeltoOverlay::result
    const std::optional<QVariant> chosen = co_await pending;
    if (!chosen)
        co_return std::nullopt;
    const int index = chosen->toInt();
    if (index < 0 || index >= items.size())
        co_return std::nullopt;
    co_return items[index].value;
}

}  // namespace tessaro
