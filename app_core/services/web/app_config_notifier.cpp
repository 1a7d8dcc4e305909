/*
 * Keeps the app config in force as observable state and replaces it with the server's document.
 * loadCached() turns the stored text into a starting value; refreshIfStale() compares the stored
 * fetch time with the clock and hands over to refresh(), which downloads, parses, publishes and
 * then stores. State changes only after the whole answer has parsed, so a failure before that
 * point leaves the previous config in place.
 */
#include "app_core/services/web/app_config_notifier.h"

#include <QUrl>
#include <QUrlQuery>

#include "app_core/platform/debug_log.h"
#include "app_core/platform/error_text.h"
#include "app_core/services/prefs/preferences_service.h"

namespace tessaro {

AppConfigNotifier::AppConfigNotifier(std::shared_ptr<PreferencesService> preferences,
                                     QString apiBase, std::shared_ptr<platform::Clock> clock,
                                     AppConfig initial, std::chrono::milliseconds timeout)
    : Notifier(std::move(initial)),
      _preferences(std::move(preferences)),
      _apiBase(std::move(apiBase)),
      _clock(std::move(clock)),
      _timeout(timeout) {}

// A refresh() that is still waiting shares this flag, so it can read false from it after the
// notifier is gone.
AppConfigNotifier::~AppConfigNotifier() {
    *_alive = false;
}

AppConfig AppConfigNotifier::loadCached(const PreferencesService& preferences) {
    const auto text = preferences.appConfigJson();
    if (!text || text->isEmpty())
        return {};
    try {
        const auto root = nlohmann::json::parse(text->toStdString());
        // Valid JSON such as [] parses without an exception, so this check is what turns it into
        // the empty config.
        if (!root.is_object())
            return {};
        return AppConfig::fromJson(root);
    } catch (const std::exception&) {
        return {};
    }
}

QCoro::Task<bool> AppConfigNotifier::refresh() {
    if (!_preferences)
        co_return false;
    // The notifier may go away while the request runs; what follows it keeps its own handles.
    const auto alive = _alive;
    const auto preferences = _preferences;
    const auto clock = _clock;
    try {
        if (!_network)
            _network = std::make_unique<QNetworkAccessManager>();
        QUrl url(_apiBase + QStringLiteral("/app/config"));
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("platform"), QStringLiteral("macos"));
        url.setQuery(query);
        const HttpRequestOptions limits{.deadline = _timeout, .maxBodyBytes = qint64{1024} * 1024};
        // Awaited calls take named values: g++ 12 can destroy a temporary made in a co_await's
        // expression a second time once the coroutine resumes.
        const QNetworkRequest request(url);
        const HttpResponse response = co_await httpGet(*_network, request, limits);
        if (!*alive || response.status != 200)
            co_return false;
        const auto root = nlohmann::json::parse(response.body.toStdString());
        if (!root.is_object())
            throw std::invalid_argument("the app config is not a JSON object");
        AppConfig parsed = AppConfig::fromJson(root);
        // Published before it is stored: a write that throws below yields false with the new state
        // already in force.
        setState(parsed);
        const QString json = QString::fromStdString(parsed.toJson().dump());
        co_await preferences->setAppConfigJson(json);
        // Stamped last, so if storing the document throws, the old time stays and refreshIfStale()
        // tries again.
        co_await preferences->setAppConfigFetchedAt(clock->nowMs());
        co_return true;
    } catch (const std::exception& e) {
        platform::debugLog(QStringLiteral("[Tessaro] app config fetch skipped: ") +
                           platform::errorText(e));
        co_return false;
    }
}

QCoro::Task<void> AppConfigNotifier::refreshIfStale() {
    if (!_preferences)
        co_return;
    // A difference of exactly one hour counts as stale: after a fetch at 1,000,000 ms, a call at
    // 4,599,999 does nothing and one at 4,600,000 refreshes.
    if (_clock->nowMs() - _preferences->appConfigFetchedAt() > 3'599'999)
        co_await refresh();
}

}  // namespace tessaro

namespace tessaro {

const state::NotifierProvider<AppConfigNotifier> appConfigProvider{
    "appConfigProvider", [](state::Ref ref) {
        return std::make_shared<AppConfigNotifier>(nullptr, productApiBase(),
                                                   ref.read(clockProvider));
    }};

}  // namespace tessaro
