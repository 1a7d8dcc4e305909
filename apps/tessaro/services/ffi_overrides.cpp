#include "apps/tessaro/services/ffi_overrides.h"

#include "app_core/services/prefs/preferences_service.h"
#include "app_core/services/prefs/usage_stats_service.h"
#include "app_core/services/settings_providers.h"
#include "apps/tessaro/services/ffi_master_password_verifier.h"

namespace tessaro {

std::vector<state::Override> buildFfiOverrides(bool hasVault,
                                               std::shared_ptr<PreferencesService> preferences,
                                               std::shared_ptr<UsageStatsService> usageStats,
                                               FfiOverrideOptions options) {
    std::vector<state::Override> overrides{
        hasVaultProvider.overrideWithValue(hasVault),
        hasAccountProvider.overrideWithValue(options.hasAccount),
        preferencesServiceProvider.overrideWithValue(preferences),
        usageStatsServiceProvider.overrideWithValue(usageStats),
        ui::masterPasswordVerifierProvider.overrideWithValue(
            std::shared_ptr<ui::MasterPasswordVerifier>(
                std::make_shared<FfiMasterPasswordVerifier>())),
    };
    for (auto& o : preferenceOverrides(*preferences))
        overrides.push_back(std::move(o));
    // The core-backed services are bound here as they are built.
    return overrides;
}

}  // namespace tessaro
