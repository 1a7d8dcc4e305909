/*
 * Declares a fixed-size icon button whose colours are worked out from its flags on request and
 * whose taps go to one stored callback.
 */
#pragma once

#include <functional>

#include "design_system/controls/velto_pressable.h"
#include "design_system/icons/velto_icons.h"

class VeltoTween;

// The square icon-only button of toolbars and field actions. `active` (pinned, favourite) wins
// over `destructive`. The tooltip is also the accessible name.
class VeltoIconButton : public VeltoPressable {
    Q_OBJECT
public:
    VeltoIconButton(VeltoIcons icon, std::function<void()> onPressed = {}, QString tooltip = {},
                    qreal size = 28, QWidget* parent = nullptr);

    void setIcon(VeltoIcons icon);
    void setOnPressed(std::function<void()> onPressed);
    void setTooltip(const QString& tooltip);
    void setActive(bool active);
    void setDestructive(bool destructive);

    VeltoIcons icon() const { return _icon; }
    // An empty callback makes the button inert; there is no separate disabled flag, so
    // setOnPressed({}) is the way to switch it off.
    bool isInteractive() const override { return static_cast<bool>(_onPressed); }
    QColor currentIconColor() const;
    QColor currentBackground() const;
    QSize sizeHint() const override;

protected:
    void onTap() override;
    void stateChanged() override;
    void paintEvent(QPaintEvent*) override;

private:
    VeltoIcons _icon;
    std::function<void()> _onPressed;
    // Side of the painted square; sizeHint rounds it up to whole pixels, so 27.5 takes 28.
    qreal _size;
    bool _active = false;
    bool _destructive = false;
    VeltoTween* _scale;
    VeltoTween* _opacity;
};
