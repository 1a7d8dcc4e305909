#pragma once

// When the watchtower report is computed and what happens with it: a fast local scan first
// (shown and pushed into the items' security flags at once), then, with the online breach
// check on, a second scan that replaces it unless a newer build or a lock made it stale.
// Bursts of changes become one rescan 800 ms after the last.

#include <memory>

#include "app_core/models/watchtower_models.h"
#include "app_core/platform/clock.h"
#include "app_core/services/providers.h"
#include "app_core/services/settings_providers.h"
#include "app_core/state/state.h"

namespace tessaro {

extern const state::StateProvider<bool> watchtowerHibpRunningProvider;

class WatchtowerController : public state::Notifier<state::AsyncValue<WatchtowerReport>> {
public:
    explicit WatchtowerController(state::Ref ref);
    ~WatchtowerController() override;

    // Builds anew (the controller is replaced by a new one).
    void rescan();
    // Drops the report (on lock): a running breach pass becomes stale.
    void clear();

    int generation() const { return _generation; }

    // The five flag sets of a report's findings.
    static WatchtowerFlagSets flagSetsOf(const WatchtowerReport& report);

private:
    QCoro::Task<void> build();
    QCoro::Task<void> breachPass(int generation);
    void applyFlags(const WatchtowerReport& report);

    state::Ref _ref;
    std::shared_ptr<WatchtowerService> _service;
    bool _breachCheck = false;
    int _generation = 0;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

extern const state::NotifierProvider<WatchtowerController> watchtowerReportProvider;

class WatchtowerAutoRescan {
public:
    explicit WatchtowerAutoRescan(state::Ref ref);
    void schedule();
    void cancel() { _debounce.cancel(); }

private:
    state::Ref _ref;
    platform::Debouncer _debounce;
};

extern const state::Provider<std::shared_ptr<WatchtowerAutoRescan>> watchtowerAutoRescanProvider;

// Due reminders plus, while the report has a value, its breached, weak and reused counts.
extern const state::Provider<int> securityAttentionCountProvider;

}  // namespace tessaro
