#pragma once

// A stand-in for the host program's channels in tests: it records every call App makes,
// answers from a script, and lets a test call App's handlers the way the host would.
//
//     auto host = std::make_shared<tessaro::fakes::FakeHost>();
//     host->answer("local.tessaro.system_idle", "idleSeconds", 30.0);
//     host->fail("local.tessaro.secure_clipboard", "setConcealed", "busy", "pasteboard busy");
//     ... run the code under test with hostMessengerProvider bound to `host` ...
//     EXPECT_EQ(host->callsTo("local.tessaro.window", "setMode").size(), 1);
//     co_await host->callApp("local.tessaro.system_idle", "systemWillLock", "screen");
//
// A channel/method without a script answers as a host without it would: HostChannelMissing.

#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>
#include <functional>

#include "app_core/platform/host_channel.h"

namespace tessaro::fakes {

class FakeHost final : public platform::HostMessenger {
public:
    struct Call {
        QString channel;
        QString method;
        QVariant args;
    };
    using Responder = std::function<QCoro::Task<QVariant>(QVariant args)>;

    // Every later call of channel.method answers `value`.
    void answer(const QString& channel, const QString& method, QVariant value);
    // Every later call of channel.method fails as reported by the host.
    void fail(const QString& channel, const QString& method, QString code, QString message);
    // Every later call of channel.method is answered by `responder` (it may wait, or throw).
    void respond(const QString& channel, const QString& method, Responder responder);
    // channel.method becomes missing again.
    void forget(const QString& channel, const QString& method);

    const QList<Call>& calls() const { return _calls; }
    QList<Call> callsTo(const QString& channel, const QString& method) const;
    void clearCalls() { _calls.clear(); }

    // Calls App's handler on `channel` as the host would; missing when App installed none.
    QCoro::Task<QVariant> callApp(QString channel, QString method, QVariant args = {});
    bool hasHandler(const QString& channel) const { return _handlers.contains(channel); }

    QCoro::Task<QVariant> invoke(QString channel, QString method, QVariant args) override;
    void setHandler(const QString& channel, platform::HostCallHandler handler) override;

private:
    static QString key(const QString& channel, const QString& method) {
        return channel + '\n' + method;
    }

    QList<Call> _calls;
    QMap<QString, Responder> _script;
    QMap<QString, platform::HostCallHandler> _handlers;
};

}  // namespace tessaro::fakes
