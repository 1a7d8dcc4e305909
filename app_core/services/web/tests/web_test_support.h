#pragma once

#include <QTemporaryDir>

#include "app_core/services/prefs/preferences_service.h"
#include "app_core/testing/local_http_server.h"
#include "testing/fake_clock/fake_clock.h"

namespace tessaro::test_support {

// Preferences in a temporary folder and a local server, for the web clients.
struct WebFixture {
    QTemporaryDir dir;
    std::shared_ptr<PreferencesService> preferences = std::make_shared<PreferencesService>(
        KeyValueStore::open(dir.path()), [] { return QStringList{"en"}; });
    std::shared_ptr<fakes::FakeClock> clock = std::make_shared<fakes::FakeClock>();
    fakes::LocalHttpServer server;
};

}  // namespace tessaro::test_support
