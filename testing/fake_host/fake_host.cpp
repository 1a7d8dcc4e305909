/*
 * Keeps one responder per channel and method, and one handler per channel. answer() and fail()
 * build responders and store them through respond(); invoke() logs a call, then finds and awaits
 * its responder. callApp() runs the other way, awaiting what setHandler() stored.
 */
#include "testing/fake_host/fake_host.h"

#include <utility>

namespace tessaro::fakes {

void FakeHost::answer(const QString& channel, const QString& method, QVariant value) {
    respond(channel, method, [value](QVariant) -> QCoro::Task<QVariant> { co_return value; });
}

void FakeHost::fail(const QString& channel, const QString& method, QString code, QString message) {
    respond(channel, method, [code, message](QVariant) -> QCoro::Task<QVariant> {
        throw platform::HostChannelFailure(code, message);
        // Never reached, but it makes the lambda a coroutine, so the failure surfaces when the
        // task is awaited.
        co_return QVariant();
    });
}

void FakeHost::respond(const QString& channel, const QString& method, Responder responder) {
    _script[key(channel, method)] = std::move(responder);  // QMap::insert would copy
}

void FakeHost::forget(const QString& channel, const QString& method) {
    _script.remove(key(channel, method));
}

QList<FakeHost::Call> FakeHost::callsTo(const QString& channel, const QString& method) const {
    QList<Call> out;
    for (const auto& c : _calls) {
        if (c.channel == channel && c.method == method)
            out.push_back(c);
    }
    return out;
}

QCoro::Task<QVariant> FakeHost::invoke(QString channel, QString method, QVariant args) {
    // Logged before the lookup, so calls that end in HostChannelMissing are recorded too.
    _calls.push_back({channel, method, args});
    const auto it = _script.constFind(key(channel, method));
    if (it == _script.constEnd())
        throw platform::HostChannelMissing(channel, method);
    Responder responder = it.value();  // a copy: the script may change while this call waits
    co_return co_await responder(std::move(args));
}

void FakeHost::setHandler(const QString& channel, platform::HostCallHandler handler) {
    // An empty handler uninstalls the channel, and callApp() then throws HostChannelMissing.
    if (handler) {
        _handlers[channel] = std::move(handler);
    } else {
        _handlers.remove(channel);
    }
}

QCoro::Task<QVariant> FakeHost::callApp(QString channel, QString method, QVariant args) {
    const auto it = _handlers.constFind(channel);
    if (it == _handlers.constEnd())
        throw platform::HostChannelMissing(channel, method);
    // Copied into the coroutine's frame, because setHandler() may replace the stored one while
    // this call is suspended.
    platform::HostCallHandler handler = it.value();
    co_return co_await handler(std::move(method), std::move(args));
}

}  // namespace tessaro::fakes
