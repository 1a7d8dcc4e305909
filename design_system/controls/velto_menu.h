#pragma once

#include <QList>
#include <QString>

#include <optional>

#include <qcoro/qcorotask.h>

#include "design_system/controls/velto_overlay.h"
#include "design_system/icons/velto_icons.h"

class VeltoTween;

// One entry of a popup menu; `value` is returned when it is chosen.
template <typename T>
struct VeltoMenuItem {
    T value;
    QString label;
    std::optional<VeltoIcons> icon;
    bool dividerAbove = false;
};

template <typename T>
struct VeltoMenuOptions {
    std::optional<QList<T>> checkedValues;  // ticked values of a multi-choice menu
    qreal minWidth = 140;
    std::optional<T> selected;  // the one current value (ticked)
};

// What the menu draws of one entry.
struct VeltoMenuEntry {
    QString label;
    std::optional<VeltoIcons> icon;
    bool dividerAbove = false;
    bool ticked = false;
};

// The painted card of a popup menu: rows 26 high, dividers 9 high, a tick column when the menu
// has a current value. Keyboard: Up/Down/Home/End move, Return/Enter/Space choose.
class VeltoMenuCard : public QWidget {
    Q_OBJECT
public:
    VeltoMenuCard(QList<VeltoMenuEntry> entries, bool tickColumn, qreal minWidth,
                  QWidget* parent = nullptr);

    int highlighted() const { return _highlighted; }
    void setHighlighted(int index);
    void moveHighlight(int step);
    QRectF rowRect(int index) const;
    int rowAt(const QPointF& pos) const;
    bool hasTickColumn() const { return _tickColumn; }
    const QList<VeltoMenuEntry>& entries() const { return _entries; }
    void setOpacity(qreal opacity);
    QSize sizeHint() const override;

signals:
    void chosen(int index);

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QList<VeltoMenuEntry> _entries;
    QList<QWidget*> _rowNodes;  // one accessible menu item per row
    bool _tickColumn;
    qreal _minWidth;
    int _highlighted = -1;
    qreal _opacity = 1;
};

// The overlay of a popup menu: a transparent barrier with the card hung below the anchor.
class VeltoMenuOverlay : public VeltoOverlay {
    Q_OBJECT
public:
    VeltoMenuOverlay(QWidget* anchor, QWidget* context, QList<VeltoMenuEntry> entries,
                     bool tickColumn, qreal minWidth);
    VeltoMenuCard* menuCard() const { return _menu; }

protected:
    void placeCard() override;
    void paintEvent(QPaintEvent*) override;
    void keyPressEvent(QKeyEvent* event) override;
    void exitAnimation() override;

private:
    QPointer<QWidget> _anchor;
    QRect _anchorRect;
    qreal _minWidth;
    VeltoMenuCard* _menu;
    VeltoTween* _fade;
};

// Opens the menu (the result is the chosen entry's index); showVeltoMenu awaits it.
VeltoMenuOverlay* openVeltoMenu(QWidget* anchor, QWidget* context, QList<VeltoMenuEntry> entries,
                                bool tickColumn, qreal minWidth);

// A small popup menu hung 4 below `anchor`, in the window of `context` (the anchor's when null).
// Completes with the chosen entry's value, or no value when dismissed (outside tap, Esc).
template <typename T>
QCoro::Task<std::optional<T>> showVeltoMenu(QWidget* anchor, QWidget* context,
                                            QList<VeltoMenuItem<T>> items,
                                            VeltoMenuOptions<T> options = {}) {
    const bool tickColumn = options.selected.has_value() || options.checkedValues.has_value();
    QList<VeltoMenuEntry> entries;
    for (const auto& item : items) {
        const bool ticked = (options.selected && *options.selected == item.value) ||
                            (options.checkedValues && options.checkedValues->contains(item.value));
        entries.append({item.label, item.icon, item.dividerAbove, ticked});
    }
    VeltoMenuOverlay* overlay =
        openVeltoMenu(anchor, context, std::move(entries), tickColumn, options.minWidth);
    auto pending = overlay->result();  // named: see VeltoOverlay::result
    const std::optional<QVariant> chosen = co_await pending;
    if (!chosen) {
        co_return std::nullopt;
    }
    const int index = chosen->toInt();
    if (index < 0 || index >= items.size()) {
        co_return std::nullopt;
    }
    co_return items[index].value;
}
