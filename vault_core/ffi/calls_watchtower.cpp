// The watchtower module: the security scan of the active vault.

#include <memory>

#include "vault_core/account/account.h"
#include "vault_core/common/core_error.h"
#include "vault_core/ffi/calls.h"
#include "vault_core/ffi/wire_types.h"
#include "vault_core/items/items.h"
#include "vault_core/watchtower/pwned_range_client.h"
#include "vault_core/watchtower/watchtower_scan.h"

namespace ffi {
namespace {

namespace wt = core::watchtower;

// UTC-14:00 to UTC+14:00.
constexpr int32_t kMaxOffsetMinutes = 14 * 60;

class WatchtowerCalls {
public:
    explicit WatchtowerCalls(const CoreParts& core) : _core(core) {}

    // Takes the scan's report by value so that its texts and counts can be moved into the wire
    // type instead of copied.
    WatchtowerReportDto toWire(wt::WatchtowerReportDto r) {
        WatchtowerReportDto out;
        out.scannedAt = r.scannedAt;
        out.score = r.score;
        out.issues = r.issues;
        out.counts = std::move(r.counts);
        out.breachCheckIncomplete = r.breachCheckIncomplete;
        out.findings.reserve(r.findings.size());
        // The braces fill the wire finding by position, so this order must match the field order
        // of that type.
        for (auto& f : r.findings) {
            out.findings.push_back({std::move(f.itemId), std::move(f.code), std::move(f.severity),
                                    std::move(f.title), std::move(f.detail)});
        }
        return out;
    }

    // `now`: the moment of the scan, the clock's when absent. The breach check
    // asks the range service only when `checkBreaches` is true.
    WatchtowerReportDto watchtowerScan(const std::optional<int64_t>& now,
                                       const std::optional<bool>& checkBreaches,
                                       const std::optional<int32_t>& tzOffsetMinutes) {
        // An absent offset counts as UTC.
        const int32_t tz = tzOffsetMinutes.value_or(0);
        // Both ends are allowed: -840 and 840 pass, 841 throws. The check comes before the items
        // are read, so a bad offset costs no scan.
        if (tz < -kMaxOffsetMinutes || tz > kMaxOffsetMinutes) {
            throw core::CoreError::invalidInput(
                "the time-zone offset lies outside UTC-14 to UTC+14");
        }
        const auto items = _core.items.reads().scanItems(core::items::VaultScope::active());
        const wt::ScanOptions options{now.value_or(_core.account.now()),
                                      checkBreaches.value_or(false), tz};
        // Stays null unless the breach check was asked for, and the scan is then handed a null
        // client. It is built for each call and freed on return, after the scan has finished with
        // it.
        std::unique_ptr<wt::PwnedRangeClient> breaches;
        if (options.checkBreaches)
            breaches =
                std::make_unique<wt::PwnedRangeClient>(wt::BreachCheckConfig::fromEnvironment());
        return toWire(wt::watchtowerScan(items, options, breaches.get()));
    }

private:
    // A copy, so the object does not depend on the argument of the registration. The references
    // inside it still point into the core, which must outlive the handlers.
    const CoreParts _core;
};

}  // namespace

void registerWatchtowerCalls(Registry& r, const CoreParts& core) {
    const auto calls = std::make_shared<WatchtowerCalls>(core);
    r.add(fn::watchtower::watchtowerScan, typed(calls, &WatchtowerCalls::watchtowerScan));
}

}  // namespace ffi
