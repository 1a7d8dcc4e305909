// Work put after the pending repaints runs once the events already waiting are handled (a
// window's repaint is posted at low priority: a stand-in of it here), never at once, once only,
// in the order it was put there; a coroutine resumes there the same way.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include "app_core/platform/after_repaints.h"

namespace {

using tessaro::platform::afterPendingRepaints;

// Notes the events it receives, as a window notes its repaints.
class Recorder final : public QObject {
public:
    explicit Recorder(QStringList& log) : _log(log) {}
    bool event(QEvent* e) override {
        if (e->type() == QEvent::UpdateRequest) {
            _log << QStringLiteral("repaint");
            return true;
        }
        if (e->type() == QEvent::User + 1) {
            _log << QStringLiteral("posted");
            return true;
        }
        return QObject::event(e);
    }

private:
    QStringList& _log;
};

void handleEvents() {
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

TEST(AfterPendingRepaints, RunsAfterTheRepaintsAndEventsAlreadyWaitingInTheOrderPut) {
    QStringList log;
    Recorder window(log);
    QCoreApplication::postEvent(&window, new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority);
    QCoreApplication::postEvent(&window, new QEvent(QEvent::Type(QEvent::User + 1)));
    afterPendingRepaints([&] { log << QStringLiteral("first"); });
    afterPendingRepaints([&] { log << QStringLiteral("second"); });
    EXPECT_TRUE(log.isEmpty());
    handleEvents();
    EXPECT_EQ(log, (QStringList{"posted", "repaint", "first", "second"}));
    handleEvents();
    EXPECT_EQ(log.size(), 4);
}

TEST(AfterPendingRepaints, ACoroutineResumesAfterTheRepaint) {
    QStringList log;
    Recorder window(log);
    auto task = [](QStringList& log) -> QCoro::Task<void> {
        log << QStringLiteral("asked");
        co_await afterPendingRepaints();
        log << QStringLiteral("resumed");
    };
    QCoreApplication::postEvent(&window, new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority);
    auto running = task(log);
    EXPECT_EQ(log, (QStringList{"asked"}));
    handleEvents();
    EXPECT_EQ(log, (QStringList{"asked", "repaint", "resumed"}));
    EXPECT_TRUE(running.isReady());
}

}  // namespace
