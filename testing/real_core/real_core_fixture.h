#pragma once

// Tests of the bridge against the real core linked into the test program,
// each on a core of its own: a fresh account over a temporary data folder,
// locked, with the cheapest key derivation (the shipped one costs half a
// second per unlock), attached to the entry points for the test and stopped
// after it.

#include <gtest/gtest.h>

#include <exception>
#include <memory>
#include <vector>

#include "apps/tessaro/bridge_generated/ffi_error.h"
#include "apps/tessaro/bridge_generated/velto_bridge.h"
#include "testing/task_wait/await_task.h"
#include "testing/temp_dir/temp_dir.h"
#include "vault_core/core/core.h"
#include "vault_core/crypto/kdf.h"

namespace bridge_test {

class RealCoreTest : public ::testing::Test {
public:
    static bridge::VeltoBridge& bridgeForTests() { return *bridge; }

protected:
    static void SetUpTestSuite() {
        // One bridge for the program: a bridge is bound once for its life.
        if (bridge == nullptr) {
            bridge = new bridge::VeltoBridge;
            awaitTask(bridge->init(bridge::CoreLibrary::runningProcess()));
        }
    }

    // Set before SetUp runs (in the constructor of a derived fixture).
    bool biometricStorage = false;

    void SetUp() override {
        core::CoreOptions options;
        options.account.dataDir = dir.path();
        options.account.kdf = core::crypto::minimumParams();
        options.account.biometricStorage = biometricStorage;
        _core = std::make_unique<core::Core>(std::move(options));
        _core->attachEntryPoints();
    }
    void TearDown() override {
        _core.reset();
        _earlier.clear();
    }

    // A further core over `options`, which the bridge reaches from now on; the one before keeps
    // running beside it until the test ends.
    core::Core& startCore(core::CoreOptions options) {
        _earlier.push_back(std::move(_core));
        _core = std::make_unique<core::Core>(std::move(options));
        _core->attachEntryPoints();
        return *_core;
    }

    // The core behind the bridge, for putting sealed rows in place.
    core::Core& core() { return *_core; }
    core::Account& coreAccount() { return _core->account(); }

    testkit::TempDir dir;
    std::unique_ptr<core::Core> _core;
    std::vector<std::unique_ptr<core::Core>> _earlier;
    bridge::VeltoBridge::Scope scope{*bridge};

    static inline bridge::VeltoBridge* bridge = nullptr;
};

// The FfiError a call fails with; a test failure when it fails otherwise or not at all.
template <class T>
bridge::FfiError ffiErrorOf(QCoro::Task<T> task) {
    try {
        awaitTask(std::move(task));
    } catch (const bridge::FfiError& e) {
        return e;
    } catch (const std::exception& e) {
        ADD_FAILURE() << "failed with something else than FfiError: " << e.what();
        return bridge::FfiError::internal("other failure");
    }
    ADD_FAILURE() << "the call succeeded";
    return bridge::FfiError::internal("no failure");
}

}  // namespace bridge_test
