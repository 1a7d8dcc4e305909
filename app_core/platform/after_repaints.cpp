#include "app_core/platform/after_repaints.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <utility>

namespace tessaro::platform {
namespace {

class CallEvent final : public QEvent {
public:
    explicit CallEvent(std::function<void()> fn) : QEvent(QEvent::User), _fn(std::move(fn)) {}
    void run() { std::exchange(_fn, {})(); }

private:
    std::function<void()> _fn;
};

// Receives the calls on the GUI thread, where it is made (at the first call, from there).
class Runner final : public QObject {
public:
    bool event(QEvent* e) override {
        if (e->type() != QEvent::User)
            return QObject::event(e);
        static_cast<CallEvent*>(e)->run();
        return true;
    }
};

}  // namespace

void afterPendingRepaints(std::function<void()> fn) {
    static auto* runner = new Runner;  // kept: a call may still be queued at exit
    QCoreApplication::postEvent(runner, new CallEvent(std::move(fn)), Qt::LowEventPriority);
}

}  // namespace tessaro::platform
