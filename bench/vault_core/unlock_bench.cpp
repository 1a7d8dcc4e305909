// Unlock cost, split into the password key derivation (Argon2id with the
// parameters calibrated for this machine) and everything else, over a store
// of 10,000 sealed item rows. Also the cost of a full key rotation.

#include <benchmark/benchmark.h>

#include <memory>

#include "testing/temp_dir/temp_dir.h"
#include "vault_core/account/account.h"
#include "vault_core/account/testing/sealed_rows.h"
#include "vault_core/crypto/kdf.h"
#include "vault_core/crypto/random.h"

namespace {

using core::Account;
using core::AccountOptions;

constexpr size_t kItems = 10'000;

const core::crypto::KdfParams& calibrated() {
    static const auto params = core::crypto::calibrate(0.5);
    return params;
}

// A store with 10,000 items in the default vault and two more vaults.
struct BenchStore {
    explicit BenchStore(const core::crypto::KdfParams& kdf) {
        options.dataDir = dir.path();
        options.kdf = kdf;
        auto a = std::make_unique<Account>(options);
        a->createVault("bench password");
        a->createNamedVault("work", "Work", "");
        a->createNamedVault("family", "Family", "");
        core::testing::insertItems(*a, "default", kItems, "bench item");
        a->lockVault();
    }
    testkit::TempDir dir;
    AccountOptions options;
};

// One 10,000-item store with the cheapest derivation, shared by the benchmarks
// that measure everything but the derivation.
BenchStore& cheapStore() {
    static BenchStore store(core::crypto::minimumParams());
    return store;
}

void addKdfCounters(benchmark::State& state, const core::crypto::KdfParams& p) {
    state.counters["argon2_ops"] = static_cast<double>(p.opsLimit);
    state.counters["argon2_MiB"] = static_cast<double>(p.memLimit >> 20);
}

void timeDerivations(benchmark::State& state, const core::crypto::KdfParams& params) {
    const auto salt = core::crypto::randomBytes(core::crypto::kKdfSaltSize);
    for (auto _ : state) {
        auto key = core::crypto::deriveKey("bench password", salt, params);
        benchmark::DoNotOptimize(key.data());
    }
    addKdfCounters(state, params);
}

// Unlock after unlock on an open core; the locks in between are not timed.
void timeUnlocks(benchmark::State& state, BenchStore& store) {
    Account account(store.options);
    account.unlock("bench password");  // opens the database once
    account.lockVault();
    for (auto _ : state) {
        account.unlock("bench password");
        state.PauseTiming();
        account.lockVault();
        state.ResumeTiming();
    }
    state.counters["items"] = kItems;
}

void BM_KeyDerivationCalibrated(benchmark::State& state) {
    timeDerivations(state, calibrated());
}
BENCHMARK(BM_KeyDerivationCalibrated)->Unit(benchmark::kMillisecond)->Iterations(8);

// Everything but the derivation: the derivation here uses libsodium's cheapest
// settings, which BM_KeyDerivationMinimum shows to be negligible.
void BM_UnlockWithoutKeyDerivation(benchmark::State& state) {
    timeUnlocks(state, cheapStore());
}
BENCHMARK(BM_UnlockWithoutKeyDerivation)->Unit(benchmark::kMicrosecond);

// The same from a cold start: a new core that opens and checks the database first.
void BM_OpenAndUnlockWithoutKeyDerivation(benchmark::State& state) {
    BenchStore& store = cheapStore();
    for (auto _ : state) {
        Account account(store.options);
        account.unlock("bench password");
    }
    state.counters["items"] = kItems;
}
BENCHMARK(BM_OpenAndUnlockWithoutKeyDerivation)->Unit(benchmark::kMicrosecond);

void BM_KeyDerivationMinimum(benchmark::State& state) {
    timeDerivations(state, core::crypto::minimumParams());
}
BENCHMARK(BM_KeyDerivationMinimum)->Unit(benchmark::kMicrosecond);

// A real unlock as a user pays it.
void BM_UnlockCalibrated(benchmark::State& state) {
    static BenchStore store(calibrated());
    timeUnlocks(state, store);
    addKdfCounters(state, calibrated());
}
BENCHMARK(BM_UnlockCalibrated)->Unit(benchmark::kMillisecond)->Iterations(8);

// Re-encrypting every row (10,000 items: two sealed values each) in one
// transaction, with the cheapest derivation so the rows dominate.
void BM_RotateKeys(benchmark::State& state) {
    BenchStore& store = cheapStore();
    Account account(store.options);
    const char* pw[2] = {"bench password", "rotated password"};
    int from = 0;
    for (auto _ : state) {
        auto result = account.changeMasterPasswordAndRotateKeys(pw[from], pw[1 - from]);
        benchmark::DoNotOptimize(result);
        from = 1 - from;
    }
    // Leave the store under the password the other benchmarks use.
    if (from == 1)
        account.changeMasterPasswordAndRotateKeys(pw[1], pw[0]);
    state.counters["items"] = kItems;
}
BENCHMARK(BM_RotateKeys)->Unit(benchmark::kMillisecond)->Iterations(4);

}  // namespace
