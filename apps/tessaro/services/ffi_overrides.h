#pragma once

// The provider bindings of a UI instance: every service interface bound to its implementation
// over the core and the host, and the preference-backed state holders seeded from the loaded
// preferences. The main window calls it with what it detected at start-up; the quick access
// panel with hasVault true and allVaultsScope true.
//
//     auto overrides = buildFfiOverrides(hasVault, prefs, usage, {.hasAccount = hasAccount});
//     state::ProviderContainer container(std::move(overrides));
//
// The services reach the core through the bridge of the UI instance that called this (the one
// a VeltoBridge::Scope made current, else the main window's), or through options.bridge. They
// are created when their provider is first read.

#include <memory>
#include <vector>

#include "app_core/state/state.h"

namespace bridge {
class VeltoBridge;
}

namespace tessaro {

class PreferencesService;
class UsageStatsService;

struct FfiOverrideOptions {
    // The quick access panel lists the items of every vault.
    bool allVaultsScope = false;
    bool hasAccount = true;
    // The bridge of this UI instance; none: VeltoBridge::instance() at the time of the call.
    bridge::VeltoBridge* bridge = nullptr;
};

std::vector<state::Override> buildFfiOverrides(bool hasVault,
                                               std::shared_ptr<PreferencesService> preferences,
                                               std::shared_ptr<UsageStatsService> usageStats,
                                               FfiOverrideOptions options = {});

}  // namespace tessaro
