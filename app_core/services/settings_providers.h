#pragma once

// User settings and the flags of the first-run flow, as state holders. Each starts from its own
// default; start-up binds them to the stored preferences (the preference default can differ:
// clipboard clearing is 30 s in the preferences and 90 s here, intro-seen is true here).
// Also the services that need no core but have no usable default either: the preferences,
// usage statistics, auto lock and crash reports are loaded at start-up and bound.

#include <QString>
#include <memory>
#include <optional>

#include "app_core/models/settings.h"
#include "app_core/models/smart_paste_models.h"
#include "app_core/models/update_state.h"
#include "app_core/state/state.h"

namespace tessaro {

class PreferencesService;
class UsageStatsService;
class AutoLockService;
class CrashReportService;

extern const state::Provider<std::shared_ptr<PreferencesService>> preferencesServiceProvider;
extern const state::Provider<std::shared_ptr<UsageStatsService>> usageStatsServiceProvider;
extern const state::Provider<std::shared_ptr<AutoLockService>> autoLockServiceProvider;
extern const state::Provider<std::shared_ptr<CrashReportService>> crashReportServiceProvider;

// ---- settings (written back to the preferences by the main window) ----

extern const state::StateProvider<ThemeMode> themeModeProvider;
extern const state::StateProvider<AppLocale> localeProvider;
extern const state::StateProvider<AutoLockTimeout> autoLockTimeoutProvider;
extern const state::StateProvider<MasterPasswordInterval> masterPasswordIntervalProvider;
// 0: no timed clearing chosen.
extern const state::StateProvider<int> clipboardClearSecondsProvider;
extern const state::StateProvider<HotkeyChoice> hotkeyChoiceProvider;
extern const state::StateProvider<bool> hibpEnabledProvider;
extern const state::StateProvider<bool> hibpExplainerShownProvider;

// ---- dismissals and first-run flags ----

extern const state::StateProvider<bool> getStartedDismissedProvider;
extern const state::StateProvider<bool> autofillHintDismissedProvider;
extern const state::StateProvider<bool> aiHintDismissedProvider;
extern const state::StateProvider<bool> aiIntroDismissedProvider;
extern const state::StateProvider<bool> aiEntrySeenProvider;
extern const state::StateProvider<bool> introSeenProvider;
extern const state::StateProvider<bool> hasVaultProvider;
extern const state::StateProvider<bool> hasAccountProvider;
extern const state::StateProvider<bool> hasOnboardedProvider;
// The router sends every page to the unlock page while this is false.
extern const state::StateProvider<bool> isUnlockedProvider;
extern const state::StateProvider<bool> unlockedWithMasterPasswordProvider;
extern const state::StateProvider<QString> skippedUpdateVersionProvider;
extern const state::StateProvider<std::optional<QString>> announcementDismissedIdProvider;
extern const state::StateProvider<bool> crashReportsEnabledProvider;

// ---- requests handed between screens ----

// "search", "generator", "ai-center", "reminders", "tour" or "browse"; the screen that acts
// on it sets it back to none.
extern const state::StateProvider<std::optional<QString>> pendingQuickActionProvider;
extern const state::StateProvider<std::optional<SmartPastePrefill>>
    pendingSmartPastePrefillProvider;
extern const state::StateProvider<std::optional<CustomItemPrefill>>
    pendingCustomItemPrefillProvider;
extern const state::StateProvider<std::optional<SmartPasteProjectPrefill>>
    pendingSmartPasteProjectPrefillProvider;

// ---- host-reported state ----

// None until the host answered, and while it reports launch at login as unsupported.
extern const state::StateProvider<std::optional<bool>> launchAtLoginProvider;
extern const state::StateProvider<std::optional<QString>> registeredHotkeyLabelProvider;
extern const state::StateProvider<std::optional<QString>> hotkeyFallbackNoticeProvider;
extern const state::StateProvider<UpdateState> updateStateProvider;

// The application's version as its package information says.
QCoro::Task<QString> packageVersion();
extern const state::FutureProvider<QString> appVersionProvider;

}  // namespace tessaro
