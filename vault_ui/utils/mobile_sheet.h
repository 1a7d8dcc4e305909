#pragma once

// The phone layout's bottom sheet: a panel along the bottom of the window with its top corners
// rounded, a grab handle, an optional title and the caller's content, no taller than a share of
// the window (0.85 by default) and as tall as its content otherwise; content taller than that
// scrolls inside it. A tap outside, Esc or a drag down closes it with no value; a drag down of
// more than 120 pixels, or a flick faster than 700 pixels a second, closes it, a shorter one
// springs back (a pointer held still for a moment before it lets go flicks nothing). With an
// on-screen keyboard up, the panel sits on the keyboard and its cap is taken of the height left
// above it. The content closes it with a value through the overlay (finish).
//
//   openMobileSheet(context, content, {title, maxHeightFactor})  opens it; await result()

#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <optional>

#include "design_system/controls/velto_overlay.h"

class QMouseEvent;
class QScrollArea;
class QVariantAnimation;

namespace tessaro::ui {

// A control inside a sheet that turns by a vertical drag sets this property to true: drags that
// start on it never move the sheet.
inline constexpr const char* kOwnsVerticalDrag = "ownsVerticalDrag";

struct MobileSheetOptions {
    QString title;  // none when empty
    qreal maxHeightFactor = 0.85;
};

class MobileSheet;

// The overlay that hosts a sheet: the barrier, the panel's place and the drag that closes it.
class MobileSheetOverlay : public VeltoOverlay {
    Q_OBJECT
public:
    MobileSheetOverlay(QWidget* context, QWidget* content, MobileSheetOptions options);

    MobileSheet* sheet() const { return _sheet; }
    qreal dragOffset() const { return _dragOffset; }
    qreal maxHeightFactor() const { return _options.maxHeightFactor; }
    // Moves the panel down by `by` pixels (a negative step first closes the gap, then scrolls).
    // Used by the drag and by tests.
    void dragBy(qreal by);
    // Ends a drag with a downward speed in pixels a second: closes or springs back.
    void release(qreal downwardSpeed);
    // How much of the window's bottom the on-screen keyboard covers, in pixels: what the input
    // method reports, or what was set here (a machine without an on-screen keyboard never
    // reports one; a negative value returns to the input method's).
    int keyboardInset() const;
    void setKeyboardInset(int pixels);

    static constexpr qreal kCloseDistance = 120;
    static constexpr qreal kCloseSpeed = 700;

protected:
    void placeCard() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watchDrags(QWidget* root);
    bool atTop() const;
    void scrollContentBy(qreal by);
    qint64 sinceLastMove(const QMouseEvent* event) const;

    MobileSheetOptions _options;
    MobileSheet* _sheet = nullptr;
    qreal _dragOffset = 0;
    QPointer<QVariantAnimation> _snapBack;
    // The drag under way: where it started, the last point and when, and whether the sheet
    // took it over from the content.
    std::optional<QPointF> _pressAt;
    QPointF _lastAt;
    QElapsedTimer _lastTime;
    quint64 _lastStamp = 0;
    qreal _speed = 0;
    bool _dragging = false;
    bool _cancelling = false;
    int _keyboardInsetSet = -1;
};

// The panel: handle, title and content; it paints the rounded surface.
class MobileSheet : public QWidget {
    Q_OBJECT
public:
    MobileSheet(QWidget* content, const QString& title, QWidget* parent = nullptr);

    QWidget* content() const { return _content; }
    QScrollArea* scrollArea() const { return _scroll; }
    // The panel's height for its content, before the cap.
    int naturalHeight(int width) const;

    static constexpr qreal kHandleTop = 12;
    static constexpr qreal kHandleHeight = 5;
    static constexpr qreal kHandleBottom = 8;

protected:
    void paintEvent(QPaintEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* _content;
    QWidget* _title = nullptr;
    QScrollArea* _scroll;
};

// Opens a sheet over the window of `context` holding `content` (the sheet owns it).
MobileSheetOverlay* openMobileSheet(QWidget* context, QWidget* content,
                                    MobileSheetOptions options = {});

}  // namespace tessaro::ui
