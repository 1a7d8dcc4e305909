#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "design_system/icons/velto_icons.h"
#include "design_system/tokens/velto_tones.h"

class VeltoDecorationLayer;
class VeltoTimer;

struct ToastOptions {
    std::optional<QString> actionLabel;
    int durationMs = 2000;
    VeltoIcons icon = VeltoIcons::check;
    std::function<void()> onAction;
    ToastTone tone = ToastTone::success;
};

// The one way a screen reports the result of an action: a dark pill near the bottom of the
// window. Only one toast is ever visible; a new one replaces whatever is showing.
struct ToastManager {
    // Shows `message` (at most two lines) over the window of `context` and returns at once. The
    // action appears only when both a label and a callback are given.
    static void show(QWidget* context, const QString& message, ToastOptions options = {});
    // Marks `bar` as a bar along the window's bottom edge (a phone tab bar): while it is shown,
    // toasts float 16 above it instead of over it.
    static void keepAbove(QWidget* bar);
};

// The pill of one toast.
class ToastBody : public QWidget {
    Q_OBJECT
public:
    ToastBody(QString message, ToastOptions options, QWidget* parent);

    const QString& message() const { return _message; }
    bool hasAction() const { return _hasAction; }
    const ToastOptions& options() const { return _options; }
    QRectF actionRect() const;
    QSize sizeHint() const override;
    // Lays the pill out for a window of `windowWidth` and returns its size.
    QSize layoutFor(int windowWidth);

signals:
    void actionTapped();

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    qreal messageWidthFor(qreal maxWidth) const;
    qreal fixedWidth() const;

    QString _message;
    ToastOptions _options;
    bool _hasAction;
    bool _actionPressed = false;
    qreal _messageWidth = 0;
    VeltoDecorationLayer* _shadow;
};

// The toast host of one window: shows one toast at a time, for its duration on the window's
// clock (see VeltoEnvironment).
class ToastHost : public QObject {
    Q_OBJECT
public:
    static ToastHost* of(QWidget* window);
    void show(const QString& message, ToastOptions options);
    // Dismisses the visible toast, if any.
    void dismiss();
    ToastBody* current() const { return _current; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit ToastHost(QWidget* window);
    void place();

    QPointer<QWidget> _window;
    QPointer<ToastBody> _current;
    std::unique_ptr<VeltoTimer> _timer;
};
