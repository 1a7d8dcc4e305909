/*
 * Carries calls both ways between the two UI instances and the host's adapters. A call from App
 * enters through its instance's Messenger, and invoke looks up the handler by channel and method,
 * starts it and waits for the shared Outcome until the method's limit runs out. Calls towards App
 * use the handler which that instance installed for the channel, either awaited through callApp or
 * sent off with post. In both invoke and callApp a call without a handler ends in
 * HostChannelMissing.
 */
#include "host/channel_registry.h"

#include <QPointer>
#include <exception>
#include <optional>

#include "app_core/platform/signal_wait.h"
#include "host/host_log.h"

namespace tessaro::host {

QString instanceName(UiInstance instance) {
    return instance == UiInstance::main ? QStringLiteral("main") : QStringLiteral("panel");
}

// App holds this object by shared_ptr and may keep it longer than the registry lives, hence the
// QPointer: once the registry is gone, a call fails like one on a missing channel and setHandler
// does nothing.
class ChannelRegistry::Messenger final : public platform::HostMessenger {
public:
    Messenger(ChannelRegistry* registry, UiInstance instance)
        : _registry(registry), _instance(instance) {}

    QCoro::Task<QVariant> invoke(QString channel, QString method, QVariant args) override {
        QPointer<ChannelRegistry> registry = _registry;
        if (registry.isNull())
            throw platform::HostChannelMissing(channel, method);
        co_return co_await registry->invoke(_instance, std::move(channel), std::move(method),
                                            std::move(args));
    }
    void setHandler(const QString& channel, platform::HostCallHandler handler) override {
        if (_registry)
            _registry->setAppHandler(_instance, channel, std::move(handler));
    }

private:
    QPointer<ChannelRegistry> _registry;
    UiInstance _instance;
};

namespace {

// One call's outcome, filled by the adapter's task whenever it ends; the caller may have
// stopped waiting by then.
class Outcome : public QObject {
    Q_OBJECT
public:
    // Both fields empty means the adapter is still running. An adapter that answers with a null
    // QVariant still fills `value`, so test the optional and not the variant inside it.
    std::optional<QVariant> value;
    std::exception_ptr error;
    void finish() { emit finished(); }
signals:
    void finished();
};

// The outcome is a parameter by value, so this coroutine's frame shares ownership of it. An
// adapter that ends after invoke has given up still has a live object to write to.
QCoro::Task<void> runInto(QCoro::Task<QVariant> task, std::shared_ptr<Outcome> outcome) {
    try {
        QVariant v = co_await task;
        outcome->value = std::move(v);
    } catch (...) {
        outcome->error = std::current_exception();
    }
    // Comes after the result is stored, on the success and the error path alike, so that a waiter
    // woken by the signal finds one of the two fields set.
    outcome->finish();
}

}  // namespace

ChannelRegistry::ChannelRegistry() {
    // The slots follow the order of UiInstance (main 0, panel 1); messenger and the handler maps
    // index with the enum's number.
    _messengers[0] = std::make_shared<Messenger>(this, UiInstance::main);
    _messengers[1] = std::make_shared<Messenger>(this, UiInstance::panel);
}

ChannelRegistry::~ChannelRegistry() = default;

void ChannelRegistry::add(const QString& channel, const QString& method, MethodHandler handler,
                          std::chrono::milliseconds limit) {
    _methods.insert(key(channel, method), Method{std::move(handler), limit});
}

void ChannelRegistry::declareEvents(const QString& channel, const QStringList& methods) {
    QStringList& list = _events[channel];
    for (const QString& m : methods)
        if (!list.contains(m))
            list << m;
}

QStringList ChannelRegistry::channels() const {
    QStringList out;
    // Keys have the form channel, newline, method, so the part before the first newline is the
    // channel. A channel with three methods turns up three times here and is listed once.
    for (auto it = _methods.keyBegin(); it != _methods.keyEnd(); ++it) {
        const QString channel = it->section(QLatin1Char('\n'), 0, 0);
        if (!out.contains(channel))
            out << channel;
    }
    for (auto it = _events.keyBegin(); it != _events.keyEnd(); ++it)
        if (!out.contains(*it))
            out << *it;
    out.sort();
    return out;
}

QStringList ChannelRegistry::methods(const QString& channel) const {
    QStringList out;
    // The newline belongs to the prefix: without it, asking for "tessaro/hot" would also return
    // entries of "tessaro/hotkey".
    const QString prefix = channel + QLatin1Char('\n');
    for (auto it = _methods.keyBegin(); it != _methods.keyEnd(); ++it)
        if (it->startsWith(prefix))
            out << it->mid(prefix.size());
    return out;
}

QStringList ChannelRegistry::events(const QString& channel) const {
    return _events.value(channel);
}

std::shared_ptr<platform::HostMessenger> ChannelRegistry::messenger(UiInstance instance) {
    return _messengers[static_cast<int>(instance)];
}

void ChannelRegistry::setAppHandler(UiInstance instance, const QString& channel,
                                    platform::HostCallHandler handler) {
    auto& handlers = _appHandlers[static_cast<int>(instance)];
    // An empty handler removes the entry instead of being stored, which lets appHandles answer
    // with a plain contains().
    if (handler)
        handlers[channel] = std::move(handler);
    else
        handlers.remove(channel);
    emit appHandlerChanged(instance, channel);
}

bool ChannelRegistry::appHandles(UiInstance instance, const QString& channel) const {
    return _appHandlers[static_cast<int>(instance)].contains(channel);
}

QCoro::Task<QVariant> ChannelRegistry::callApp(UiInstance instance, QString channel, QString method,
                                               QVariant args) {
    // A copy, so the handler outlives the wait below even if the instance replaces or removes it
    // meanwhile. A channel without an entry gives an empty function.
    const auto handler = _appHandlers[static_cast<int>(instance)].value(channel);
    if (!handler)
        throw platform::HostChannelMissing(channel, method);
    co_return co_await handler(std::move(method), std::move(args));
}

void ChannelRegistry::post(UiInstance instance, const QString& channel, const QString& method,
                           QVariant args) {
    // The lambda captures nothing and takes its state as parameters: captures would die with the
    // lambda object at the end of this statement, while parameters are kept in the coroutine's
    // frame until it ends.
    [](ChannelRegistry* self, UiInstance instance, QString channel, QString method,
       QVariant args) -> QCoro::Task<void> {
        try {
            co_await self->callApp(instance, channel, method, std::move(args));
        } catch (const platform::HostChannelMissing&) {
            hostLog(QStringLiteral("%1 has no handler on %2 for %3")
                        .arg(instanceName(instance), channel, method));
        } catch (const std::exception& e) {
            hostLog(QStringLiteral("%1 failed %2 %3: %4")
                        .arg(instanceName(instance), channel, method, QString::fromUtf8(e.what())));
        }
    }(this, instance, channel, method, std::move(args));
}

QCoro::Task<QVariant> ChannelRegistry::invoke(UiInstance from, QString channel, QString method,
                                              QVariant args) {
    const auto it = _methods.constFind(key(channel, method));
    if (it == _methods.constEnd())
        throw platform::HostChannelMissing(channel, method);
    // NOLINTNEXTLINE(performance-unnecessary-copy-initialization): kept across the wait below
    const Method entry = *it;

    auto outcome = std::make_shared<Outcome>();
    // Handler and arguments are parameters for the same reason as in post: the adapter's coroutine
    // may go on past the time limit and needs its handler's captures until then. A handler that
    // throws before it returns a task also fails inside this coroutine, not in invoke.
    QCoro::Task<QVariant> task = [](MethodHandler handler, QVariant args,
                                    UiInstance from) -> QCoro::Task<QVariant> {
        co_return co_await handler(std::move(args), from);
    }(entry.handler, std::move(args), from);
    // Started now; it runs to its first suspension before the wait below begins.
    auto runner = runInto(std::move(task), outcome);
    // An adapter that ended without suspending has already emitted `finished` with nobody
    // connected, so waiting for the signal now would last until the limit.
    if (!outcome->value && !outcome->error) {
        platform::SignalWait wait(outcome.get(), &Outcome::finished, entry.limit);
        const bool fired = co_await wait;
        // The fields are looked at again, so a result that arrived just as the time ran out is
        // used and not reported as a timeout.
        if (!fired && !outcome->value && !outcome->error) {
            hostLog(QStringLiteral("%1 %2 did not answer within %3 ms")
                        .arg(channel, method)
                        .arg(entry.limit.count()));
            throw platform::HostChannelFailure(
                QStringLiteral("adapter_timeout"),
                QStringLiteral("The desktop host did not answer %1 in time; try again")
                    .arg(method));
        }
    }
    if (outcome->error) {
        // Failures that already have a form App knows pass through unchanged and keep their own
        // code; other exceptions are wrapped as "adapter_failed".
        try {
            std::rethrow_exception(outcome->error);
        } catch (const platform::HostChannelFailure&) {
            throw;
        } catch (const platform::HostChannelMissing&) {
            throw;
        } catch (const std::exception& e) {
            hostLog(QStringLiteral("%1 %2 failed: %3")
                        .arg(channel, method, QString::fromUtf8(e.what())));
            throw platform::HostChannelFailure(QStringLiteral("adapter_failed"),
                                               QString::fromUtf8(e.what()));
        } catch (...) {
            throw platform::HostChannelFailure(
                QStringLiteral("adapter_failed"),
                QStringLiteral("unknown failure in the desktop host"));
        }
    }
    // Neither a timeout nor an error got this far, so runInto has filled `value`.
    QVariant value = *outcome->value;
    co_return value;
}

}  // namespace tessaro::host

#include "channel_registry.moc"
