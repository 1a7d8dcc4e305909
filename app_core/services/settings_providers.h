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

inline const state::Provider<std::shared_ptr<PreferencesService>> preferencesServiceProvider{
    "preferencesServiceProvider", state::mustBeBound<std::shared_ptr<PreferencesService>>(
                                      "preferencesServiceProvider must be overridden by host app")};
inline const state::Provider<std::shared_ptr<UsageStatsService>> usageStatsServiceProvider{
    "usageStatsServiceProvider", state::mustBeBound<std::shared_ptr<UsageStatsService>>(
                                     "usageStatsServiceProvider must be overridden by host app")};
inline const state::Provider<std::shared_ptr<AutoLockService>> autoLockServiceProvider{
    "autoLockServiceProvider", state::mustBeBound<std::shared_ptr<AutoLockService>>(
                                   "autoLockServiceProvider must be overridden by host app")};
inline const state::Provider<std::shared_ptr<CrashReportService>> crashReportServiceProvider{
    "crashReportServiceProvider", state::mustBeBound<std::shared_ptr<CrashReportService>>(
                                      "crashReportServiceProvider 由 main override")};

// ---- settings (written back to the preferences by the main window) ----

inline const state::StateProvider<ThemeMode> themeModeProvider{"themeModeProvider",
                                                               ThemeMode::system};
inline const state::StateProvider<AppLocale> localeProvider{"localeProvider", AppLocale::zh};
inline const state::StateProvider<AutoLockTimeout> autoLockTimeoutProvider{
    "autoLockTimeoutProvider", AutoLockTimeout::fiveMinutes};
inline const state::StateProvider<MasterPasswordInterval> masterPasswordIntervalProvider{
    "masterPasswordIntervalProvider", MasterPasswordInterval::twoWeeks};
// 0: no timed clearing chosen.
inline const state::StateProvider<int> clipboardClearSecondsProvider{
    "clipboardClearSecondsProvider", 90};
inline const state::StateProvider<HotkeyChoice> hotkeyChoiceProvider{"hotkeyChoiceProvider",
                                                                     HotkeyChoice::autoChoice};
inline const state::StateProvider<bool> hibpEnabledProvider{"hibpEnabledProvider", false};
inline const state::StateProvider<bool> hibpExplainerShownProvider{"hibpExplainerShownProvider",
                                                                   false};

// ---- dismissals and first-run flags ----

inline const state::StateProvider<bool> getStartedDismissedProvider{"getStartedDismissedProvider",
                                                                    false};
inline const state::StateProvider<bool> autofillHintDismissedProvider{
    "autofillHintDismissedProvider", false};
inline const state::StateProvider<bool> aiHintDismissedProvider{"aiHintDismissedProvider", false};
inline const state::StateProvider<bool> aiIntroDismissedProvider{"aiIntroDismissedProvider", false};
inline const state::StateProvider<bool> aiEntrySeenProvider{"aiEntrySeenProvider", false};
inline const state::StateProvider<bool> introSeenProvider{"introSeenProvider", true};
inline const state::StateProvider<bool> hasVaultProvider{"hasVaultProvider", false};
inline const state::StateProvider<bool> hasAccountProvider{"hasAccountProvider", false};
inline const state::StateProvider<bool> hasOnboardedProvider{"hasOnboardedProvider", false};
// The router sends every page to the unlock page while this is false.
inline const state::StateProvider<bool> isUnlockedProvider{"isUnlockedProvider", false};
inline const state::StateProvider<bool> unlockedWithMasterPasswordProvider{
    "unlockedWithMasterPasswordProvider", false};
inline const state::StateProvider<QString> skippedUpdateVersionProvider{
    "skippedUpdateVersionProvider", QString()};
inline const state::StateProvider<std::optional<QString>> announcementDismissedIdProvider{
    "announcementDismissedIdProvider", std::optional<QString>()};
inline const state::StateProvider<bool> crashReportsEnabledProvider{"crashReportsEnabledProvider",
                                                                    true};

// ---- requests handed between screens ----

// "search", "generator", "ai-center", "reminders", "tour" or "browse"; the screen that acts
// on it sets it back to none.
inline const state::StateProvider<std::optional<QString>> pendingQuickActionProvider{
    "pendingQuickActionProvider", std::optional<QString>()};
inline const state::StateProvider<std::optional<SmartPastePrefill>>
    pendingSmartPastePrefillProvider{"pendingSmartPastePrefillProvider",
                                     std::optional<SmartPastePrefill>()};
inline const state::StateProvider<std::optional<CustomItemPrefill>>
    pendingCustomItemPrefillProvider{"pendingCustomItemPrefillProvider",
                                     std::optional<CustomItemPrefill>()};
inline const state::StateProvider<std::optional<SmartPasteProjectPrefill>>
    pendingSmartPasteProjectPrefillProvider{"pendingSmartPasteProjectPrefillProvider",
                                            std::optional<SmartPasteProjectPrefill>()};

// ---- host-reported state ----

// None until the host answered, and while it reports launch at login as unsupported.
inline const state::StateProvider<std::optional<bool>> launchAtLoginProvider{
    "launchAtLoginProvider", std::optional<bool>()};
inline const state::StateProvider<std::optional<QString>> registeredHotkeyLabelProvider{
    "registeredHotkeyLabelProvider", std::optional<QString>()};
inline const state::StateProvider<std::optional<QString>> hotkeyFallbackNoticeProvider{
    "hotkeyFallbackNoticeProvider", std::optional<QString>()};
inline const state::StateProvider<UpdateState> updateStateProvider{"updateStateProvider",
                                                                   UpdateState{}};

// The application's version as its package information says.
QCoro::Task<QString> packageVersion();
inline const state::FutureProvider<QString> appVersionProvider{
    "appVersionProvider",
    [](state::Ref) -> QCoro::Task<QString> { co_return co_await packageVersion(); }};

}  // namespace tessaro
