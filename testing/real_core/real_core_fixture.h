#pragma once

// Tests of the bridge against the real core linked into the test program,
// each on a core of its own: a fresh account over a temporary data folder,
// locked, with the cheapest key derivation (the shipped one costs half a
// second per unlock). Needs a build with test hooks.

#include <gtest/gtest.h>

#include <exception>

#include "apps/tessaro/bridge_generated/ffi_error.h"
#include "apps/tessaro/bridge_generated/velto_bridge.h"
#include "testing/task_wait/await_task.h"
#include "testing/temp_dir/temp_dir.h"
#include "vault_core/account/account.h"
#include "vault_core/account/test_hooks.h"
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
        core::AccountOptions options;
        options.dataDir = dir.path();
        options.kdf = core::crypto::minimumParams();
        options.biometricStorage = biometricStorage;
        core::test_hooks::resetSharedAccount(std::move(options));
    }

    // The core behind the bridge, for putting sealed rows in place.
    static core::Account& coreAccount() { return core::Account::shared(); }

    testkit::TempDir dir;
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
