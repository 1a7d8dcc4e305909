/*
 * Posts authenticated JSON to the relay web service and leaves keys, envelopes and request status
 * to the core's relay functions. Web requests go through _call, which needs the stored account
 * token and turns error replies into exceptions; registerDevice and rememberAuthKey log these,
 * while the answering methods let them reach the caller. The three answers (grant, answerItem,
 * deny) each get a sealed envelope from the core and pass it to _post, which on success calls
 * _settled to drop the request and offer the next one. What the windows show is shared through the
 * container's providers.
 */
#include "apps/tessaro/services/relay_service.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkRequest>

#include "app_core/platform/debug_log.h"
#include "app_core/platform/error_text.h"
#include "app_core/services/platform_providers.h"
#include "app_core/services/providers.h"
#include "app_core/services/push_service.h"
#include "app_core/services/service_errors.h"
#include "app_core/services/web/http_client.h"
#include "apps/tessaro/bridge_generated/api/relay.h"

namespace tessaro {
namespace {

using namespace std::chrono_literals;

constexpr auto kPollInterval = 400ms;
// Long enough for at most 475 polls of 400 ms; the time the status calls take lowers that number.
constexpr auto kWakeWait = 180s + 10s;
constexpr auto kRequestDeadline = 15s;
constexpr auto kReofferDelay = 450ms;

// A JSON string literal, for bodies whose member order is fixed.
QByteArray jsonString(const QString& s) {
    // The text is wrapped in a one-element array so that Qt does the escaping, then the two
    // brackets are cut off: a"b becomes ["a\"b"] and then "a\"b".
    QByteArray a = QJsonDocument(QJsonArray{s}).toJson(QJsonDocument::Compact);
    return a.mid(1, a.size() - 2);
}

// A word that is not in the table gives no phase; handleWake then leaves the shown status alone
// and goes on polling.
std::optional<RemoteApprovalPhase> phaseOf(const QString& word) {
    static const std::pair<const char*, RemoteApprovalPhase> kWords[] = {
        {"sent", RemoteApprovalPhase::sent},
        {"not_delivered", RemoteApprovalPhase::notDelivered},
        {"no_peers", RemoteApprovalPhase::noPeers},
        {"answered", RemoteApprovalPhase::answered},
        {"granted", RemoteApprovalPhase::granted},
        {"denied", RemoteApprovalPhase::denied},
        {"expired", RemoteApprovalPhase::expired},
        {"unlocked_here", RemoteApprovalPhase::unlockedHere},
        {"failed", RemoteApprovalPhase::failed},
    };
    for (const auto& [text, phase] : kWords) {
        if (word == QLatin1String(text))
            return phase;
    }
    return std::nullopt;
}

bridge::RelayRequestDto toDto(const RemoteApprovalRequest& r) {
    bridge::RelayRequestDto dto;
    dto.version = 2;
    dto.id = r.id;
    dto.client = r.client;
    dto.clientVerified = r.clientVerified;
    dto.itemRef = r.itemRef;
    dto.action = r.action;
    dto.target = r.target;
    dto.field = r.field;
    dto.scope = r.scope;
    dto.extra = QString();
    // The core's field counts whole seconds, so the division drops the milliseconds: 5999 ms
    // becomes 5 s.
    dto.expiresAt = r.expiresAt.toMSecsSinceEpoch() / 1000;
    return dto;
}

}  // namespace

// The container is held by reference and must outlive the service.
RelayService::RelayService(state::ProviderContainer& container, QString apiBase,
                           std::shared_ptr<SecureStorage> storage,
                           std::function<QString()> appVersion)
    : _container(container),
      _apiBase(std::move(apiBase)),
      _storage(std::move(storage)),
      _appVersion(std::move(appVersion)),
      _network(std::make_unique<QNetworkAccessManager>()) {}

std::shared_ptr<platform::Clock> RelayService::_clock() {
    return _container.read(clockProvider);
}

// What an awaited call takes is named first throughout: g++ 12 can destroy a temporary made in
// the awaiting expression a second time once the coroutine resumes.
QCoro::Task<std::optional<QString>> RelayService::_token() {
    const QString name = QString::fromLatin1(kTokenKey);
    std::optional<QString> token = co_await _storage->read(name);
    // Empty text counts as absent, which is how a token cleared by setAccountToken is recognised.
    if (!token || token->isEmpty())
        co_return std::nullopt;
    co_return token;
}

QCoro::Task<bool> RelayService::hasAccountToken() {
    const std::optional<QString> token = co_await _token();
    co_return token.has_value();
}

QCoro::Task<void> RelayService::setAccountToken(std::optional<QString> token) {
    // An empty text stands for no token (the store has no removal of its own).
    const QString value = token.value_or(QString()).trimmed();
    const QString key = QString::fromLatin1(kTokenKey);
    auto writing = _storage->write(key, value);
    // The write must finish before registration starts, because _call reads the token back from
    // storage. An error from the write reaches the caller, while registerDevice logs its own.
    co_await writing;
    // A new token is a new registration: the relay web service learns this device under it.
    if (!value.isEmpty())
        co_await registerDevice();
}

QCoro::Task<std::optional<QString>> RelayService::_authKey() {
    const QString name = QString::fromLatin1(kAuthKey);
    std::optional<QString> key = co_await _storage->read(name);
    if (!key || key->isEmpty())
        co_return std::nullopt;
    co_return key;
}

// Looks in the cache, then in storage, and has the core make a key pair only when both are empty.
QCoro::Task<QString> RelayService::_secret() {
    // co_return of a member would move it out of the cache: return copies.
    if (_cachedSecret) {
        QString copy = *_cachedSecret;
        co_return copy;
    }
    const QString name = QString::fromLatin1(kDeviceKey);
    std::optional<QString> stored = co_await _storage->read(name);
    if (!stored || stored->isEmpty()) {
        // Generated once: a second caller that arrives meanwhile takes the first one's key.
        const bridge::RelayKeyPair pair = co_await relay::relayGenerateDeviceKey();
        // Generating suspends this coroutine, so another caller may have filled the cache by now.
        // Its key then wins and the pair made here is dropped.
        if (_cachedSecret) {
            QString copy = *_cachedSecret;
            co_return copy;
        }
        // Storage is read again for the same reason: a key written in the meantime must not be
        // overwritten, or the device would change identity.
        stored = co_await _storage->read(name);
        if (_cachedSecret) {
            QString copy = *_cachedSecret;
            co_return copy;
        }
        if (!stored || stored->isEmpty()) {
            co_await _storage->write(name, pair.secret);
            stored = pair.secret;
        }
    }
    // The cache is filled only after the write has finished, so if the write throws, no key that
    // was never stored is handed out later.
    _cachedSecret = stored;
    QString copy = *stored;
    co_return copy;
}

QCoro::Task<QJsonObject> RelayService::_call(QString path, std::optional<QByteArray> body) {
    const std::optional<QString> token = co_await _token();
    // Without a token nothing is sent.
    if (!token)
        throw StateError(
            QStringLiteral("not signed in to the phone relay: sign in, then try again"));
    const QString url = _apiBase + path;
    QNetworkRequest request{QUrl(url)};
    request.setRawHeader("Authorization", "Bearer " + token->toUtf8());
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    HttpRequestOptions options;
    options.deadline = kRequestDeadline;
    const QByteArray sent = body.value_or(QByteArray());
    const HttpResponse response = co_await httpPost(*_network, request, sent, options);
    QJsonObject object;
    // An empty body is not a decoding error: with a status below 400 it returns an empty object.
    if (!response.body.isEmpty()) {
        QJsonParseError error{};
        const auto doc = QJsonDocument::fromJson(response.body, &error);
        if (error.error != QJsonParseError::NoError || !doc.isObject())
            throw RelayDecodeError(
                QStringLiteral("the relay's reply from %1 is not a JSON object").arg(url));
        object = doc.object();
    }
    if (response.status >= 400) {
        QString why;
        // The reason is taken from "detail", then "message", then the raw body, and a JSON null
        // counts as absent: status 410 with {"detail":null,"message":"gone"} gives "410 gone".
        if (object.contains(QStringLiteral("detail")) &&
            !object.value(QStringLiteral("detail")).isNull())
            why = object.value(QStringLiteral("detail")).toVariant().toString();
        else if (object.contains(QStringLiteral("message")) &&
                 !object.value(QStringLiteral("message")).isNull())
            why = object.value(QStringLiteral("message")).toVariant().toString();
        else
            why = QString::fromUtf8(response.body);
        throw RelayHttpError(response.status,
                             QString::number(response.status) + QLatin1Char(' ') + why, url);
    }
    co_return object;
}

// Safe to call at any time in the sense that standard exceptions end in the log, so callers such
// as setAccountToken do not fail with it.
QCoro::Task<void> RelayService::registerDevice() {
    try {
        // Checked first so that a device without an account neither makes a key pair nor sends
        // anything.
        if (!co_await _token())
            co_return;
        const QString secret = co_await _secret();
        const QString pubkey = co_await relay::relayDevicePubkey(secret);
        const QString version = _appVersion ? _appVersion() : QString();
        QByteArray body = "{\"pubkey\":" + jsonString(pubkey) +
                          ",\"os\":\"macos\",\"app_version\":" + jsonString(version);
        // The group is sent only once an authentication key has been stored. Before that the
        // device registers without one, and rememberAuthKey registers it again when the key
        // arrives.
        if (const std::optional<QString> key = co_await _authKey()) {
            const QString group = co_await relay::relayGroupId(*key);
            body += ",\"vault_group\":" + jsonString(group);
        }
        body += '}';
        const QString path = QStringLiteral("/devices/register");
        const std::optional<QByteArray> sent = body;
        co_await _call(path, sent);
    } catch (const std::exception& e) {
        platform::debugLog(QStringLiteral("[Tessaro] relay register skipped: ") +
                           platform::errorText(e));
    }
}

QCoro::Task<void> RelayService::rememberAuthKey() {
    try {
        const QString key = co_await relay::relayAuthKey();
        // An absent stored key also compares as different, so the first key is saved too. An
        // unchanged key causes neither a write nor a request.
        if (co_await _authKey() != key) {
            const QString name = QString::fromLatin1(kAuthKey);
            co_await _storage->write(name, key);
            co_await registerDevice();
        }
    } catch (const std::exception& e) {
        platform::debugLog(QStringLiteral("[Tessaro] relay auth key not saved: ") +
                           platform::errorText(e));
    }
}

// Works in two stages: the request is started in the core with the token, device secret and
// authentication key, then its status is polled and published until it ends or time runs out.
QCoro::Task<void> RelayService::handleWake(QString requestId) {
    const auto pending = co_await relay::relayPending(requestId);
    // An id the core has no pending request for ends here without touching the shown status.
    if (!pending)
        co_return;
    // Carries the error text out of the catch handler, where co_await is not allowed.
    std::optional<QString> failure;
    try {
        const std::optional<QString> token = co_await _token();
        if (!token)
            throw StateError(
                QStringLiteral("not signed in to the phone relay: sign in, then try again"));
        const std::optional<QString> key = co_await _authKey();
        if (!key)
            throw StateError(QStringLiteral("relay_auth_key_missing"));
        const QString secret = co_await _secret();
        co_await relay::relayDesktopStart(_apiBase, *token, secret, *key, requestId);
    } catch (const std::exception& e) {
        failure = platform::errorText(e);
    }
    if (failure) {
        platform::debugLog(QStringLiteral("[Tessaro] relay wake failed: ") + *failure);
        _container.set(remoteApprovalStatusProvider,
                       std::optional<RemoteApprovalStatus>(
                           RemoteApprovalStatus{RemoteApprovalPhase::failed, failure}));
        // The core gets the same error text under this request id, after the window has been told.
        co_await relay::relayPutAnswer(requestId, failure);
        co_return;
    }
    const auto clock = _clock();
    const QDateTime deadline = clock->now().addMSecs(std::chrono::milliseconds(kWakeWait).count());
    for (;;) {
        // On a timeout the loop just ends, and the last published status stays in the provider.
        if (clock->now() >= deadline)
            break;
        co_await clock->delay(kPollInterval);
        std::optional<bridge::RelayDesktopStatusDto> status;
        try {
            status = co_await relay::relayDesktopStatus(requestId);
        } catch (const std::exception& e) {
            // Not left showing "sent" for a request nobody follows any more.
            _container.set(remoteApprovalStatusProvider,
                           std::optional<RemoteApprovalStatus>(RemoteApprovalStatus{
                               RemoteApprovalPhase::failed, platform::errorText(e)}));
            // Unlike a failed start, an error while polling is also passed on to the caller.
            throw;
        }
        // The core no longer knows the request, so the status is cleared instead of keeping an
        // outdated phase.
        if (!status) {
            _container.set(remoteApprovalStatusProvider, std::optional<RemoteApprovalStatus>());
            break;
        }
        const auto phase = phaseOf(status->status);
        if (!phase)
            continue;
        _container.set(
            remoteApprovalStatusProvider,
            std::optional<RemoteApprovalStatus>(RemoteApprovalStatus{*phase, status->detail}));
        // The final phase has been published above before the loop ends. The failed phase is named
        // separately so that it stops the polling whatever isSettled says of it.
        if (isSettled(*phase) || *phase == RemoteApprovalPhase::failed)
            break;
    }
}

QCoro::Task<RemoteApprovalPreview> RelayService::preview(RemoteApprovalRequest request) {
    const bridge::RelayPreviewDto dto = co_await relay::relayPreview(request.target, request.field);
    co_return RemoteApprovalPreview{dto.itemTitle, dto.revealsValue};
}

QCoro::Task<void> RelayService::grant(RemoteApprovalRequest request, int minutes) {
    // Tested before sealing, so that no envelope is made that could not be sent.
    if (!co_await _token())
        throw StateError(
            QStringLiteral("not signed in to the phone relay: sign in, then try again"));
    const bridge::RelayRequestDto dto = toDto(request);
    // Negative minutes become 0 before the cast to unsigned; without that, -5 would turn into
    // 4294967291 minutes.
    const QString envelope =
        co_await relay::relayAnswerGrant(dto, static_cast<uint32_t>(std::max(minutes, 0)));
    // The minutes go on unclamped, because _post publishes a running grant only for values above
    // 0.
    co_await _post(request, envelope, minutes);
}

QCoro::Task<void> RelayService::answerItem(RemoteApprovalRequest request) {
    if (!co_await _token())
        throw StateError(
            QStringLiteral("not signed in to the phone relay: sign in, then try again"));
    const bridge::RelayRequestDto dto = toDto(request);
    const QString envelope = co_await relay::relayAnswerAllow(dto);
    // Handing over one item opens no period of access, so _post gets no minutes and leaves
    // activeRemoteGrantProvider as it is.
    const std::optional<int> noGrant;
    co_await _post(request, envelope, noGrant);
}

QCoro::Task<void> RelayService::deny(RemoteApprovalRequest request) {
    if (!co_await _token())
        throw StateError(
            QStringLiteral("not signed in to the phone relay: sign in, then try again"));
    const bridge::RelayRequestDto dto = toDto(request);
    const QString envelope = co_await relay::relayAnswerDeny(dto);
    // A refusal likewise publishes no grant.
    const std::optional<int> noGrant;
    co_await _post(request, envelope, noGrant);
}

// Sends the sealed answer, then updates the local state. With errors other than 409 and 410 the
// request stays pending, so it can be answered again.
QCoro::Task<void> RelayService::_post(RemoteApprovalRequest request, QString envelope,
                                      std::optional<int> grantMinutes) {
    const QByteArray body = "{\"envelope\":" + jsonString(envelope) + '}';
    try {
        const QString path =
            QStringLiteral("/relay/requests/") + request.id + QStringLiteral("/answer");
        const std::optional<QByteArray> sent = body;
        co_await _call(path, sent);
    } catch (const RelayHttpError& e) {
        // Answered elsewhere (409) or gone (410): nothing is left to answer. Only the reply's
        // status says so (the text of an error can hold those digits in a request id or a
        // detail).
        if (e.status() == 409 || e.status() == 410)
            _settled(request);
        // The caller gets the error in either case, even when the request has just been taken off
        // the list.
        throw;
    }
    _settled(request);
    // The end is counted from this device's clock after the relay's reply: 15 minutes give now
    // plus 900 s.
    if (grantMinutes && *grantMinutes > 0) {
        _container.set(
            activeRemoteGrantProvider,
            std::optional<RemoteGrant>(RemoteGrant{
                request.id, request.client, _clock()->now().addSecs(qint64(*grantMinutes) * 60)}));
    }
}

// Takes the request off the pending list and picks the first one in list order that has not
// expired. Only one offer is kept, since a new timer replaces the one held in _reoffer.
void RelayService::_settled(const RemoteApprovalRequest& request) {
    _container.read(pushServiceProvider)->removePending(request.id);
    const auto now = _clock()->now();
    std::optional<RemoteApprovalRequest> next;
    for (const auto& r : _container.read(pendingRemoteRequestsProvider)) {
        if (!r.expired(now)) {
            next = r;
            break;
        }
    }
    if (!next)
        return;
    // Offer the next request, if it is still waiting by then.
    _reoffer = _clock()->singleShot(kReofferDelay, [this, next = *next] {
        // The list is read afresh and searched by id, because the chosen request may have been
        // answered or withdrawn during the 450 ms delay.
        const auto pending = _container.read(pendingRemoteRequestsProvider);
        if (std::any_of(pending.begin(), pending.end(),
                        [&](const auto& r) { return r.id == next.id; }))
            _container.set(incomingRemoteRequestProvider,
                           std::optional<RemoteApprovalRequest>(next));
    });
}

QCoro::Task<void> RelayService::revoke(QString requestId) {
    const QString path = QStringLiteral("/relay/requests/") + requestId + QStringLiteral("/revoke");
    const std::optional<QByteArray> noBody;
    co_await _call(path, noBody);
    const auto grant = _container.read(activeRemoteGrantProvider);
    // The local grant is cleared only after the relay has accepted, and only if it belongs to this
    // request; revoking an older request leaves a newer grant showing.
    if (grant && grant->requestId == requestId)
        _container.set(activeRemoteGrantProvider, std::optional<RemoteGrant>());
}

QCoro::Task<QList<RemoteApprovalRecord>> RelayService::history() {
    const QList<bridge::RelayLogDto> rows = co_await relay::relayDesktopHistory();
    QList<RemoteApprovalRecord> out;
    for (const auto& row : rows) {
        // Rows logged by the phone side are marked twice, by the flag and by a prefix on the
        // outcome: "granted" becomes "mine:granted".
        const bool mine = row.device == QStringLiteral("phone");
        RemoteApprovalRecord record;
        record.outcome = mine ? QStringLiteral("mine:") + row.outcome : row.outcome;
        record.delivered = row.delivered;
        record.mine = mine;
        record.at = QDateTime::fromMSecsSinceEpoch(row.at);
        // The row's time in milliseconds serves as the id, so this id cannot be used to revoke or
        // answer a request on the relay. The same time also fills expiresAt.
        record.request.id = QString::number(row.at);
        record.request.client = row.client;
        record.request.clientVerified = row.clientVerified;
        record.request.itemRef = row.itemRef;
        record.request.action = row.action;
        record.request.target = row.target;
        record.request.field = row.field;
        record.request.scope = row.scope;
        record.request.expiresAt = record.at;
        // Only rows with an item count get a summary; a missing end reason becomes empty text.
        if (row.items)
            record.summary =
                RemoteApprovalSummary{row.client, *row.items, row.endReason.value_or(QString())};
        out.push_back(std::move(record));
    }
    co_return out;
}

QCoro::Task<std::optional<RemoteGrant>> RelayService::activeGrantHere() {
    const auto grant = co_await relay::relayActiveGrant();
    if (!grant)
        co_return std::nullopt;
    // The core reports the time left, which is turned into an end time here: 90 seconds left gives
    // now plus 90 s.
    co_return RemoteGrant{QString(), grant->client, _clock()->now().addSecs(grant->secondsLeft)};
}

QCoro::Task<void> RelayService::endGrantHere() {
    co_await relay::relayEndGrantHere();
    // Reached only if the core ended the grant without an error; otherwise the status stays
    // visible.
    _container.set(remoteApprovalStatusProvider, std::optional<RemoteApprovalStatus>());
}

}  // namespace tessaro
