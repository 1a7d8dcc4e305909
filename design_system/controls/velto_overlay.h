#pragma once

#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <coroutine>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

// An in-window modal overlay: a barrier over the whole window with one card on it. A tap on the
// barrier outside the card or the Esc key closes it with no value. The result is awaited as a
// coroutine; it always arrives, also when the window is destroyed first (then with no value).
//
// The App frame closes every open overlay with no value when the vault locks: dismissAll(window).
class VeltoOverlay : public QWidget {
    Q_OBJECT
public:
    // Opens over the window of `context`.
    VeltoOverlay(QWidget* context, QColor barrier);
    ~VeltoOverlay() override;

    void setCard(QWidget* card);
    QWidget* card() const { return _card; }

    // Closes with `result` (none: dismissed). Only the first call counts.
    void finish(std::optional<QVariant> result);
    void dismiss() { finish(std::nullopt); }
    bool isFinished() const { return _state->done; }

    // Awaits the result.
    QCoro::Task<std::optional<QVariant>> result();

    static QList<VeltoOverlay*> openOverlays(const QWidget* window);
    static void dismissAll(const QWidget* window);

signals:
    void finished();

protected:
    // Places the card; the default centres it, at most the window's size less 24 on each side.
    // Runs again whenever the card asks for another size.
    virtual void placeCard();
    // Paints behind the card (the barrier; subclasses add the card's shadow).
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Called once when finishing, before the overlay goes; may run a short exit animation and
    // must call done() at its end. The default calls done() at once.
    virtual void exitAnimation() { done(); }
    void done();

private:
    struct State {
        bool done = false;
        std::optional<QVariant> value;
        std::coroutine_handle<> waiter;
    };
    struct Awaiter {
        std::shared_ptr<State> state;
        bool await_ready() const noexcept { return state->done; }
        void await_suspend(std::coroutine_handle<> h) noexcept { state->waiter = h; }
        std::optional<QVariant> await_resume() { return state->value; }
    };
    void complete(std::optional<QVariant> result);

    QColor _barrier;
    QPointer<QWidget> _window;
    QPointer<QWidget> _previousFocus;
    QWidget* _card = nullptr;
    std::shared_ptr<State> _state = std::make_shared<State>();
    bool _closing = false;
};

// A process-wide count of overlays that cover native views; the feature tour of the phone layout
// sets it. Nothing in the design system reads it.
class VeltoOverlayDepth : public QObject {
    Q_OBJECT
public:
    static VeltoOverlayDepth& instance();
    int value() const { return _value; }
    void setValue(int value);

signals:
    void changed(int value);

private:
    int _value = 0;
};

// Whether a control may use a native platform view: never, every control is drawn here.
struct VeltoNativeGate {
    static constexpr bool nativeAllowed = false;
    template <typename Builder>
    static auto build(Builder&& builder) {
        return builder(nativeAllowed);
    }
};
