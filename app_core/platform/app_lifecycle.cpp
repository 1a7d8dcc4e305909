/*
 * Turns Qt's application states into lifecycle states and passes each real change to the
 * listeners. forApplication connects Qt's signals to report, which does the filtering and the
 * calling. Those connections hold the object weakly, so the caller must keep the returned pointer
 * for reports to go on.
 */
#include "app_core/platform/app_lifecycle.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QObject>
#include <algorithm>

namespace tessaro::platform {

namespace {
AppLifecycleState fromQt(Qt::ApplicationState s) {
    switch (s) {
        case Qt::ApplicationActive:
            return AppLifecycleState::resumed;
        case Qt::ApplicationInactive:
            return AppLifecycleState::inactive;
        case Qt::ApplicationHidden:
            return AppLifecycleState::hidden;
        case Qt::ApplicationSuspended:
            return AppLifecycleState::paused;
    }
    return AppLifecycleState::inactive;
}
}  // namespace

int AppLifecycle::addListener(Listener fn) {
    const int id = _nextId++;
    _listeners.emplace_back(id, std::move(fn));
    return id;
}

void AppLifecycle::removeListener(int id) {
    std::erase_if(_listeners, [id](const auto& l) { return l.first == id; });
}

void AppLifecycle::report(AppLifecycleState state) {
    if (state == _state)
        return;
    // Stored before the calls, so a listener that asks for state() sees the new one.
    _state = state;
    // A copy of the ids lets listeners add or remove others during the loop; one added now waits
    // for the next change.
    std::vector<int> ids;
    for (const auto& l : _listeners)
        ids.push_back(l.first);
    for (int id : ids) {
        auto it = std::find_if(_listeners.begin(), _listeners.end(),
                               [id](const auto& l) { return l.first == id; });
        if (it == _listeners.end())
            continue;  // removed by an earlier listener
        // The copy keeps the function alive if it removes itself while running.
        auto fn = it->second;
        fn(state);
    }
}

std::shared_ptr<AppLifecycle> AppLifecycle::forApplication() {
    auto lifecycle = std::make_shared<AppLifecycle>();
    std::weak_ptr<AppLifecycle> weak = lifecycle;
    auto* app = QCoreApplication::instance();
    // With a plain QCoreApplication the cast gives null, and only quitting is followed.
    if (auto* gui = qobject_cast<QGuiApplication*>(app)) {
        QObject::connect(gui, &QGuiApplication::applicationStateChanged, gui,
                         [weak](Qt::ApplicationState s) {
                             if (auto l = weak.lock())
                                 l->report(fromQt(s));
                         });
    }
    if (app) {
        QObject::connect(app, &QCoreApplication::aboutToQuit, app, [weak] {
            if (auto l = weak.lock())
                l->report(AppLifecycleState::detached);
        });
    }
    return lifecycle;
}

}  // namespace tessaro::platform
