#include "apps/tessaro/services/deep_link_service.h"

#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include "app_core/platform/debug_log.h"
#include "app_core/platform/error_text.h"
#include "app_core/platform/host_channel.h"
#include "app_core/services/platform_providers.h"
#include "app_core/services/providers.h"
#include "app_core/services/schedulers/auto_lock_service.h"
#include "app_core/services/settings_providers.h"

namespace tessaro {
namespace {

const QString kChannel = QStringLiteral("tessaro/deeplink");
constexpr int kAttempts = 5;

// Keeps a missing key apart from an empty one: "?title=" gives an empty string, while a query
// without title gives no value. Percent escapes are decoded, so "a%20b" becomes "a b".
std::optional<QString> queryValue(const QUrlQuery& q, const QString& key) {
    if (!q.hasQueryItem(key))
        return std::nullopt;
    return q.queryItemValue(key, QUrl::FullyDecoded);
}

QString withoutQuery(const QUrl& url) {
    return url.toString(QUrl::RemoveQuery | QUrl::RemoveFragment);
}

}  // namespace

std::shared_ptr<DeeplinkService> makeDeeplinkService(state::Ref ref) {
    auto service = std::make_shared<DeeplinkService>(std::move(ref));
    // The zero timer runs attach() from the event loop, after the provider has finished building.
    // The weak pointer keeps a pending timer from holding the service alive.
    QTimer::singleShot(0, [weak = std::weak_ptr<DeeplinkService>(service)] {
        if (auto s = weak.lock())
            s->attach();
    });
    return service;
}

QCoro::Task<void> DeeplinkService::attach() {
    // What the retry loop needs is taken into locals before the first suspension. After that the
    // coroutine touches no member, so it can finish even if the service is destroyed meanwhile.
    auto host = _ref.read(hostMessengerProvider);
    auto clock = _ref.read(clockProvider);
    platform::HostChannel channel(host, kChannel);
    std::weak_ptr<DeeplinkService> weak = weak_from_this();
    // The handler does not own the service: once the service is gone, a call is answered with an
    // empty value. While a call is being handled, the locked pointer keeps the service alive
    // across the awaits.
    channel.setMethodCallHandler([weak](QString method, QVariant args) -> QCoro::Task<QVariant> {
        if (auto self = weak.lock())
            co_await self->handleCall(std::move(method), std::move(args));
        co_return QVariant();
    });
    // Named: g++ 12 can destroy a temporary made in an awaiting expression twice.
    const QString ready = QStringLiteral("ready");
    const QVariant noArgs;
    // Only a missing host side leads to another round. With five attempts and 200 ms after each,
    // it gives up after about one second plus the time of the calls themselves.
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        try {
            co_await channel.invokeMethod(ready, noArgs);
            co_return;
        } catch (const platform::HostChannelMissing&) {
            // The host side is not up yet: try again shortly.
        } catch (const std::exception& e) {
            platform::debugLog(QStringLiteral("[Tessaro] deeplink ready failed (not retryable): ") +
                               platform::errorText(e));
            co_return;
        }
        co_await clock->delay(std::chrono::milliseconds(200));
    }
    platform::debugLog(QStringLiteral("[Tessaro] deeplink ready gave up after 5 attempts"));
}

QCoro::Task<void> DeeplinkService::handleCall(QString method, QVariant args) {
    if (method != QLatin1String("urlOpened") || args.typeId() != QMetaType::QVariantMap)
        co_return;
    const QVariant url = args.toMap().value(QStringLiteral("url"));
    if (url.typeId() != QMetaType::QString || url.toString().isEmpty())
        co_return;
    const QString text = url.toString();  // named: see attach()
    co_await handleUrl(text);
}

QCoro::Task<void> DeeplinkService::handleUrl(QString text) {
    const QUrl url(text);
    if (!url.isValid() || url.scheme().compare(QLatin1String("tessaro"), Qt::CaseInsensitive) != 0)
        co_return;
    platform::debugLog(QStringLiteral("[Tessaro] deeplink received: ") + withoutQuery(url));
    const QStringList segments = url.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString op = url.host();
    QStringList rest = segments;
    if (op.isEmpty())
        op = rest.isEmpty() ? QString() : rest.takeFirst();
    const QString argument = rest.isEmpty() ? QString() : rest.first();
    const QUrlQuery query(url);

    if (op == QLatin1String("unlock")) {
        // The value is the time of the request, not a flag, so a later request changes the state
        // again without anyone resetting it. It is set before the wait for an approval, which may
        // take a while.
        _ref.set(deeplinkUnlockRequestedProvider,
                 _ref.read(clockProvider)->now().toMSecsSinceEpoch());
        const QString remote =
            queryValue(query, QStringLiteral("remote")).value_or(QString()).trimmed();
        // A missing, empty or blank "remote" all end up empty here and mean a plain unlock
        // request.
        if (!remote.isEmpty()) {
            auto approvals = _ref.read(remoteApprovalServiceProvider);
            co_await approvals->handleWake(remote);
        }
    } else if (op == QLatin1String("create")) {
        DeeplinkCreateRequest request{queryValue(query, QStringLiteral("host")),
                                      queryValue(query, QStringLiteral("title"))};
        _ref.set(deeplinkCreateRequestedProvider,
                 std::optional<DeeplinkCreateRequest>(std::move(request)));
    } else if (op == QLatin1String("oauth")) {
        // The provider's name is the path segment after the operation; without it the callback
        // could not be matched to a provider, so nothing is published.
        if (argument.isEmpty()) {
            platform::debugLog(QStringLiteral("[Tessaro] oauth deeplink without provider: ") +
                               withoutQuery(url));
            co_return;
        }
        OauthCallback callback;
        callback.provider = argument;
        // Code, error and state are passed on as found, each possibly absent; telling a success
        // from a refusal is left to the reader of the callback.
        callback.code = queryValue(query, QStringLiteral("code"));
        callback.error = queryValue(query, QStringLiteral("error"));
        callback.state = queryValue(query, QStringLiteral("state"));
        callback.receivedAt = _ref.read(clockProvider)->now().toMSecsSinceEpoch();
        _ref.set(deeplinkOauthCallbackProvider, std::optional<OauthCallback>(std::move(callback)));
    } else if (op == QLatin1String("intent")) {
        if (argument == QLatin1String("lock")) {
            // When the vault is already locked, the link does nothing and the auto-lock service is
            // not even read.
            if (_ref.read(isUnlockedProvider)) {
                auto autoLock = _ref.read(autoLockServiceProvider);
                co_await autoLock->lockNow();
            }
        } else if (argument == QLatin1String("search") || argument == QLatin1String("generator") ||
                   argument == QLatin1String("ai-center")) {
            // Only the three names tested above get this far, so readers of the provider never
            // receive arbitrary text from a link.
            _ref.set(pendingQuickActionProvider, std::optional<QString>(argument));
        } else {
            platform::debugLog(QStringLiteral("[Tessaro] deeplink unknown intent: ") + argument);
        }
    } else {
        platform::debugLog(QStringLiteral("[Tessaro] deeplink unknown op: ") + op);
    }
}

}  // namespace tessaro

namespace tessaro {

// Starts at 0, which stands for no request yet, since real values are milliseconds since the
// epoch.
const state::StateProvider<qint64> deeplinkUnlockRequestedProvider{
    "deeplinkUnlockRequestedProvider", 0};

const state::StateProvider<std::optional<DeeplinkCreateRequest>> deeplinkCreateRequestedProvider{
    "deeplinkCreateRequestedProvider", std::optional<DeeplinkCreateRequest>()};

const state::Provider<std::shared_ptr<DeeplinkService>> deeplinkServiceProvider{
    "deeplinkServiceProvider", [](state::Ref ref) { return makeDeeplinkService(std::move(ref)); }};

}  // namespace tessaro
