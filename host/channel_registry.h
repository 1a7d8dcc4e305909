#pragma once

// The named channels of the desktop host: every method the UI instances may call, each answered
// by one adapter, and the handlers the instances install for calls from the host.
//
//     ChannelRegistry registry;
//     registry.add("local.tessaro.system_idle", "idleSeconds",
//                  [](QVariant, UiInstance) -> QCoro::Task<QVariant> { co_return 12.0; });
//     registry.declareEvents("local.tessaro.system_idle", {"systemWillLock"});
//     auto messenger = registry.messenger(UiInstance::main);   // handed to App
//     registry.post(UiInstance::main, "local.tessaro.system_idle", "systemWillLock", "lock");
//
// An adapter never takes the process down with it: whatever it throws reaches App as a host
// failure with the code "adapter_failed", and a call that has not finished when its time limit
// runs out fails with "adapter_timeout" (its late answer is dropped).

#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <chrono>
#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

#include "app_core/platform/host_channel.h"

namespace tessaro::host {

enum class UiInstance { main, panel };
QString instanceName(UiInstance instance);

using MethodHandler = std::function<QCoro::Task<QVariant>(QVariant args, UiInstance from)>;

inline constexpr std::chrono::milliseconds kDefaultCallLimit{10'000};
// For calls that wait for the user (a fingerprint prompt).
inline constexpr std::chrono::milliseconds kNoCallLimit{0};

class ChannelRegistry : public QObject {
    Q_OBJECT
public:
    ChannelRegistry();
    ~ChannelRegistry() override;

    // An app → host method. A second registration of the same method replaces the first.
    void add(const QString& channel, const QString& method, MethodHandler handler,
             std::chrono::milliseconds limit = kDefaultCallLimit);
    // Host → app methods this host sends on `channel`; listed so that the channel list is whole.
    void declareEvents(const QString& channel, const QStringList& methods);

    QStringList channels() const;
    QStringList methods(const QString& channel) const;
    QStringList events(const QString& channel) const;

    // The messenger of one UI instance; the same object on every call.
    std::shared_ptr<platform::HostMessenger> messenger(UiInstance instance);

    // Calls the handler an instance installed; HostChannelMissing when it has none.
    QCoro::Task<QVariant> callApp(UiInstance instance, QString channel, QString method,
                                  QVariant args = {});
    // The same without waiting; a failure is logged.
    void post(UiInstance instance, const QString& channel, const QString& method,
              QVariant args = {});
    bool appHandles(UiInstance instance, const QString& channel) const;

    // Runs one app → host call as the instance's messenger does (tests use it directly).
    QCoro::Task<QVariant> invoke(UiInstance from, QString channel, QString method, QVariant args);

signals:
    // An instance installed or removed its handler on a channel.
    void appHandlerChanged(tessaro::host::UiInstance instance, const QString& channel);

private:
    class Messenger;
    struct Method {
        MethodHandler handler;
        std::chrono::milliseconds limit;
    };
    static QString key(const QString& channel, const QString& method) {
        return channel + QLatin1Char('\n') + method;
    }
    void setAppHandler(UiInstance instance, const QString& channel, platform::HostCallHandler h);

    QMap<QString, Method> _methods;
    QMap<QString, QStringList> _events;
    QMap<QString, platform::HostCallHandler> _appHandlers[2];
    std::shared_ptr<Messenger> _messengers[2];
};

}  // namespace tessaro::host
