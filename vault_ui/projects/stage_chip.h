#pragma once

// The pill-shaped environment chip of the project editor and the project detail: 28 high, the
// optional icon and the label in a 12-point monospace face. Selected: the selection fill with
// accent text; otherwise secondary text on the muted fill, the hover fill under the pointer.
// The whole chip is one button named and tipped with its label.

#include <QString>
#include <functional>
#include <optional>

#include "design_system/controls/velto_pressable.h"
#include "design_system/icons/velto_icons.h"

namespace tessaro::ui {

class StageChip : public VeltoPressable {
    Q_OBJECT
public:
    StageChip(QString label, bool selected, std::optional<VeltoIcons> icon,
              std::function<void()> onTap, QWidget* parent = nullptr);

    const QString& label() const { return _label; }
    bool isSelected() const { return _selected; }
    void setLabel(const QString& label);
    bool isInteractive() const override { return static_cast<bool>(_onTap); }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void onTap() override;
    void paintEvent(QPaintEvent*) override;

private:
    QString _label;
    bool _selected;
    std::optional<VeltoIcons> _icon;
    std::function<void()> _onTap;
};

// A one-line box the height of an input (38) showing a label in the tertiary colour with an
// ellipsis and a small chevron; a tap runs the action. The label is also its tooltip.
class PickerBox : public VeltoPressable {
    Q_OBJECT
public:
    PickerBox(QString label, std::function<void()> onTap, QWidget* parent = nullptr);
    bool isInteractive() const override { return static_cast<bool>(_onTap); }
    QSize sizeHint() const override { return {160, 38}; }
    QSize minimumSizeHint() const override { return {60, 38}; }

protected:
    void onTap() override;
    void paintEvent(QPaintEvent*) override;

private:
    QString _label;
    std::function<void()> _onTap;
};

// A row of widgets that wraps onto further lines, `spacing` apart both ways.
class ChipFlow : public QWidget {
    Q_OBJECT
public:
    explicit ChipFlow(int spacing = 8, QWidget* parent = nullptr);
    void add(QWidget* w);
    void clear();
    QList<QWidget*> items() const { return _items; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return place(width, false); }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    int place(int width, bool apply) const;
    QList<QWidget*> _items;
    int _spacing;
};

}  // namespace tessaro::ui
