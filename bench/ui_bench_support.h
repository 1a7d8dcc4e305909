#pragma once

// What the window benchmarks share: the application object (offscreen unless
// QT_QPA_PLATFORM names another platform), a paint counter and an event-loop wait.

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <cstdlib>
#include <memory>
#include <string>

namespace tessaro::bench_ui {

inline std::unique_ptr<QApplication> makeApplication(const char* name) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // QApplication keeps argc and argv for its whole life.
    static int argc = 1;
    static std::string program;
    static char* argv[] = {nullptr, nullptr};
    program = name;
    argv[0] = program.data();
    return std::make_unique<QApplication>(argc, argv);
}

// Notes each paint of a widget.
class PaintSeen : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

struct SpinOptions {
    int timeoutMs = 30'000;
    int sliceMs = 5;
    // Also deletes what deleteLater() left, which a nested processEvents() does not.
    bool deferredDeletes = false;
};

// Runs the event loop until `done` holds; false after the timeout.
template <typename F>
bool spinUntil(F done, SpinOptions options = {}) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > options.timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, options.sliceMs);
        if (options.deferredDeletes)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

}  // namespace tessaro::bench_ui
