/*
 * Passes method calls between App and the host through a shared messenger, adding the channel's
 * name on the way. invokeMethod lets the messenger's exceptions through unchanged, so a caller can
 * catch one and test it with isMissing. The detached messenger drops handlers and fails calls.
 */
#include "app_core/platform/host_channel.h"

#include <utility>

namespace tessaro::platform {

HostChannelMissing::HostChannelMissing(const QString& channel, const QString& method)
    : std::runtime_error(QStringLiteral("No implementation found for method %1 on channel %2")
                             .arg(method, channel)
                             .toStdString()),
      _channel(channel),
      _method(method) {}

// The base class is built before the members, so what() is composed while code and message still
// hold their text; the moves come after.
HostChannelFailure::HostChannelFailure(QString code, QString message, QVariant details)
    : std::runtime_error(
          QStringLiteral("PlatformException(%1, %2)").arg(code, message).toStdString()),
      _code(std::move(code)),
      _message(std::move(message)),
      _details(std::move(details)) {}

QCoro::Task<QVariant> DetachedHostMessenger::invoke(QString channel, QString method, QVariant) {
    // Thrown inside a coroutine, so the exception is kept in the task and reaches the caller at
    // co_await.
    throw HostChannelMissing(channel, method);
    co_return QVariant();  // never reached; makes this a coroutine
}

void DetachedHostMessenger::setHandler(const QString&, HostCallHandler) {}

HostChannel::HostChannel(std::shared_ptr<HostMessenger> messenger, QString name)
    : _messenger(std::move(messenger)), _name(std::move(name)) {}

QCoro::Task<QVariant> HostChannel::invokeMethod(QString method, QVariant args) const {
    // Keep the messenger alive for the whole call, whatever happens to this channel object.
    auto messenger = _messenger;
    const QString name = _name;
    co_return co_await messenger->invoke(name, std::move(method), std::move(args));
}

void HostChannel::setMethodCallHandler(HostCallHandler handler) const {
    _messenger->setHandler(_name, std::move(handler));
}

bool HostChannel::isMissing(const std::exception_ptr& e) {
    if (!e)
        return false;
    try {
        std::rethrow_exception(e);
    } catch (const HostChannelMissing&) {
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace tessaro::platform
