/*
 * Maps typed settings calls onto string-keyed entries of one shared KeyValueStore and keeps no
 * cached copy, so a getter reflects what the store holds at that moment. Getters supply the
 * fallback, while most setters hand back the store's own task, so awaiting them waits for the
 * write and receives its error. At startup preferenceOverrides() seeds a UI container from the
 * getters, and bindAutoPersist() then carries later changes of that container back through the
 * setters. The language choice depends on call order: locale() treats a recorded unlock or intro
 * as the mark of an existing user, so on a fresh store it has to run before those are written.
 */
#include "app_core/services/prefs/preferences_service.h"

#include <QLocale>
#include <algorithm>
#include <climits>

#include "app_core/services/settings_providers.h"

namespace tessaro {

namespace {

// Key literals must stay Latin-1, since each byte becomes one character here.
inline QString key(const char* k) {
    return QString::fromLatin1(k);
}

// These strings are the on-disk names. Changing one orphans the value stored under the old name,
// and its getter falls back to the default without any error.
constexpr const char* kActiveVaultId = "pref.active_vault_id";
constexpr const char* kFirstLaunchAt = "pref.first_launch_at";
// Besides holding the count, the mere presence of this key tells locale() that the user is not
// new; the same goes for kIntroSeen.
constexpr const char* kUnlockCount = "pref.unlock_count";
constexpr const char* kMasterUnlockCount = "pref.master_unlock_count";
constexpr const char* kIntroSeen = "pref.intro_seen";
constexpr const char* kLocale = "pref.locale";
constexpr const char* kThemeMode = "pref.theme_mode";
constexpr const char* kAutoLockTimeout = "pref.auto_lock_timeout";
constexpr const char* kMasterPasswordInterval = "pref.master_password_interval";
constexpr const char* kClipboardClearSeconds = "pref.clipboard_clear_seconds";
constexpr const char* kHotkeyChoice = "pref.hotkey_choice";
constexpr const char* kHotkeyNoticeShownFor = "pref.hotkey_notice_shown_for";
constexpr const char* kHibpEnabled = "pref.hibp_enabled";
constexpr const char* kHibpExplainerShown = "pref.hibp_explainer_shown";
constexpr const char* kLanShareOn = "pref.lan_share_on";
constexpr const char* kLastMasterPasswordAt = "pref.last_master_password_at";
constexpr const char* kBiometricNudgeAt = "pref.biometric_nudge_at";
constexpr const char* kBiometricNudgeNever = "pref.biometric_nudge_never";
constexpr const char* kNotifyNudgeDismissed = "pref.notify_nudge_dismissed";
constexpr const char* kEnjoyAskedMajor = "pref.enjoy_asked_major";
constexpr const char* kEnjoyAskedAt = "pref.enjoy_asked_at";
constexpr const char* kEnjoyNever = "pref.enjoy_never";
constexpr const char* kWhatsNewSeenVersion = "pref.whats_new_seen_version";
constexpr const char* kSkippedUpdateVersion = "pref.skipped_update_version";
constexpr const char* kAnnouncementDismissedId = "pref.announcement_dismissed_id";
constexpr const char* kAppConfigJson = "pref.app_config_json";
constexpr const char* kAppConfigFetchedAt = "pref.app_config_fetched_at";
constexpr const char* kCrashReportsEnabled = "pref.crash_reports_enabled";
constexpr const char* kCrashQueue = "pref.crash_queue";
constexpr const char* kAiEntrySeen = "pref.ai_entry_seen";
constexpr const char* kAiIntroDismissed = "pref.ai_intro_dismissed";
constexpr const char* kAiHintDismissed = "pref.ai_hint_dismissed";
constexpr const char* kAutofillHintDismissed = "pref.autofill_hint_dismissed";
constexpr const char* kGetStartedDismissed = "pref.get_started_dismissed";
constexpr const char* kTourHomeSeen = "pref.tour_home_seen";
constexpr const char* kTourAiSeen = "pref.tour_ai_seen";
// Has a getter but no setter in this class, so remoteGrantMinutes() must cope with whatever number
// it finds.
constexpr const char* kRemoteGrantMinutes = "pref.remote_grant_minutes";

// Passed as a function and not as a list, so the system is asked when locale() needs the answer
// and not when the service is built.
QStringList systemLanguages() {
    return QLocale::system().uiLanguages();
}

// Starts a write nobody waits for; a failure of it is not reported.
void unawaited(QCoro::Task<void> task) {
    (void)task;
}

}  // namespace

// A coroutine that awaits nothing: the store is opened before the result is handed over. `folder`
// is taken by value, so the coroutine owns the text it may replace.
QCoro::Task<std::shared_ptr<PreferencesService>> PreferencesService::load(QString folder) {
    if (folder.isEmpty())
        folder = KeyValueStore::defaultFolder();
    co_return std::make_shared<PreferencesService>(KeyValueStore::open(folder));
}

// `store` must not be null, because the getters dereference it unchecked. An empty
// `preferredLanguages` is swapped for the system lookup here, since calling an empty std::function
// in locale() would throw std::bad_function_call.
PreferencesService::PreferencesService(std::shared_ptr<KeyValueStore> store,
                                       std::function<QStringList()> preferredLanguages)
    : _store(std::move(store)),
      _preferredLanguages(preferredLanguages ? std::move(preferredLanguages) : systemLanguages) {}

// Absent, unreadable and stored false all come out as false. Where "never answered" has to stay
// distinct, read the store directly as crashReportsChoice() does.
bool PreferencesService::flag(const char* k) const {
    return _store->getBool(key(k)).value_or(false);
}
// Forwards the store's task without a coroutine of its own, so a failed write surfaces where the
// caller awaits.
QCoro::Task<void> PreferencesService::setFlag(const char* k, bool value) {
    return _store->setBool(key(k), value);
}

// Falls back to the id "default", so callers get a usable id before any vault was chosen.
QString PreferencesService::activeVaultId() const {
    return _store->getString(key(kActiveVaultId)).value_or(QStringLiteral("default"));
}
QCoro::Task<void> PreferencesService::setActiveVaultId(QString id) {
    return _store->setString(key(kActiveVaultId), std::move(id));
}

// Zero stands for "not recorded", which is also what noteFirstLaunch() tests for.
qint64 PreferencesService::firstLaunchAt() const {
    return _store->getInt(key(kFirstLaunchAt)).value_or(0);
}
// The first recorded time wins: calls with 5 and then 7 leave 5. A `nowMs` of 0 would still count
// as unrecorded, so the next call would write again.
QCoro::Task<void> PreferencesService::noteFirstLaunch(qint64 nowMs) {
    if (firstLaunchAt() != 0)
        co_return;
    // Awaited calls take named keys: g++ 12 can destroy a temporary made in a co_await's
    // expression a second time once the coroutine resumes.
    const QString firstLaunchKey = key(kFirstLaunchAt);
    co_await _store->setInt(firstLaunchKey, nowMs);
}

qint64 PreferencesService::unlockCount() const {
    return _store->getInt(key(kUnlockCount)).value_or(0);
}
// Reads, adds one and starts the write in a single step. The store shows a new value at once, so
// two calls in a row count 2 even if neither is awaited. A count of the wrong kind reads as 0 and
// restarts at 1. The first bump also creates the key that locale() takes as the sign of an
// existing user.
QCoro::Task<void> PreferencesService::bumpUnlockCount() {
    return _store->setInt(key(kUnlockCount), unlockCount() + 1);
}
qint64 PreferencesService::masterUnlockCount() const {
    return _store->getInt(key(kMasterUnlockCount)).value_or(0);
}
QCoro::Task<void> PreferencesService::bumpMasterUnlockCount() {
    return _store->setInt(key(kMasterUnlockCount), masterUnlockCount() + 1);
}

bool PreferencesService::introSeen() const {
    return flag(kIntroSeen);
}
// Creating this key also makes locale() choose Chinese if no language is stored yet.
QCoro::Task<void> PreferencesService::setIntroSeen() {
    return setFlag(kIntroSeen, true);
}

// Not const, because the first call on a store without a language writes its choice.
AppLocale PreferencesService::locale() {
    // Any stored text ends the search, even an unknown code. For example "fr" reads as Chinese
    // through appLocaleFromCode() and stays "fr" in the store. A value that is not text counts as
    // absent and lets the rule below run.
    if (const auto stored = _store->getString(key(kLocale)))
        return appLocaleFromCode(*stored);
    AppLocale chosen = AppLocale::en;
    // Tests presence and not value, so an intro flag of false or of the wrong kind still marks an
    // existing user.
    if (_store->contains(key(kIntroSeen)) || _store->contains(key(kUnlockCount))) {
        chosen = AppLocale::zh;
    } else {
        // Only the first language decides: {"en-GB", "zh-CN"} gives English, {"zh-Hans-CN"} gives
        // Chinese, and an empty list stays with English.
        const QStringList languages = _preferredLanguages();
        if (!languages.isEmpty() && QLocale(languages.first()).language() == QLocale::Chinese) {
            chosen = AppLocale::zh;
        }
    }
    // The choice has to be stored now. Otherwise a new English user would unlock once, the count
    // key would appear, and the next call would take the existing-user branch and switch to
    // Chinese.
    unawaited(_store->setString(key(kLocale), appLocaleCode(chosen)));
    return chosen;
}
QCoro::Task<void> PreferencesService::setLocale(AppLocale locale) {
    return _store->setString(key(kLocale), appLocaleCode(locale));
}

// Absence is passed on as empty text, because themeModeFromName() returns a plain mode and picks
// the fallback itself. The timeout and interval parsers return an optional, so their fallbacks
// stand in the getters below.
ThemeMode PreferencesService::themeMode() const {
    return themeModeFromName(_store->getString(key(kThemeMode)).value_or(QString()));
}
QCoro::Task<void> PreferencesService::setThemeMode(ThemeMode mode) {
    return _store->setString(key(kThemeMode), themeModeName(mode));
}

// One fallback covers both a missing entry and an unknown name. Names must match exactly:
// "oneminute" reads as five minutes.
AutoLockTimeout PreferencesService::autoLockTimeout() const {
    return autoLockTimeoutFromName(_store->getString(key(kAutoLockTimeout)).value_or(QString()))
        .value_or(AutoLockTimeout::fiveMinutes);
}
QCoro::Task<void> PreferencesService::setAutoLockTimeout(AutoLockTimeout value) {
    return _store->setString(key(kAutoLockTimeout), autoLockTimeoutName(value));
}

// Works like autoLockTimeout(), with two weeks when the name is missing or unknown.
MasterPasswordInterval PreferencesService::masterPasswordInterval() const {
    return masterPasswordIntervalFromName(
               _store->getString(key(kMasterPasswordInterval)).value_or(QString()))
        .value_or(MasterPasswordInterval::twoWeeks);
}
QCoro::Task<void> PreferencesService::setMasterPasswordInterval(MasterPasswordInterval value) {
    return _store->setString(key(kMasterPasswordInterval), masterPasswordIntervalName(value));
}

// The number is returned as stored, without a range check; preferenceOverrides() narrows it to
// int. The fallback of 30 belongs to the preferences, while the provider has a different default
// of its own.
qint64 PreferencesService::clipboardClearSeconds() const {
    return _store->getInt(key(kClipboardClearSeconds)).value_or(30);
}
QCoro::Task<void> PreferencesService::setClipboardClearSeconds(qint64 seconds) {
    return _store->setInt(key(kClipboardClearSeconds), seconds);
}

// Hands over the whole optional, so hotkeyChoiceFromCode() resolves both a missing and an unknown
// code to the automatic choice.
HotkeyChoice PreferencesService::hotkeyChoice() const {
    return hotkeyChoiceFromCode(_store->getString(key(kHotkeyChoice)));
}
QCoro::Task<void> PreferencesService::setHotkeyChoice(HotkeyChoice value) {
    return _store->setString(key(kHotkeyChoice), hotkeyChoiceCode(value));
}
std::optional<QString> PreferencesService::hotkeyNoticeShownFor() const {
    return _store->getString(key(kHotkeyNoticeShownFor));
}
QCoro::Task<void> PreferencesService::setHotkeyNoticeShownFor(QString label) {
    return _store->setString(key(kHotkeyNoticeShownFor), std::move(label));
}

bool PreferencesService::hibpEnabled() const {
    return flag(kHibpEnabled);
}
QCoro::Task<void> PreferencesService::setHibpEnabled(bool on) {
    return setFlag(kHibpEnabled, on);
}
bool PreferencesService::hibpExplainerShown() const {
    return flag(kHibpExplainerShown);
}
QCoro::Task<void> PreferencesService::setHibpExplainerShown(bool shown) {
    return setFlag(kHibpExplainerShown, shown);
}

bool PreferencesService::lanShareOn() const {
    return flag(kLanShareOn);
}
QCoro::Task<void> PreferencesService::setLanShareOn(bool on) {
    return setFlag(kLanShareOn, on);
}

// No fallback time is invented: a missing entry gives nullopt, which keeps it apart from a stored
// 0, the epoch itself.
std::optional<QDateTime> PreferencesService::lastMasterPasswordAt() const {
    const auto ms = _store->getInt(key(kLastMasterPasswordAt));
    if (!ms)
        return std::nullopt;
    // Comes back in local time. The zone of the QDateTime given to the setter is not kept, but the
    // instant is, to the millisecond.
    return QDateTime::fromMSecsSinceEpoch(*ms);
}
QCoro::Task<void> PreferencesService::setLastMasterPasswordAt(QDateTime time) {
    return _store->setInt(key(kLastMasterPasswordAt), time.toMSecsSinceEpoch());
}

// Zero means that no time has been stored.
qint64 PreferencesService::biometricNudgeAt() const {
    return _store->getInt(key(kBiometricNudgeAt)).value_or(0);
}
QCoro::Task<void> PreferencesService::setBiometricNudgeAt(qint64 ms) {
    return _store->setInt(key(kBiometricNudgeAt), ms);
}
bool PreferencesService::biometricNudgeNever() const {
    return flag(kBiometricNudgeNever);
}
QCoro::Task<void> PreferencesService::setBiometricNudgeNever() {
    return setFlag(kBiometricNudgeNever, true);
}
bool PreferencesService::notifyNudgeDismissed() const {
    return flag(kNotifyNudgeDismissed);
}
QCoro::Task<void> PreferencesService::setNotifyNudgeDismissed(bool dismissed) {
    return setFlag(kNotifyNudgeDismissed, dismissed);
}

std::optional<QString> PreferencesService::enjoyAskedMajor() const {
    return _store->getString(key(kEnjoyAskedMajor));
}
qint64 PreferencesService::enjoyAskedAt() const {
    return _store->getInt(key(kEnjoyAskedAt)).value_or(0);
}
// A coroutine of two writes in sequence. The parameters are taken by value so that they live in
// the coroutine's frame across the first suspension.
QCoro::Task<void> PreferencesService::setEnjoyAsked(QString featureVersion, qint64 atMs) {
    const QString majorKey = key(kEnjoyAskedMajor);  // named: see noteFirstLaunch()
    const QString atKey = key(kEnjoyAskedAt);
    // The time is written only after the version write succeeded; if that one throws, the old time
    // stays. Between the two awaits a reader can see the new version with the old time.
    co_await _store->setString(majorKey, featureVersion);
    co_await _store->setInt(atKey, atMs);
}
bool PreferencesService::enjoyNever() const {
    return flag(kEnjoyNever);
}
QCoro::Task<void> PreferencesService::setEnjoyNever() {
    return setFlag(kEnjoyNever, true);
}

// Keeps "nothing seen yet" apart from a version, unlike skippedUpdateVersion(), which reports a
// missing entry as empty text.
std::optional<QString> PreferencesService::whatsNewSeenVersion() const {
    return _store->getString(key(kWhatsNewSeenVersion));
}
QCoro::Task<void> PreferencesService::setWhatsNewSeenVersion(QString version) {
    return _store->setString(key(kWhatsNewSeenVersion), std::move(version));
}
QString PreferencesService::skippedUpdateVersion() const {
    return _store->getString(key(kSkippedUpdateVersion)).value_or(QString());
}
QCoro::Task<void> PreferencesService::setSkippedUpdateVersion(QString version) {
    return _store->setString(key(kSkippedUpdateVersion), std::move(version));
}
std::optional<QString> PreferencesService::announcementDismissedId() const {
    return _store->getString(key(kAnnouncementDismissedId));
}
QCoro::Task<void> PreferencesService::setAnnouncementDismissedId(QString id) {
    return _store->setString(key(kAnnouncementDismissedId), std::move(id));
}

std::optional<QString> PreferencesService::appConfigJson() const {
    return _store->getString(key(kAppConfigJson));
}
QCoro::Task<void> PreferencesService::setAppConfigJson(QString json) {
    return _store->setString(key(kAppConfigJson), std::move(json));
}
// Stored apart from the JSON, so the two setters must both be called to keep text and time in
// step. Zero means no time is stored.
qint64 PreferencesService::appConfigFetchedAt() const {
    return _store->getInt(key(kAppConfigFetchedAt)).value_or(0);
}
QCoro::Task<void> PreferencesService::setAppConfigFetchedAt(qint64 ms) {
    return _store->setInt(key(kAppConfigFetchedAt), ms);
}

// Reads the store directly and not through flag(), which would turn "not asked" into "declined".
// An entry of the wrong kind also counts as not asked.
std::optional<bool> PreferencesService::crashReportsChoice() const {
    return _store->getBool(key(kCrashReportsEnabled));
}
// Turning reports on leaves an existing queue in place.
QCoro::Task<void> PreferencesService::setCrashReportsEnabled(bool on) {
    const QString enabledKey = key(kCrashReportsEnabled);  // named: see noteFirstLaunch()
    const QString queueKey = key(kCrashQueue);
    // The choice is recorded first. If this write fails, the exception leaves the coroutine before
    // the queue is touched.
    co_await _store->setBool(enabledKey, on);
    if (!on)
        co_await _store->remove(queueKey);
}
std::optional<QString> PreferencesService::crashQueue() const {
    return _store->getString(key(kCrashQueue));
}
// Removing the entry makes crashQueue() return nullopt, so an emptied queue looks the same as one
// that never existed.
QCoro::Task<void> PreferencesService::setCrashQueue(QString json) {
    if (json.isEmpty())
        return _store->remove(key(kCrashQueue));
    return _store->setString(key(kCrashQueue), std::move(json));
}

bool PreferencesService::aiEntrySeen() const {
    return flag(kAiEntrySeen);
}
QCoro::Task<void> PreferencesService::setAiEntrySeen() {
    return setFlag(kAiEntrySeen, true);
}
bool PreferencesService::aiIntroDismissed() const {
    return flag(kAiIntroDismissed);
}
QCoro::Task<void> PreferencesService::setAiIntroDismissed() {
    return setFlag(kAiIntroDismissed, true);
}
bool PreferencesService::aiHintDismissed() const {
    return flag(kAiHintDismissed);
}
QCoro::Task<void> PreferencesService::setAiHintDismissed() {
    return setFlag(kAiHintDismissed, true);
}
bool PreferencesService::autofillHintDismissed() const {
    return flag(kAutofillHintDismissed);
}
QCoro::Task<void> PreferencesService::setAutofillHintDismissed() {
    return setFlag(kAutofillHintDismissed, true);
}
bool PreferencesService::getStartedDismissed() const {
    return flag(kGetStartedDismissed);
}
QCoro::Task<void> PreferencesService::setGetStartedDismissed() {
    return setFlag(kGetStartedDismissed, true);
}
bool PreferencesService::tourHomeSeen() const {
    return flag(kTourHomeSeen);
}
QCoro::Task<void> PreferencesService::setTourHomeSeen(bool seen) {
    return setFlag(kTourHomeSeen, seen);
}
bool PreferencesService::tourAiSeen() const {
    return flag(kTourAiSeen);
}
QCoro::Task<void> PreferencesService::setTourAiSeen(bool seen) {
    return setFlag(kTourAiSeen, seen);
}

// The range is applied on reading and the store keeps its number: 45 reads as 30 and 0 as 1.
// Clamping in 64 bits before the cast keeps a huge stored value from wrapping into the range.
int PreferencesService::remoteGrantMinutes() const {
    const qint64 stored = _store->getInt(key(kRemoteGrantMinutes)).value_or(10);
    return int(std::clamp<qint64>(stored, 1, 30));
}

// The listeners capture a separate service object sharing the same store, not `this`, so the
// object this was called on may be destroyed while `context` still lives. The seen and dismissed
// flags that preferenceOverrides() also binds get no listener here, so changing their providers
// does not write them through this method.
void PreferencesService::bindAutoPersist(state::ProviderContainer& c, QObject* context) {
    // The store outlives the listeners: each holds its own reference.
    auto self = std::make_shared<PreferencesService>(_store, _preferredLanguages);
    // Listening does not report the current value, so binding alone writes nothing; the first
    // write comes with the first change.
    c.listen(themeModeProvider, context, [self](ThemeMode v) { unawaited(self->setThemeMode(v)); });
    c.listen(autoLockTimeoutProvider, context,
             [self](AutoLockTimeout v) { unawaited(self->setAutoLockTimeout(v)); });
    c.listen(clipboardClearSecondsProvider, context,
             [self](int v) { unawaited(self->setClipboardClearSeconds(v)); });
    c.listen(localeProvider, context, [self](AppLocale v) { unawaited(self->setLocale(v)); });
    c.listen(hibpEnabledProvider, context, [self](bool v) { unawaited(self->setHibpEnabled(v)); });
    c.listen(hibpExplainerShownProvider, context,
             [self](bool v) { unawaited(self->setHibpExplainerShown(v)); });
    c.listen(hotkeyChoiceProvider, context,
             [self](HotkeyChoice v) { unawaited(self->setHotkeyChoice(v)); });
    c.listen(masterPasswordIntervalProvider, context,
             [self](MasterPasswordInterval v) { unawaited(self->setMasterPasswordInterval(v)); });
}

// Takes a snapshot: later writes to the store do not reach a container built from these. The
// reference is not const because reading the locale may store the language choice.
std::vector<state::Override> preferenceOverrides(PreferencesService& p) {
    // The seconds are 64-bit in the store and int in the provider. Clamping first turns
    // 3,000,000,000 into INT_MAX, where a bare cast would give a negative number.
    return {
        themeModeProvider.overrideWithValue(p.themeMode()),
        autoLockTimeoutProvider.overrideWithValue(p.autoLockTimeout()),
        masterPasswordIntervalProvider.overrideWithValue(p.masterPasswordInterval()),
        clipboardClearSecondsProvider.overrideWithValue(
            int(std::clamp<qint64>(p.clipboardClearSeconds(), INT_MIN, INT_MAX))),
        localeProvider.overrideWithValue(p.locale()),
        hibpEnabledProvider.overrideWithValue(p.hibpEnabled()),
        hibpExplainerShownProvider.overrideWithValue(p.hibpExplainerShown()),
        hotkeyChoiceProvider.overrideWithValue(p.hotkeyChoice()),
        getStartedDismissedProvider.overrideWithValue(p.getStartedDismissed()),
        autofillHintDismissedProvider.overrideWithValue(p.autofillHintDismissed()),
        aiHintDismissedProvider.overrideWithValue(p.aiHintDismissed()),
        aiIntroDismissedProvider.overrideWithValue(p.aiIntroDismissed()),
        aiEntrySeenProvider.overrideWithValue(p.aiEntrySeen()),
        introSeenProvider.overrideWithValue(p.introSeen()),
        skippedUpdateVersionProvider.overrideWithValue(p.skippedUpdateVersion()),
    };
}

// Both readers are const and write nothing. Not asked and declined look alike to the crash-report
// provider; code that must tell them apart has to use crashReportsChoice().
std::vector<state::Override> mainWindowPreferenceOverrides(const PreferencesService& p) {
    return {
        announcementDismissedIdProvider.overrideWithValue(p.announcementDismissedId()),
        crashReportsEnabledProvider.overrideWithValue(p.crashReportsEnabled()),
    };
}

}  // namespace tessaro
