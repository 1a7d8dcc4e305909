#pragma once

// Phone approval over the product's relay web service, in both roles of this device.
//
// Desktop role: registers the device (its key pair made once by the core, the secret kept in
// secure storage), keeps the relay authentication key of the open vault, and on a wake hands
// the woken request to the core and follows the core's status every 400 ms for at most 190 s,
// publishing each step in remoteApprovalStatusProvider.
// Phone role: previews a request, answers it with an envelope the core seals (grant, hand
// over one item, deny), revokes grants, reads the history and the grant running here.
//
// Secure storage holds "tessaro.relay_device_key", "tessaro.relay_auth_key" and the account
// token "tessaro.relay_token" (stored by the user from the window, setAccountToken; never in the
// plain preferences).

#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

#include "app_core/platform/clock.h"
#include "app_core/services/core_services.h"
#include "app_core/services/service_errors.h"
#include "app_core/state/provider_container.h"
#include "apps/tessaro/services/secure_storage.h"

namespace tessaro {

// A product API request answered with status 400 or more: "<status> <detail|message|body>".
class RelayHttpError : public HttpStatusError {
public:
    RelayHttpError(int status, const QString& message, QString url)
        : HttpStatusError(status, message), _url(std::move(url)) {}
    const QString& url() const { return _url; }

private:
    QString _url;
};

// A reply body that is neither empty nor a JSON object.
class RelayDecodeError : public std::runtime_error {
public:
    explicit RelayDecodeError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

class RelayService final : public RemoteApprovalService {
public:
    static constexpr const char* kDeviceKey = "tessaro.relay_device_key";
    static constexpr const char* kAuthKey = "tessaro.relay_auth_key";
    static constexpr const char* kTokenKey = "tessaro.relay_token";

    RelayService(state::ProviderContainer& container, QString apiBase,
                 std::shared_ptr<SecureStorage> storage, std::function<QString()> appVersion);

    QCoro::Task<void> registerDevice() override;
    QCoro::Task<void> rememberAuthKey() override;
    QCoro::Task<void> handleWake(QString requestId) override;
    QCoro::Task<RemoteApprovalPreview> preview(RemoteApprovalRequest request) override;
    QCoro::Task<void> grant(RemoteApprovalRequest request, int minutes) override;
    QCoro::Task<void> deny(RemoteApprovalRequest request) override;
    QCoro::Task<void> answerItem(RemoteApprovalRequest request) override;
    QCoro::Task<void> revoke(QString requestId) override;
    QCoro::Task<QList<RemoteApprovalRecord>> history() override;
    QCoro::Task<std::optional<RemoteGrant>> activeGrantHere() override;
    QCoro::Task<void> endGrantHere() override;
    QCoro::Task<bool> hasAccountToken() override;
    QCoro::Task<void> setAccountToken(std::optional<QString> token) override;

private:
    // One product API request; `body` is JSON text, absent for an empty body.
    QCoro::Task<QJsonObject> _call(QString path, std::optional<QByteArray> body = std::nullopt);
    QCoro::Task<void> _post(RemoteApprovalRequest request, QString envelope,
                            std::optional<int> grantMinutes);
    void _settled(const RemoteApprovalRequest& request);
    QCoro::Task<std::optional<QString>> _token();
    QCoro::Task<std::optional<QString>> _authKey();
    QCoro::Task<QString> _secret();
    std::shared_ptr<platform::Clock> _clock();

    state::ProviderContainer& _container;
    QString _apiBase;
    std::shared_ptr<SecureStorage> _storage;
    std::function<QString()> _appVersion;
    std::optional<QString> _cachedSecret;
    std::unique_ptr<QNetworkAccessManager> _network;
    std::unique_ptr<platform::Timer> _reoffer;
};

}  // namespace tessaro
