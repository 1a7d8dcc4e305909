/*
 * Gives widget tests a themed window whose time they control, and helpers that deliver hover
 * events. A test builds a TestWindow, adds widgets, calls show, and calls settle after changes
 * that work through posted events.
 */
#pragma once

#include <QApplication>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

#include "design_system/controls/velto_overlay.h"
#include "design_system/tests/fake_velto_clock.h"
#include "design_system/theme/velto_environment.h"

// A shown, themed top-level window with a fake clock, for widget tests.
struct TestWindow {
    // Members are destroyed in reverse order, so this one must stay declared before the window.
    FakeVeltoClock clock;  // outlives the window's timers
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    QVBoxLayout* layout = new QVBoxLayout(window.get());
    VeltoEnvironment* env = VeltoEnvironment::install(window.get());

    explicit TestWindow(VeltoTheme theme = VeltoTheme::light(),
                        VeltoLanguage language = VeltoLanguage::english, QSize size = {640, 480}) {
        VeltoMotion::setEnabled(false);
        env->setTheme(theme);
        env->setLanguage(language);
        env->setClock(&clock);
        window->resize(size);
    }

    template <typename W>
    W* add(W* widget) {
        // The layout makes the window the widget's parent, so the window deletes it and the test
        // must not.
        layout->addWidget(widget);
        return widget;
    }

    void show() {
        window->show();
        window->activateWindow();
        QApplication::setActiveWindow(window.get());
        settle();
        // Tests decide themselves what has the keyboard focus.
        if (QWidget* focused = QApplication::focusWidget())
            focused->clearFocus();
    }

    static void settle() {
        // Handling events can post new ones, hence several passes. Deferred deletions are sent
        // explicitly because processEvents alone does not deliver them outside a running event
        // loop.
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    VeltoOverlay* topOverlay() const {
        // The last entry of the list is taken as the topmost.
        const auto open = VeltoOverlay::openOverlays(window.get());
        return open.isEmpty() ? nullptr : open.last();
    }
};

// Sends a hover enter or leave to a widget.
inline void sendEnter(QWidget* w) {
    const QPointF p(w->width() / 2.0, w->height() / 2.0);
    QEnterEvent e(p, w->mapTo(w->window(), p), w->mapToGlobal(p));
    QApplication::sendEvent(w, &e);
}

inline void sendLeave(QWidget* w) {
    QEvent e(QEvent::Leave);
    QApplication::sendEvent(w, &e);
}
