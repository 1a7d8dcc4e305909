#pragma once

// The slider puzzle: a picture panel with a background and a puzzle strip, and a control bar
// whose handle the user drags to the right until the strip fits. The view loads a challenge
// once it comes within 200 pixels of the screen, samples the drag, sends the answer and deals
// with every failure itself (a message in the bar, a pause, a reload, a countdown after a rate
// limit, and a stop after five refused answers until the bar is tapped). Its owner hears only of
// success, through `onSuccess`.

#include <QImage>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "app_core/platform/clock.h"
#include "quorvel_client/quorvel_client.h"
#include "quorvel_client/quorvel_strings.h"

class QAbstractScrollArea;
class QVariantAnimation;

namespace tessaro::ui {

enum class QuorvelStatus {
    idle,
    loading,
    moving,
    verifying,
    success,
    error,
    expired,
    loadfail,
    maxerror
};

struct QuorvelOptions {
    QuorvelConfig config;
    qreal width = 320;
    qreal minWidth = 280;
    qreal maxWidth = 400;
    QString lang = QStringLiteral("en");
    QuorvelTheme theme = QuorvelTheme::light();
    int maxFailures = 5;
    std::function<void(QuorvelResult)> onSuccess;
    std::shared_ptr<platform::Clock> clock;  // none: the system clock
};

// Starts `onVisible` once the view is laid out within 200 pixels of the screen, watching the
// nearest scrolling ancestor until then; with none it runs after the first frame.
class ViewportGate : public QObject {
public:
    ViewportGate(QWidget* view, std::function<void()> onVisible);
    void start();
    void finish();
    bool isDone() const { return _done; }

private:
    void check();
    void attach();
    void onScroll();
    QPointer<QWidget> _view;
    std::function<void()> _onVisible;
    QPointer<QAbstractScrollArea> _scroll;
    QMetaObject::Connection _listening;
    bool _done = false;
    bool _pending = false;
};

class Quorvel : public QWidget {
    Q_OBJECT
public:
    explicit Quorvel(QuorvelOptions options, QWidget* parent = nullptr);
    ~Quorvel() override;

    QuorvelStatus status() const { return _status; }
    const QString& barText() const { return _barText; }
    bool showsTip() const { return _showTip; }
    qreal handleOffset() const { return _dx; }
    qreal drawnWidth() const { return _width; }
    int refusedInARow() const { return _attempts; }
    const std::optional<QuorvelChallenge>& challenge() const { return _challenge; }
    const QList<QuorvelSample>& trail() const { return _trail; }
    const QuorvelStrings& strings() const { return _t; }
    bool canRetry() const;
    // Where the handle is now, in the view's coordinates (for tests and the tour of a drag).
    QRectF handleRect() const;
    QRectF barRect() const;
    QRectF refreshRect() const;
    QRectF panelRect() const;
    bool panelShown() const;

    // The drag, in global coordinates (mouse events come here too).
    void dragStart(QPointF globalPosition);
    void dragUpdate(QPointF globalPosition);
    void dragCancel();
    void dragEnd();
    void tapControl();
    void refresh();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void showEvent(QShowEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    qreal scale() const;
    qreal sliderWidth() const;
    qreal controlHeight() const;
    qreal track() const;
    qreal panelHeight() const;
    qreal left() const;
    void layoutWidth(qreal available);
    QCoro::Task<void> load();
    void loadFail(const QuorvelException* error);
    QString busyText() const;
    void sample(QPointF globalPosition);
    QCoro::Task<void> submit(qint64 durationMs);
    QuorvelEnv environment() const;
    void result(const QString& kind, const QString& code = {});
    void changed();
    void startShake();
    void startPop();
    void updateSpinner();
    void placeChildren();
    qint64 elapsedMs() const;

    QuorvelOptions _options;
    std::shared_ptr<platform::Clock> _clock;
    std::unique_ptr<QuorvelClient> _client;
    QuorvelStrings _t;
    std::optional<QuorvelChallenge> _challenge;
    QImage _background;
    QImage _piece;
    QuorvelStatus _status = QuorvelStatus::loading;
    QString _barText;
    bool _showTip = false;
    qreal _dx = 0;
    int _attempts = 0;
    int _successCount = 0;
    int _failCount = 0;
    std::unique_ptr<platform::Timer> _expiryTimer;
    std::unique_ptr<platform::Timer> _busyTimer;
    std::unique_ptr<platform::Timer> _resultTimer;
    int _cooldownMs = 0;
    ViewportGate* _gate = nullptr;
    QList<QuorvelSample> _trail;
    QPointF _dragStart;
    qint64 _dragStartMs = 0;
    qint64 _lastSampleMs = -100;
    qreal _width = 320;
    qreal _availableWidth = 0;
    // Bumped by every load and reload: a reply for an earlier one is dropped.
    int _generation = 0;
    qreal _shake = 0;
    qreal _pop = 1;
    qreal _spin = 0;
    qreal _veil = 0;
    QVariantAnimation* _shakeAnimation = nullptr;
    QVariantAnimation* _popAnimation = nullptr;
    QVariantAnimation* _spinAnimation = nullptr;
    QVariantAnimation* _veilAnimation = nullptr;
    std::unique_ptr<platform::Timer> _veilDelay;
    QWidget* _refreshButton = nullptr;
    QWidget* _handle = nullptr;
    QWidget* _bar = nullptr;
    bool _barPressed = false;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace tessaro::ui
