/*
 * Gives each test its own fake host, fake clock and preferences in a temporary directory, and a
 * container whose providers return those same objects. A test scripts the fakes, and code that
 * reads the providers meets the scripted behaviour. The container is built in SetUp, so a derived
 * fixture with its own SetUp must call this one first or the pointer stays null. Coroutine results
 * are fetched through wait.
 */
#pragma once

// A UI instance's container over a scripted host and a fake clock, for the platform services.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "app_core/services/platform_providers.h"
#include "app_core/services/prefs/key_value_store.h"
#include "app_core/services/prefs/preferences_service.h"
#include "app_core/services/settings_providers.h"
#include "app_core/state/state.h"
#include "app_core/testing/log_capture.h"
#include "testing/fake_clock/fake_clock.h"
#include "testing/fake_host/fake_host.h"
#include "testing/task_wait/await_task.h"

namespace tessaro {

class PlatformServiceTest : public ::testing::Test {
protected:
    std::vector<state::Override> baseOverrides() {
        return {hostMessengerProvider.overrideWithValue(
                    std::static_pointer_cast<platform::HostMessenger>(host)),
                clockProvider.overrideWithValue(std::static_pointer_cast<platform::Clock>(clock)),
                preferencesServiceProvider.overrideWithValue(preferences)};
    }
    void SetUp() override {
        container = std::make_unique<state::ProviderContainer>(baseOverrides());
    }

    template <class T>
    T wait(QCoro::Task<T> task) {
        return bridge_test::awaitTask(task);
    }

    // Members are initialised in declaration order: the directory must come before the
    // preferences, whose store is opened in its path.
    QTemporaryDir dir;
    std::shared_ptr<fakes::FakeHost> host = std::make_shared<fakes::FakeHost>();
    std::shared_ptr<fakes::FakeClock> clock = std::make_shared<fakes::FakeClock>();
    std::shared_ptr<PreferencesService> preferences =
        std::make_shared<PreferencesService>(KeyValueStore::open(dir.path()));
    std::unique_ptr<state::ProviderContainer> container;
    fakes::LogCapture log;
};

}  // namespace tessaro
