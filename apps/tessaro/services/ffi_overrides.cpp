#include "apps/tessaro/services/ffi_overrides.h"

#include "app_core/services/prefs/preferences_service.h"
#include "app_core/services/prefs/usage_stats_service.h"
#include "app_core/services/providers.h"
#include "app_core/services/settings_providers.h"
#include "app_core/services/web/http_client.h"
#include "apps/tessaro/services/relay_service.h"

#include <QCoreApplication>

namespace tessaro {
namespace {

// Phone approval: one relay service per UI instance, over the product API and secure storage.
void addRelayBindings(std::vector<state::Override>& overrides) {
    overrides.push_back(remoteApprovalServiceProvider.overrideWith(
        [](state::Ref ref) -> std::shared_ptr<RemoteApprovalService> {
            return std::make_shared<RelayService>(
                ref.container(), productApiBase(), secretServiceStorage(),
                [] { return QCoreApplication::applicationVersion(); });
        }));
}

}  // namespace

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
    addRelayBindings(overrides);
    return overrides;
}

}  // namespace tessaro
