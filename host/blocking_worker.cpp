#include "host/blocking_worker.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <exception>
#include <memory>
#include <optional>

#include "app_core/platform/signal_wait.h"
#include "host/host_log.h"

namespace tessaro::host {
namespace {

class JobOutcome : public QObject {
    Q_OBJECT
public:
    std::optional<QVariant> value;
    std::exception_ptr error;
    bool done = false;
    void finish() {
        done = true;
        emit finished();
    }
signals:
    void finished();
};

}  // namespace

BlockingWorker::BlockingWorker(QString name) : _name(std::move(name)), _thread(new QThread) {
    _thread->setObjectName(QStringLiteral("adapter-") + _name);
    _context = new QObject;
    _context->moveToThread(_thread);
    QObject::connect(_thread, &QThread::finished, _context, &QObject::deleteLater);
    _thread->start();
}

BlockingWorker::~BlockingWorker() {
    _thread->quit();
    if (_thread->wait(2000)) {
        delete _thread;
        return;
    }
    // A job is stuck in a library call: leave the thread to the end of the process rather
    // than wait for it or kill it half-way.
    hostLog(QStringLiteral("adapter thread %1 is stuck; leaving it behind").arg(_name));
}

QCoro::Task<QVariant> BlockingWorker::run(std::function<QVariant()> job) {
    auto outcome = std::make_shared<JobOutcome>();
    QMetaObject::invokeMethod(
        _context,
        [job = std::move(job), outcome]() mutable {
            std::optional<QVariant> value;
            std::exception_ptr error;
            try {
                value = job();
            } catch (...) {
                error = std::current_exception();
            }
            // Back on the thread of the waiting caller.
            // Posted to the application object, not to `outcome`: the outcome may be freed by the
            // call itself (the waiting coroutine ends inside it), and Qt must not be delivering
            // an event to an object that is gone.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [outcome, value = std::move(value), error]() mutable {
                    outcome->value = std::move(value);
                    outcome->error = error;
                    outcome->finish();
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
    if (!outcome->done) {
        platform::SignalWait wait(outcome.get(), &JobOutcome::finished);
        co_await wait;
    }
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    QVariant value = *outcome->value;
    co_return value;
}

}  // namespace tessaro::host

#include "blocking_worker.moc"
