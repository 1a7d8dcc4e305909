#pragma once

#include <QWidget>

// Pointer and keyboard handling shared by the clickable controls: hover, press and keyboard focus
// flags that change only while the control is interactive, a tap on release inside the control
// (release outside cancels), Space/Return activation while focused, and the pointing-hand cursor
// while interactive.
class VeltoPressable : public QWidget {
    Q_OBJECT
public:
    explicit VeltoPressable(QWidget* parent = nullptr);

    bool isHovered() const { return _hovered; }
    bool isPressed() const { return _pressed; }
    bool isFocused() const { return _focused; }
    virtual bool isInteractive() const = 0;

signals:
    void tapped();

protected:
    // Called for a completed tap while interactive; emits tapped() by default.
    virtual void onTap() { emit tapped(); }
    // Called whenever a flag changed.
    virtual void stateChanged() { update(); }
    // Re-evaluates cursor and focus policy; call after interactivity changed.
    void refreshInteractivity(bool keyboardFocusable = true);

    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    bool _hovered = false;
    bool _pressed = false;
    bool _focused = false;
};
