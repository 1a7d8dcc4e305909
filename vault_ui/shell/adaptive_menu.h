#pragma once

// A choice among a few values: the design system's popup menu anchored at the control that was
// pressed, at least `minWidth` wide, with the current value ticked.

#include <QList>
#include <QString>
#include <QWidget>
#include <optional>

#include <qcoro/qcorotask.h>

#include "design_system/controls/velto_menu.h"
#include "design_system/icons/velto_icons.h"

namespace tessaro {

template <typename T>
struct AdaptiveMenuItem {
    T value;
    QString label;
    std::optional<VeltoIcons> icon;
    bool destructive = false;
};

template <typename T>
QCoro::Task<std::optional<T>> showAdaptiveMenu(QWidget* context, QList<AdaptiveMenuItem<T>> items,
                                               QWidget* anchor, qreal minWidth = 180,
                                               std::optional<T> selected = std::nullopt,
                                               QString sheetTitle = {}) {
    (void)sheetTitle;
    QList<VeltoMenuItem<T>> entries;
    for (const auto& item : items)
        entries.append({item.value, item.label, item.icon, false});
    VeltoMenuOptions<T> options;
    options.minWidth = minWidth;
    options.selected = selected;
    auto chosen = showVeltoMenu<T>(anchor, context, std::move(entries), std::move(options));
    co_return co_await chosen;
}

}  // namespace tessaro
