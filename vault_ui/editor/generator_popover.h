#pragma once

// The gear button beside a password field: it opens the generator panel as a floating card next
// to the button (a bottom sheet in the phone layout) and hands every generated password to its
// host. Each opening builds a fresh panel from the field's current text.
//
// Where the card opens: 340 wide, allowing 440 high, 8 from every edge; below the button when
// it fits, else above, else as low as the window allows.

#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>
#include <functional>

#include "app_core/state/state.h"

class VeltoIconButton;
#include "design_system/controls/velto_overlay.h"

namespace tessaro::ui {

inline constexpr int kGeneratorCardWidth = 340;
inline constexpr int kGeneratorCardHeight = 440;
inline constexpr int kGeneratorCardMargin = 8;

// `button` in overlay coordinates, `overlay` the overlay's size: the card's top left corner.
QPoint generatorCardPosition(const QRect& button, const QSize& overlay);

class PasswordGeneratorPopover : public QWidget {
    Q_OBJECT
public:
    // `currentText` is read at each opening; `onGenerated` receives every generated password.
    PasswordGeneratorPopover(state::ProviderContainer& ref, std::function<QString()> currentText,
                             std::function<void(const QString&)> onGenerated,
                             QWidget* parent = nullptr);

    bool isOpen() const { return _open; }
    int openings() const { return _counter; }
    VeltoOverlay* overlay() const { return _overlay; }
    VeltoIconButton* button() const { return _button; }
    void toggle();
    void close();

private:
    void openCard();
    void openSheet();

    state::ProviderContainer& _ref;
    std::function<QString()> _currentText;
    std::function<void(const QString&)> _onGenerated;
    VeltoIconButton* _button = nullptr;
    QPointer<VeltoOverlay> _overlay;
    bool _open = false;
    int _counter = 0;
};

}  // namespace tessaro::ui
