/*
 * Builds the auto lock service for the provider container and ties it to the host's idle channel.
 * The service gets a lock callback, an idle-time query, the clock and the app lifecycle; the
 * callback ends in lockFromTimer. Host notices arrive in systemIdleCall, which goes through the
 * same service.
 */
#include "vault_ui/app/auto_lock_binding.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include "app_core/platform/debug_log.h"
#include "app_core/services/auth_service.h"
#include "app_core/services/platform_providers.h"
#include "app_core/services/providers.h"
#include "app_core/services/schedulers/auto_lock_service.h"
#include "app_core/services/settings_providers.h"

namespace tessaro {
namespace {

// Both parameters are taken by value, so the coroutine's frame owns them while it waits for the
// core, after the calling lambda has returned.
QCoro::Task<void> lockFromTimer(state::Ref ref, std::shared_ptr<AuthService> auth) {
    ref.set(isUnlockedProvider, false);
    co_await auth->lock();
}

// Used for the log line only. QJsonDocument takes just an object or an array, so plain values fall
// through to toString.
QString argumentsText(const QVariant& args) {
    if (!args.isValid() || args.isNull())
        return QStringLiteral("null");
    const QJsonValue json = QJsonValue::fromVariant(args);
    if (json.isObject())
        return QString::fromUtf8(QJsonDocument(json.toObject()).toJson(QJsonDocument::Compact));
    if (json.isArray())
        return QString::fromUtf8(QJsonDocument(json.toArray()).toJson(QJsonDocument::Compact));
    return args.toString();
}

QCoro::Task<QVariant> systemIdleCall(state::Ref ref, std::weak_ptr<AutoLockService> weak,
                                     QString method, QVariant args) {
    if (method != QLatin1String("systemWillLock"))
        co_return QVariant();
    // The strong pointer keeps the service alive across the wait below. The flag check drops a
    // repeated notice: once the first has locked, a second finds it false.
    auto service = weak.lock();
    if (!service || !ref.read(isUnlockedProvider))
        co_return QVariant();
    platform::debugLog(QStringLiteral("[Tessaro] system ") + argumentsText(args) +
                       QStringLiteral(" → lock"));
    co_await service->lockNow(LockReason::background);
    co_return QVariant();
}

}  // namespace

state::Override autoLockServiceOverride() {
    return autoLockServiceProvider.overrideWith([](state::Ref ref) {
        auto auth = ref.notifier(authServiceProvider);
        auto host = ref.read(hostMessengerProvider);
        auto service = std::make_shared<AutoLockService>(
            [ref, auth](LockReason) { return lockFromTimer(ref, auth); },
            systemIdleSecondsQuery(host), ref.read(clockProvider), ref.read(appLifecycleProvider));
        // The handler holds the service weakly, so being registered with the host does not prolong
        // its life.
        std::weak_ptr<AutoLockService> weak = service;
        platform::HostChannel(host, QStringLiteral("local.tessaro.system_idle"))
            .setMethodCallHandler([ref, weak](QString method, QVariant args) {
                return systemIdleCall(ref, weak, std::move(method), std::move(args));
            });
        return service;
    });
}

}  // namespace tessaro
