/*
 * Fetches credential-exchange text from the host, hands it to the import service, refreshes the
 * vault and reports the counts or a failure through the message callback. After attach(), a ready
 * message from the host leads to processAfterUnlock(), provided the vault is unlocked. That method
 * guards importExchange() with the busy flag, so two imports do not overlap. Standard exceptions
 * from the host call or the import end inside importExchange(), as a log line, a failure text or a
 * quiet return.
 */
#include "apps/tessaro/services/incoming_credentials.h"

#include <QJsonDocument>
#include <QJsonObject>

#include "app_core/platform/debug_log.h"
#include "app_core/platform/error_text.h"
#include "app_core/platform/host_channel.h"
#include "app_core/services/platform_providers.h"
#include "app_core/services/providers.h"
#include "app_core/services/settings_providers.h"

namespace tessaro {
namespace {
const QString kAutofillChannel = QStringLiteral("local.tessaro.autofill");

QString englishCount(int n) {
    return n == 1 ? QStringLiteral("1 item") : QStringLiteral("%1 items").arg(n);
}
}  // namespace

IncomingCredentialsTexts IncomingCredentialsTexts::chinese() {
    return {[](int imported, int skipped) {
                if (skipped >= 1)
                    return QStringLiteral("已从「密码」App 导入 %1 条,跳过 %2 条")
                        .arg(imported)
                        .arg(skipped);
                return QStringLiteral("已从「密码」App 导入 %1 条").arg(imported);
            },
            QStringLiteral("从「密码」App 导入失败,请重试")};
}

IncomingCredentialsTexts IncomingCredentialsTexts::english() {
    return {[](int imported, int skipped) {
                // Each arg() call fills the lowest-numbered marker left, so the order matters: 1
                // imported and 2 skipped gives "Imported 1 item from Passwords, skipped 2".
                if (skipped >= 1)
                    return QStringLiteral("Imported %1 from Passwords, skipped %2")
                        .arg(englishCount(imported))
                        .arg(skipped);
                return QStringLiteral("Imported %1 from Passwords").arg(englishCount(imported));
            },
            QStringLiteral("Import from Passwords failed. Please try again")};
}

void IncomingCredentials::attach() {
    platform::HostChannel(_ref.read(hostMessengerProvider), kAutofillChannel)
        .setMethodCallHandler(
            [weak = weak_from_this()](QString method, QVariant) -> QCoro::Task<QVariant> {
                // The handler keeps only a weak pointer, so registering it does not keep the
                // object alive. Once locked, self sits in the coroutine frame and holds the object
                // through the co_await.
                auto self = weak.lock();
                if (self &&
                    (method == QLatin1String("credentialExchangeReady") ||
                     method == QLatin1String("pendingSavesReady")) &&
                    self->_ref.read(isUnlockedProvider))
                    co_await self->processAfterUnlock();
                co_return QVariant();
            });
}

void IncomingCredentials::show(const QString& text) const {
    if (_message)
        _message(text);
}

QCoro::Task<void> IncomingCredentials::processAfterUnlock() {
    if (_busy)
        co_return;
    // Set before the first suspension, so a call that arrives while the import waits returns at
    // once; it is not queued.
    _busy = true;
    auto self = shared_from_this();  // the import outlives no one
    try {
        co_await importExchange();
    } catch (...) {
        // Without this reset an exception would leave the flag set, and later calls would all
        // return early.
        _busy = false;
        throw;
    }
    _busy = false;
}

QCoro::Task<void> IncomingCredentials::importExchange() {
    QVariant answer;
    try {
        // Named: g++ 12 can destroy a temporary made in an awaiting expression twice.
        const platform::HostChannel channel(_ref.read(hostMessengerProvider), kAutofillChannel);
        const QString method = QStringLiteral("takeCredentialExchange");
        const QVariant noArgs;
        answer = co_await channel.invokeMethod(method, noArgs);
    } catch (const platform::HostChannelMissing&) {
        co_return;
    } catch (const std::exception& e) {
        platform::debugLog(QStringLiteral("[Tessaro] takeCredentialExchange failed: ") +
                           platform::errorText(e));
        co_return;
    }
    // An answer that is not a string counts as empty: nothing to import and nothing to show.
    const QString text = answer.typeId() == QMetaType::QString ? answer.toString() : QString();
    if (text.isEmpty())
        co_return;
    try {
        QJsonParseError parseError{};
        const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &parseError);
        if (parseError.error != QJsonParseError::NoError)
            throw std::invalid_argument("credential exchange is not JSON: " +
                                        parseError.errorString().toStdString());
        // The host can answer with an error object: {"error": "x"} shows the failure text, while
        // {"error": null} goes on to the import.
        if (doc.isObject() && doc.object().contains(QStringLiteral("error")) &&
            !doc.object().value(QStringLiteral("error")).isNull()) {
            show(_texts.failure);
            co_return;
        }
        auto importer = _ref.read(importServiceProvider);
        const ImportOutcome outcome = co_await importer->importCredentialExchange(text);
        auto vault = _ref.notifier(vaultServiceProvider);
        co_await vault->refresh();
        show(_texts.exchangeDone(outcome.imported, outcome.skipped));
    } catch (const std::exception& e) {
        platform::debugLog(QStringLiteral("[Tessaro] credential exchange import failed: ") +
                           platform::errorText(e));
        show(_texts.failure);
    }
}

}  // namespace tessaro

namespace tessaro {

// The object must be owned by a shared_ptr, because attach() and processAfterUnlock() take
// pointers to it from itself.
const state::Provider<std::shared_ptr<IncomingCredentials>> incomingCredentialsProvider{
    "incomingCredentialsProvider",
    [](state::Ref ref) { return std::make_shared<IncomingCredentials>(std::move(ref)); }};

}  // namespace tessaro
