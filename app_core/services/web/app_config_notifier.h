#pragma once

// The product's app-config document as observable state: loaded from its cached copy, then
// refreshed from "<api base>/app/config" once after the first frame and on resume when the last
// success is an hour old. A failed or malformed answer keeps the document in force.

#include <QNetworkAccessManager>
#include <QString>
#include <chrono>
#include <memory>

#include <qcoro/qcorotask.h>

#include "app_core/models/app_config.h"
#include "app_core/platform/clock.h"
#include "app_core/services/platform_providers.h"
#include "app_core/services/web/http_client.h"
#include "app_core/state/state.h"

namespace tessaro {

class PreferencesService;

class AppConfigNotifier : public state::Notifier<AppConfig> {
public:
    // Without preferences the notifier never fetches (the default of appConfigProvider).
    AppConfigNotifier(std::shared_ptr<PreferencesService> preferences, QString apiBase,
                      std::shared_ptr<platform::Clock> clock, AppConfig initial = {},
                      std::chrono::milliseconds timeout = std::chrono::seconds(8));
    ~AppConfigNotifier() override;

    // The cached document; the empty one when there is none or it no longer parses.
    static AppConfig loadCached(const PreferencesService& preferences);

    // True when a new document was taken (and cached).
    QCoro::Task<bool> refresh();
    QCoro::Task<void> refreshIfStale();

private:
    std::shared_ptr<PreferencesService> _preferences;
    QString _apiBase;
    std::shared_ptr<platform::Clock> _clock;
    std::chrono::milliseconds _timeout;
    std::unique_ptr<QNetworkAccessManager> _network;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

extern const state::NotifierProvider<AppConfigNotifier> appConfigProvider;

}  // namespace tessaro
