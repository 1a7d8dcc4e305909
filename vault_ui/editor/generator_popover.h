#pragma once

// Where the generator card opens beside its gear button: 340 wide, allowing 440 high, 8 from
// every edge; below the button when it fits, else above, else as low as the window allows.

#include <QPoint>
#include <QRect>
#include <QSize>

namespace tessaro::ui {

inline constexpr int kGeneratorCardWidth = 340;
inline constexpr int kGeneratorCardHeight = 440;
inline constexpr int kGeneratorCardMargin = 8;

// `button` in overlay coordinates, `overlay` the overlay's size: the card's top left corner.
QPoint generatorCardPosition(const QRect& button, const QSize& overlay);

}  // namespace tessaro::ui
