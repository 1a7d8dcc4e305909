#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "testing/temp_dir/temp_dir.h"
#include "vault_core/account/account.h"
#include "vault_core/account/testing/sealed_rows.h"
#include "vault_core/common/core_error.h"
#include "vault_core/common/testing/error_of.h"
#include "vault_core/crypto/kdf.h"

namespace core::testing {

using testkit::ScopedEnv;
using testkit::TempDir;

// One account in a temporary data folder, with the cheapest key derivation
// and a clock the test sets.
class AccountTest : public ::testing::Test {
protected:
    AccountOptions options() {
        AccountOptions o;
        o.dataDir = tmp.path();
        o.kdf = crypto::minimumParams();
        o.now = [this] { return clock; };
        o.biometricStorage = biometricStorage;
        return o;
    }
    // What a restart of the process sees: a new core over the same folder.
    void restart() {
        account.reset();
        account = std::make_unique<Account>(options());
    }
    Account& a() { return *account; }

    testkit::TempDir tmp;
    int64_t clock = 1'700'000'000'000;
    bool biometricStorage = false;  // set it, then restart()
    std::unique_ptr<Account> account = std::make_unique<Account>(options());
};

}  // namespace core::testing
