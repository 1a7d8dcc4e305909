#include "apps/tessaro/services/ffi_overrides.h"

#include "app_core/services/platform_providers.h"
#include "app_core/services/prefs/preferences_service.h"
#include "app_core/services/prefs/usage_stats_service.h"
#include "app_core/services/providers.h"
#include "app_core/services/settings_providers.h"
#include "apps/tessaro/services/ffi_biometric_service.h"
#include "apps/tessaro/services/reminder_notifications.h"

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
    };
    for (auto& o : preferenceOverrides(*preferences))
        overrides.push_back(std::move(o));
    // The core-backed services are bound here as they are built.
    overrides.push_back(reminderNotifierProvider.overrideWith(
        [](state::Ref ref) -> std::shared_ptr<ReminderNotifier> {
            return std::make_shared<PlatformReminderNotifier>(ref.read(hostMessengerProvider));
        }));
    overrides.push_back(biometricServiceProvider.overrideWith(
        [](state::Ref ref) -> std::shared_ptr<BiometricService> {
            return std::make_shared<FfiBiometricService>(ref.read(hostMessengerProvider));
        }));
    return overrides;
}

}  // namespace tessaro
