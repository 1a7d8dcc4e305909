/*
 * Defines the app-wide holders for settings, first-run flags, requests between screens and host
 * state, each with the value it has until something binds or sets it. Four services have no such
 * value and must be overridden before use. The holders are independent: none is computed from
 * another, so code that changes related ones has to keep them consistent. The version is the
 * exception in kind, as it is fetched asynchronously.
 */
#include "app_core/services/settings_providers.h"

namespace tessaro {

// There is no default to fall back on: in its place mustBeBound gets the message that tells which
// override is needed. A container built for a test needs the override too if anything in it reads
// this service.
const state::Provider<std::shared_ptr<PreferencesService>> preferencesServiceProvider{
    "preferencesServiceProvider", state::mustBeBound<std::shared_ptr<PreferencesService>>(
                                      "preferencesServiceProvider must be overridden by host app")};

const state::Provider<std::shared_ptr<UsageStatsService>> usageStatsServiceProvider{
    "usageStatsServiceProvider", state::mustBeBound<std::shared_ptr<UsageStatsService>>(
                                     "usageStatsServiceProvider must be overridden by host app")};

const state::Provider<std::shared_ptr<AutoLockService>> autoLockServiceProvider{
    "autoLockServiceProvider", state::mustBeBound<std::shared_ptr<AutoLockService>>(
                                   "autoLockServiceProvider must be overridden by host app")};

// The message says that main overrides this one, where the other three name the host app.
const state::Provider<std::shared_ptr<CrashReportService>> crashReportServiceProvider{
    "crashReportServiceProvider", state::mustBeBound<std::shared_ptr<CrashReportService>>(
                                      "crashReportServiceProvider 由 main override")};

const state::StateProvider<ThemeMode> themeModeProvider{"themeModeProvider", ThemeMode::system};

// A fixed language, Chinese, until one is bound; unlike the theme above it does not start by
// following the system.
const state::StateProvider<AppLocale> localeProvider{"localeProvider", AppLocale::zh};

const state::StateProvider<AutoLockTimeout> autoLockTimeoutProvider{"autoLockTimeoutProvider",
                                                                    AutoLockTimeout::fiveMinutes};

const state::StateProvider<MasterPasswordInterval> masterPasswordIntervalProvider{
    "masterPasswordIntervalProvider", MasterPasswordInterval::twoWeeks};

const state::StateProvider<int> clipboardClearSecondsProvider{"clipboardClearSecondsProvider", 90};

const state::StateProvider<HotkeyChoice> hotkeyChoiceProvider{"hotkeyChoiceProvider",
                                                              HotkeyChoice::autoChoice};

// Watched by WatchtowerController. With this default only the local scan runs, and the online pass
// waits until the setting is turned on.
const state::StateProvider<bool> hibpEnabledProvider{"hibpEnabledProvider", false};

const state::StateProvider<bool> hibpExplainerShownProvider{"hibpExplainerShownProvider", false};

const state::StateProvider<bool> getStartedDismissedProvider{"getStartedDismissedProvider", false};

const state::StateProvider<bool> autofillHintDismissedProvider{"autofillHintDismissedProvider",
                                                               false};

const state::StateProvider<bool> aiHintDismissedProvider{"aiHintDismissedProvider", false};

const state::StateProvider<bool> aiIntroDismissedProvider{"aiIntroDismissedProvider", false};

const state::StateProvider<bool> aiEntrySeenProvider{"aiEntrySeenProvider", false};

// Starts true, unlike the flags around it: code that reads it before the stored value is bound
// takes the intro as already seen.
const state::StateProvider<bool> introSeenProvider{"introSeenProvider", true};

const state::StateProvider<bool> hasVaultProvider{"hasVaultProvider", false};

const state::StateProvider<bool> hasAccountProvider{"hasAccountProvider", false};

const state::StateProvider<bool> hasOnboardedProvider{"hasOnboardedProvider", false};

// Starts locked. WatchtowerAutoRescan also reads this when its delay ends and skips the rescan
// while it is false, so a test of rescans has to override it.
const state::StateProvider<bool> isUnlockedProvider{"isUnlockedProvider", false};

// Not derived from isUnlockedProvider, so code that locks or unlocks has to set both.
const state::StateProvider<bool> unlockedWithMasterPasswordProvider{
    "unlockedWithMasterPasswordProvider", false};

const state::StateProvider<QString> skippedUpdateVersionProvider{"skippedUpdateVersionProvider",
                                                                 QString()};

// Optional, so that none stays distinct from every possible id.
const state::StateProvider<std::optional<QString>> announcementDismissedIdProvider{
    "announcementDismissedIdProvider", std::optional<QString>()};

// Starts on: a reader that comes before the stored preference is bound sees reporting as enabled.
const state::StateProvider<bool> crashReportsEnabledProvider{"crashReportsEnabledProvider", true};

// Holds one request at a time; setting a second before the first was taken replaces it.
const state::StateProvider<std::optional<QString>> pendingQuickActionProvider{
    "pendingQuickActionProvider", std::optional<QString>()};

// Carries a single prefill, while parseSmartPasteGroups can return several, so a sender has to
// pick one.
const state::StateProvider<std::optional<SmartPastePrefill>> pendingSmartPastePrefillProvider{
    "pendingSmartPastePrefillProvider", std::optional<SmartPastePrefill>()};

const state::StateProvider<std::optional<CustomItemPrefill>> pendingCustomItemPrefillProvider{
    "pendingCustomItemPrefillProvider", std::optional<CustomItemPrefill>()};

const state::StateProvider<std::optional<SmartPasteProjectPrefill>>
    pendingSmartPasteProjectPrefillProvider{"pendingSmartPasteProjectPrefillProvider",
                                            std::optional<SmartPasteProjectPrefill>()};

// Testing the optional only tells whether the host has answered; whether launch at login is on is
// the bool inside.
const state::StateProvider<std::optional<bool>> launchAtLoginProvider{"launchAtLoginProvider",
                                                                      std::optional<bool>()};

const state::StateProvider<std::optional<QString>> registeredHotkeyLabelProvider{
    "registeredHotkeyLabelProvider", std::optional<QString>()};

const state::StateProvider<std::optional<QString>> hotkeyFallbackNoticeProvider{
    "hotkeyFallbackNoticeProvider", std::optional<QString>()};

const state::StateProvider<UpdateState> updateStateProvider{"updateStateProvider", UpdateState{}};

// packageVersion() is called when the provider computes its value, not during static
// initialisation. The coroutine lambda captures nothing, so it does not depend on its closure
// outliving the suspension.
const state::FutureProvider<QString> appVersionProvider{
    "appVersionProvider",
    [](state::Ref) -> QCoro::Task<QString> { co_return co_await packageVersion(); }};

}  // namespace tessaro
