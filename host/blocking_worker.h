#pragma once

// A thread of its own for an adapter whose library calls block (X11 round trips, the Secret
// Service, fingerprint readers), so that a stuck call never freezes the event loop the UI and
// the other adapters run on. Jobs run one after another, in order.
//
//     BlockingWorker worker("x11");
//     const std::function<QVariant()> job = [] { return QVariant(queryIdle()); };
//     const QVariant seconds = co_await worker.run(job);
//
// (The job is named first: g++ 12 can destroy a temporary made in an awaiting expression, such
// as a lambda converted to the function, a second time once the coroutine resumes.)
//
// A job that throws fails the task with the same error. The task waits as long as the job runs;
// the channel registry's time limit is what gives up on it.

#include <QString>
#include <QVariant>
#include <functional>

#include <qcoro/qcorotask.h>

class QThread;
class QObject;

namespace tessaro::host {

class BlockingWorker {
public:
    explicit BlockingWorker(QString name);
    ~BlockingWorker();
    BlockingWorker(const BlockingWorker&) = delete;
    BlockingWorker& operator=(const BlockingWorker&) = delete;

    QCoro::Task<QVariant> run(std::function<QVariant()> job);

private:
    QString _name;
    QThread* _thread;
    QObject* _context;  // lives in _thread
};

}  // namespace tessaro::host
