#pragma once

// Named channels between a UI instance and the host program. A channel carries method calls in
// both directions: App invokes the host's methods, and the host calls App's handler. The three
// ways a call can fail stay distinct:
//   - HostChannelMissing: nothing on the host side answers this channel ("missing");
//   - HostChannelFailure: the host's handler reported a failure with a code and a message;
//   - any other exception.
// A missing channel means the facility is not available here; callers log it and go on.
//
//     HostChannel idle(ref.read(hostMessengerProvider), "local.tessaro.system_idle");
//     const QVariant seconds = co_await idle.invokeMethod("idleSeconds");
//     idle.setMethodCallHandler([](QString method, QVariant args) -> QCoro::Task<QVariant> {...});

#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <stdexcept>

#include <qcoro/qcorotask.h>

namespace tessaro::platform {

class HostChannelMissing : public std::runtime_error {
public:
    HostChannelMissing(const QString& channel, const QString& method);
    const QString& channel() const { return _channel; }
    const QString& method() const { return _method; }

private:
    QString _channel;
    QString _method;
};

class HostChannelFailure : public std::runtime_error {
public:
    HostChannelFailure(QString code, QString message, QVariant details = {});
    const QString& code() const { return _code; }
    const QString& message() const { return _message; }
    const QVariant& details() const { return _details; }

private:
    QString _code;
    QString _message;
    QVariant _details;
};

// A call from the host to App: the method name and its arguments; the answer goes back.
using HostCallHandler = std::function<QCoro::Task<QVariant>(QString method, QVariant args)>;

// The host's side of every channel of one UI instance. The host program provides the real one;
// tests use testing/fake_host.
class HostMessenger {
public:
    virtual ~HostMessenger() = default;
    virtual QCoro::Task<QVariant> invoke(QString channel, QString method, QVariant args) = 0;
    // Calls from the host on `channel` go to `handler` from now on; an empty handler removes it.
    virtual void setHandler(const QString& channel, HostCallHandler handler) = 0;
};

// A messenger with no host behind it: every call fails with HostChannelMissing, and calls from
// the host never come. It is what a UI instance has until start-up binds the real host.
class DetachedHostMessenger final : public HostMessenger {
public:
    QCoro::Task<QVariant> invoke(QString channel, QString method, QVariant args) override;
    void setHandler(const QString& channel, HostCallHandler handler) override;
};

class HostChannel {
public:
    HostChannel(std::shared_ptr<HostMessenger> messenger, QString name);

    const QString& name() const { return _name; }

    QCoro::Task<QVariant> invokeMethod(QString method, QVariant args = {}) const;
    void setMethodCallHandler(HostCallHandler handler) const;

    // For a caller that treats a missing host side as "not available".
    static bool isMissing(const std::exception_ptr& e);

private:
    std::shared_ptr<HostMessenger> _messenger;
    QString _name;
};

}  // namespace tessaro::platform
