#pragma once

// The one typed gate to the user's preferences: "pref." keys in the key-value store, each with
// its default when absent (or of the wrong kind). Readers are synchronous; writers complete
// when the store has taken the value. Enums are stored by value name, times as epoch ms.

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app_core/models/settings.h"
#include "app_core/services/prefs/key_value_store.h"
#include "app_core/state/state.h"

namespace tessaro {

class PreferencesService {
public:
    // Opens the store in `folder` (KeyValueStore::defaultFolder() when empty). The preferred
    // languages feed the language rule; by default the system's (QLocale::uiLanguages()).
    static QCoro::Task<std::shared_ptr<PreferencesService>> load(QString folder = {});
    explicit PreferencesService(std::shared_ptr<KeyValueStore> store,
                                std::function<QStringList()> preferredLanguages = {});

    const std::shared_ptr<KeyValueStore>& store() const { return _store; }

    QString activeVaultId() const;
    QCoro::Task<void> setActiveVaultId(QString id);

    qint64 firstLaunchAt() const;
    // Writes only while nothing is recorded.
    QCoro::Task<void> noteFirstLaunch(qint64 nowMs);

    qint64 unlockCount() const;
    QCoro::Task<void> bumpUnlockCount();
    qint64 masterUnlockCount() const;
    QCoro::Task<void> bumpMasterUnlockCount();

    bool introSeen() const;
    QCoro::Task<void> setIntroSeen();

    // The language rule: the stored choice, else Chinese for an existing user, else the
    // system's first preferred language; a choice made here is stored (not awaited).
    AppLocale locale();
    QCoro::Task<void> setLocale(AppLocale locale);

    ThemeMode themeMode() const;
    QCoro::Task<void> setThemeMode(ThemeMode mode);

    AutoLockTimeout autoLockTimeout() const;
    QCoro::Task<void> setAutoLockTimeout(AutoLockTimeout value);

    MasterPasswordInterval masterPasswordInterval() const;
    QCoro::Task<void> setMasterPasswordInterval(MasterPasswordInterval value);

    qint64 clipboardClearSeconds() const;
    QCoro::Task<void> setClipboardClearSeconds(qint64 seconds);

    HotkeyChoice hotkeyChoice() const;
    QCoro::Task<void> setHotkeyChoice(HotkeyChoice value);
    std::optional<QString> hotkeyNoticeShownFor() const;
    QCoro::Task<void> setHotkeyNoticeShownFor(QString label);

    bool hibpEnabled() const;
    QCoro::Task<void> setHibpEnabled(bool on);
    bool hibpExplainerShown() const;
    QCoro::Task<void> setHibpExplainerShown(bool shown);

    bool lanShareOn() const;
    QCoro::Task<void> setLanShareOn(bool on);

    std::optional<QDateTime> lastMasterPasswordAt() const;
    QCoro::Task<void> setLastMasterPasswordAt(QDateTime time);

    qint64 biometricNudgeAt() const;
    QCoro::Task<void> setBiometricNudgeAt(qint64 ms);
    bool biometricNudgeNever() const;
    QCoro::Task<void> setBiometricNudgeNever();
    bool notifyNudgeDismissed() const;
    QCoro::Task<void> setNotifyNudgeDismissed(bool dismissed);

    std::optional<QString> enjoyAskedMajor() const;
    qint64 enjoyAskedAt() const;
    QCoro::Task<void> setEnjoyAsked(QString featureVersion, qint64 atMs);
    bool enjoyNever() const;
    QCoro::Task<void> setEnjoyNever();

    std::optional<QString> whatsNewSeenVersion() const;
    QCoro::Task<void> setWhatsNewSeenVersion(QString version);
    QString skippedUpdateVersion() const;
    QCoro::Task<void> setSkippedUpdateVersion(QString version);
    std::optional<QString> announcementDismissedId() const;
    QCoro::Task<void> setAnnouncementDismissedId(QString id);

    std::optional<QString> appConfigJson() const;
    QCoro::Task<void> setAppConfigJson(QString json);
    qint64 appConfigFetchedAt() const;
    QCoro::Task<void> setAppConfigFetchedAt(qint64 ms);

    // None while the user was not asked.
    std::optional<bool> crashReportsChoice() const;
    bool crashReportsEnabled() const { return crashReportsChoice().value_or(false); }
    // Declining also drops the queued reports.
    QCoro::Task<void> setCrashReportsEnabled(bool on);
    std::optional<QString> crashQueue() const;
    // The empty text removes the queue.
    QCoro::Task<void> setCrashQueue(QString json);

    bool aiEntrySeen() const;
    QCoro::Task<void> setAiEntrySeen();
    bool aiIntroDismissed() const;
    QCoro::Task<void> setAiIntroDismissed();
    bool aiHintDismissed() const;
    QCoro::Task<void> setAiHintDismissed();
    bool autofillHintDismissed() const;
    QCoro::Task<void> setAutofillHintDismissed();
    bool getStartedDismissed() const;
    QCoro::Task<void> setGetStartedDismissed();
    bool tourHomeSeen() const;
    QCoro::Task<void> setTourHomeSeen(bool seen);
    bool tourAiSeen() const;
    QCoro::Task<void> setTourAiSeen(bool seen);

    // 10 unless put into the store from outside; always within 1..30.
    int remoteGrantMinutes() const;

    // Writes every later change of the eight user settings back (not awaited), for as long as
    // `context` lives. The main window calls it once; the quick access panel never does.
    void bindAutoPersist(state::ProviderContainer& container, QObject* context);

private:
    bool flag(const char* key) const;
    QCoro::Task<void> setFlag(const char* key, bool value);

    std::shared_ptr<KeyValueStore> _store;
    std::function<QStringList()> _preferredLanguages;
};

// The settings state holders bound to what the preferences hold, for a UI instance's
// container (the panel and the main window bind the same ones).
std::vector<state::Override> preferenceOverrides(PreferencesService& preferences);
// What only the main window binds besides: the dismissed announcement and the crash-report
// opt-in (none reads as false).
std::vector<state::Override> mainWindowPreferenceOverrides(const PreferencesService& preferences);

}  // namespace tessaro
