#pragma once

// Tests of the core-backed services against the real core linked into the test program, over a
// temporary data folder with the cheapest key derivation. Every test starts from a new account
// whose "default" vault is unlocked; the helpers put items in place and change them behind the
// services' back through the core's own API.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <chrono>
#include <cstdlib>
#include <functional>

#include "apps/tessaro/bridge_generated/ffi_error.h"
#include "apps/tessaro/bridge_generated/velto_bridge.h"
#include "testing/real_core/program_core.h"
#include "testing/real_core/real_core_fixture.h"
#include "testing/task_wait/await_task.h"
#include "testing/temp_dir/temp_dir.h"
#include "vault_core/account/account.h"
#include "vault_core/items/items.h"

namespace services_test {

using bridge_test::awaitTask;
using bridge_test::ffiErrorOf;

inline constexpr const char* kMasterPassword = "correct horse battery staple";

class CoreTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (bridgeInstance != nullptr)
            return;
        dataDir = new testkit::TempDir;
        ::setenv("TESSARO_DATA_DIR", dataDir->path().c_str(), 1);
        ::setenv("TESSARO_TEST_FAST_KDF", "1", 1);
        // The program's core, over the folder above, before the bridge reaches for it.
        testkit::programCore();
        // One bridge for the program: a bridge is bound once for its life.
        bridgeInstance = new bridge::VeltoBridge;
        awaitTask(bridgeInstance->init(bridge::CoreLibrary::runningProcess()));
    }

    void SetUp() override {
        account().resetLocalData();
        account().createVault(kMasterPassword);
    }

    static bridge::VeltoBridge& bridge() { return *bridgeInstance; }
    // The program's core, over the data folder above, which the bridge reaches.
    static core::Core& core() { return testkit::programCore(); }
    static core::Account& account() { return core().account(); }
    static core::items::Items& items() { return core().items(); }

    // Runs the event loop until `done` holds (or fails the test after a few seconds).
    static void waitUntil(const std::function<bool()>& done,
                          std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        QElapsedTimer t;
        t.start();
        while (!done()) {
            if (t.elapsed() > limit.count()) {
                ADD_FAILURE() << "the condition did not come true in time";
                return;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
    }

    bridge::VeltoBridge::Scope scope{bridge()};

private:
    static inline testkit::TempDir* dataDir = nullptr;
    static inline bridge::VeltoBridge* bridgeInstance = nullptr;
};

}  // namespace services_test
