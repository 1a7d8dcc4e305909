// The security scan over a large vault, without the breach check.
#include <benchmark/benchmark.h>

#include <random>

#include "vault_core/generator/password_strength.h"
#include "vault_core/watchtower/expiry_date.h"
#include "vault_core/watchtower/watchtower_scan.h"

namespace {

using namespace core::watchtower;

// One day in milliseconds: 24 * 60 * 60 * 1000. The times below are day counts multiplied by this.
constexpr int64_t kDay = 86'400'000;
// A fixed present, so item ages and expiries do not shift with the date of the run.
const int64_t kNow = dayNumber(2026, 6, 15) * kDay;

// A vault shaped like a long-used one: mostly logins with distinct random
// passwords, some reused and some common ones, cards and documents with
// expiry dates, notes, plain-HTTP addresses and two-factor sites.
std::vector<ScanItem> bigVault(size_t n) {
    // With a fixed seed, each run of a build scans the same vault. All draws share this one
    // stream, so adding or moving a draw changes every item after it.
    std::mt19937 rng(42);
    auto below = [&](uint32_t k) { return static_cast<uint32_t>(rng() % k); };
    const std::string chars =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789!@#$%^&*";
    const char* common[] = {"password1", "qwerty123", "iloveyou", "Summer2020", "letmein!"};
    auto randomPassword = [&] {
        std::string p;
        // 8 to 24 characters.
        const uint32_t len = 8 + below(17);
        for (uint32_t i = 0; i < len; ++i)
            p += chars[below(static_cast<uint32_t>(chars.size()))];
        return p;
    };
    // Of 10,000 items about 7,000 are logins, and 8% of those, some 560, pick from these 200:
    // nearly three uses per password on average.
    std::vector<std::string> reusedPool;
    reusedPool.reserve(200);
    for (int i = 0; i < 200; ++i)
        reusedPool.push_back(randomPassword());

    std::vector<ScanItem> vault;
    vault.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        ScanItem item;
        item.id = "item-" + std::to_string(i);
        item.title = "Item " + std::to_string(i);
        item.createdAt = kNow - static_cast<int64_t>(below(6 * 365)) * kDay;
        item.updatedAt = item.createdAt + static_cast<int64_t>(below(30)) * kDay;
        const uint32_t shape = below(100);
        if (shape < 70) {
            item.kind = "login";
            // 8% take a pool password, 4% a common one, the rest a fresh random one.
            const uint32_t p = below(100);
            item.passwords = {p < 8    ? reusedPool[below(200)]
                              : p < 12 ? std::string(common[below(5)])
                                       : randomPassword()};
            item.urls = {(below(10) == 0 ? "http://" : "https://") + std::string("site") +
                         std::to_string(i) + ".example"};
            item.siteSupportsTwoFactor = below(3) == 0;
            // About one login in six: a third of the sites, then half of those.
            item.hasTotp = item.siteSupportsTwoFactor && below(2) == 0;
        } else if (shape < 80) {
            item.kind = "credit_card";
            // Years 2025 to 2029 put some cards before kNow and some after it.
            item.expiresOnDay = expiryDayFromCard(static_cast<uint8_t>(1 + below(12)),
                                                  static_cast<uint16_t>(2025 + below(5)));
        } else if (shape < 90) {
            item.kind = "secure_note";
        } else {
            item.kind = below(2) ? "wifi" : "api_token";
            item.passwords = {randomPassword()};
            if (item.kind == "api_token") {
                // June 1 to August 29, 2026, on both sides of kNow, which is June 15.
                item.expiresOnDay = dayNumber(2026, 6, 1) + below(90);
            }
        }
        item.ignored = below(100) == 0;
        item.trashed = below(50) == 0;
        vault.push_back(std::move(item));
    }
    return vault;
}

void BM_WatchtowerScan(benchmark::State& state) {
    // This and building the vault stay outside the timed loop.
    core::generator::warmPasswordScorer();
    const auto vault = bigVault(static_cast<size_t>(state.range(0)));
    size_t findings = 0;
    for (auto _ : state) {
        const auto report = watchtowerScan(vault, {kNow, false, 480});
        findings = report.findings.size();
        // Keeps the compiler from dropping the scan as unused work.
        benchmark::DoNotOptimize(report.score);
    }
    state.counters["findings"] = static_cast<double>(findings);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
// Wall-clock time also counts work done off the benchmark's own thread.
BENCHMARK(BM_WatchtowerScan)->Arg(10'000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
