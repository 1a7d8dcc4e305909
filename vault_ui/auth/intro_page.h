#pragma once

// "/intro": the first page of a new installation. Four slides, each a title, a short text and an
// animated illustration, with "Skip", "Next" and on the last slide "Get started". Leaving records
// that the intro was seen (a failed write keeps the page) and goes to the welcome page.

#include <QWidget>

#include <qcoro/qcorotask.h>

#include "app_core/state/state.h"

class VeltoButton;
class VeltoTextLink;
class QVariantAnimation;

namespace tessaro::ui {

enum class IntroSlide { tidy, generate, login, ai };

class IntroHero;

class IntroPage : public QWidget {
    Q_OBJECT
public:
    IntroPage(state::ProviderContainer& ref, QWidget* parent = nullptr);

    static constexpr int kSlideCount = 4;
    int currentIndex() const { return _index; }
    // Shows slide `index` (as the pager does after a swipe).
    void setCurrentIndex(int index);
    void next();
    QCoro::Task<void> finish();
    IntroHero* hero(int index) const;

protected:
    void resizeEvent(QResizeEvent*) override;
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void layoutSlides();
    void refresh();

    state::ProviderContainer& _ref;
    int _index = 0;
    qreal _offset = 0;  // the pager's position in slides
    QWidget* _pager = nullptr;
    QList<QWidget*> _slides;
    QList<IntroHero*> _heroes;
    QWidget* _indicator = nullptr;
    VeltoTextLink* _skip = nullptr;
    VeltoButton* _button = nullptr;
    QVariantAnimation* _scroll = nullptr;
    QPoint _pressAt;
    bool _finishing = false;
};

// One slide's illustration: replays its entry each time it becomes active, loops while active.
class IntroHero : public QWidget {
    Q_OBJECT
public:
    IntroHero(IntroSlide slide, QSize size, int loopMs, QWidget* parent = nullptr);
    void setActive(bool active);
    bool isActive() const { return _active; }
    qreal entry() const { return _entry; }
    qreal phase() const { return _phase; }
    QSize sizeHint() const override { return _size; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    IntroSlide _slide;
    QSize _size;
    bool _active = false;
    qreal _entry = 1;
    qreal _phase = 0.8;
    QVariantAnimation* _entryAnimation;
    QVariantAnimation* _loop;
};

}  // namespace tessaro::ui
