/*
 * Runs the scans and decides which result may still be published. Constructing the controller
 * starts build(), which sets the vault's flags, then the state, and queues breachPass() if the
 * setting is on. Code resumed after a co_await checks _alive, shared with the coroutines, for a
 * controller that is gone, and _generation for a clear() on one that lives on. The auto rescan
 * only invalidates the report provider, which leads to a new controller.
 */
#include "app_core/services/schedulers/watchtower_scheduling.h"

#include <QTimer>

namespace tessaro {

using state::AsyncValue;

WatchtowerController::WatchtowerController(state::Ref ref)
    : Notifier(AsyncValue<WatchtowerReport>::loading()), _ref(ref) {
    _service = ref.watch(watchtowerServiceProvider);
    _breachCheck = ref.watch(hibpEnabledProvider);
    // The callback holds the shared flag and not the controller, so it can run after the
    // controller is destroyed.
    const auto alive = _alive;
    ref.onDispose([alive] { *alive = false; });
    (void)build();
}

WatchtowerController::~WatchtowerController() {
    *_alive = false;
}

WatchtowerFlagSets WatchtowerController::flagSetsOf(const WatchtowerReport& report) {
    WatchtowerFlagSets sets;
    for (const auto& f : report.findings) {
        switch (f.kind) {
            case WatchtowerFindingKind::pwnedPassword:
                sets.pwned.insert(f.itemId);
                break;
            case WatchtowerFindingKind::weakPassword:
                sets.weak.insert(f.itemId);
                break;
            case WatchtowerFindingKind::reusedPassword:
                sets.reused.insert(f.itemId);
                break;
            case WatchtowerFindingKind::missingTotp:
                sets.missingTotp.insert(f.itemId);
                break;
            case WatchtowerFindingKind::expiringSoon:
                sets.expiring.insert(f.itemId);
                if (f.isExpired())
                    sets.expired.insert(f.itemId);
                break;
            default:
                break;
        }
    }
    return sets;
}

void WatchtowerController::applyFlags(const WatchtowerReport& report) {
    _ref.notifier(vaultServiceProvider)->setWatchtowerFlags(flagSetsOf(report));
}

QCoro::Task<void> WatchtowerController::build() {
    const int generation = ++_generation;
    const auto alive = _alive;
    // The local copy keeps the service alive across the co_await even if the controller goes away
    // meanwhile.
    const auto service = _service;
    WatchtowerReport local;
    try {
        local = co_await service->scan(false);
    } catch (...) {
        if (*alive)
            setState(AsyncValue<WatchtowerReport>::error(std::current_exception()));
        co_return;
    }
    // The order matters: _generation is a member and must not be read once the controller is gone.
    if (!*alive || generation != _generation)
        co_return;
    // Set before the state, so whoever reacts to the new report finds the vault already told.
    applyFlags(local);
    if (_breachCheck) {
        // Starts once this build has delivered its value.
        QTimer::singleShot(0, [this, alive, generation] {
            if (*alive)
                (void)breachPass(generation);
        });
    } else {
        // A pass dropped with its replaced controller leaves the flag on, so a build without a
        // breach check has to turn it off.
        _ref.set(watchtowerHibpRunningProvider, false);
    }
    setState(AsyncValue<WatchtowerReport>::data(local));
}

QCoro::Task<void> WatchtowerController::breachPass(int generation) {
    const auto alive = _alive;
    const auto service = _service;
    _ref.set(watchtowerHibpRunningProvider, true);
    try {
        const WatchtowerReport report = co_await service->scan(true);
        if (*alive && _generation == generation) {
            applyFlags(report);
            setState(AsyncValue<WatchtowerReport>::data(report));
        }
    } catch (...) {
        // The local report stays.
    }
    // A stale pass must leave the flag alone, because a newer pass may be running under it.
    if (*alive && _generation == generation)
        _ref.set(watchtowerHibpRunningProvider, false);
}

void WatchtowerController::rescan() {
    _ref.invalidateSelf();
}

// The controller stays, so _alive remains true and the raised generation is what makes a running
// pass stale. That pass will not reset the running flag, hence the reset here.
void WatchtowerController::clear() {
    ++_generation;
    _ref.set(watchtowerHibpRunningProvider, false);
    setState(AsyncValue<WatchtowerReport>::data(WatchtowerReport::empty()));
}

// The lock state is read when the delay has run out, not in schedule(), so locking in between
// suppresses the rescan.
WatchtowerAutoRescan::WatchtowerAutoRescan(state::Ref ref)
    : _ref(ref), _debounce(*ref.read(clockProvider), std::chrono::milliseconds(800), [this] {
          if (_ref.read(isUnlockedProvider))
              _ref.invalidate(watchtowerReportProvider);
      }) {}

void WatchtowerAutoRescan::schedule() {
    _debounce.trigger();
}

}  // namespace tessaro

namespace tessaro {

const state::StateProvider<bool> watchtowerHibpRunningProvider{"watchtowerHibpRunningProvider",
                                                               false};

const state::NotifierProvider<WatchtowerController> watchtowerReportProvider{
    "watchtowerReportProvider",
    [](state::Ref ref) { return std::make_shared<WatchtowerController>(ref); }};

const state::Provider<std::shared_ptr<WatchtowerAutoRescan>> watchtowerAutoRescanProvider{
    "watchtowerAutoRescanProvider", [](state::Ref ref) {
        auto rescan = std::make_shared<WatchtowerAutoRescan>(ref);
        // Stops a pending delay from firing into a disposed _ref. The captured pointer keeps the
        // object alive until then.
        ref.onDispose([rescan] { rescan->cancel(); });
        return rescan;
    }};

const state::Provider<int> securityAttentionCountProvider{
    "securityAttentionCountProvider", [](state::Ref ref) {
        int count = int(ref.watch(dueRemindersProvider).size());
        const auto report = ref.watch(watchtowerReportProvider);
        // While the report has no data, only the reminders count. Otherwise the kinds are summed
        // without comparing item ids: 3 reminders, 1 pwned and 2 weak give 6.
        if (const auto r = report.valueIfData()) {
            count += r->countOf(WatchtowerFindingKind::pwnedPassword) +
                     r->countOf(WatchtowerFindingKind::weakPassword) +
                     r->countOf(WatchtowerFindingKind::reusedPassword);
        }
        return count;
    }};

}  // namespace tessaro
