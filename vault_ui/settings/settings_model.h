#pragma once

// What the settings page shows, as plain data worked out from the values it watches: the four
// groups of rows with their texts, the choices of each picker sheet, and the texts of the
// account header. The page draws these and runs the rows' actions; nothing here touches a
// widget or a service, so every text is checked by a table.
//
//   SettingsFacts facts = ...;   // read from the providers
//   for (const SettingsGroupSpec& g : settingsGroups(l10n, facts, now)) ...

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

#include "app_core/models/service_records.h"
#include "app_core/models/settings.h"
#include "app_core/models/sync_models.h"
#include "app_core/models/vault_info.h"
#include "design_system/icons/velto_icons.h"
#include "vault_ui/settings/settings_blocks.h"

namespace tessaro::ui {

class AppLocalizations;

struct SettingsFacts {
    ThemeMode theme = ThemeMode::system;
    AppLocale locale = AppLocale::zh;
    AutoLockTimeout autoLock = AutoLockTimeout::fiveMinutes;
    MasterPasswordInterval masterInterval = MasterPasswordInterval::twoWeeks;
    int clipboardSeconds = 30;
    HotkeyChoice hotkey = HotkeyChoice::autoChoice;
    std::optional<QString> registeredHotkey;
    // None until the host has answered, and while it cannot launch at login.
    std::optional<bool> launchAtLogin;
    bool crashReports = false;
    bool sensitiveClipboard = false;
    // None while loading (or when it could not be read).
    std::optional<BiometricCapability> biometric;
    std::optional<SyncStatus> sync;
    std::optional<QString> version;
    std::optional<QString> pendingUpdate;
    bool mobile = false;
};

enum class SettingsAction {
    changeMasterPassword,
    toggleBiometric,
    pickMasterInterval,
    pickAutoLock,
    lockNow,
    openSync,
    openImportExport,
    openSharedVaults,
    pickClipboardSeconds,
    clearClipboard,
    openSetupGuide,
    showCliSetup,
    openAiAssistants,
    setUpPhoneApproval,
    toggleLaunchAtLogin,
    pickHotkey,
    showShortcuts,
    pickTheme,
    pickLocale,
    showAbout,
    openFeedback,
    toggleCrashReports,
    replayTour,
    showPoster,
    openTrash,
    openArchived,
};

// The route a row pushes on top of the settings page; none for the other actions.
std::optional<QString> settingsActionRoute(SettingsAction action);
// The row's object name ("settingsRow:autoLock"), stable across languages.
QString settingsActionName(SettingsAction action);

struct SettingsRowSpec {
    SettingsAction action = SettingsAction::changeMasterPassword;
    SettingsRow::Kind kind = SettingsRow::Kind::chevron;
    VeltoIcons icon = VeltoIcons::info;
    QString title;
    std::optional<QString> sub;
    std::optional<QString> value;
    bool toggle = false;
    bool highlight = false;
    bool operator==(const SettingsRowSpec&) const = default;
};

struct SettingsGroupSpec {
    QString title;
    QList<SettingsRowSpec> rows;
    bool operator==(const SettingsGroupSpec&) const = default;
};

QList<SettingsGroupSpec> settingsGroups(const AppLocalizations& l10n, const SettingsFacts& facts,
                                        const QDateTime& now);

// ---- the texts of the rows

QString themeModeLabel(const AppLocalizations& l10n, ThemeMode mode);
// "English" and "简体中文", in either language.
QString appLocaleLabel(AppLocale locale);
// The seconds followed by " sec" / " 秒"; "Off" / "关闭" for 0.
QString clipboardSecondsLabel(const AppLocalizations& l10n, int seconds);
// Whether the key the host registered is the one of `glyph`, in either naming.
bool sameHotkey(const QString& glyph, const QString& registered);
// Under the hotkey row: which key is in effect when it is not the one chosen; none otherwise.
std::optional<QString> hotkeyEffectiveSub(const AppLocalizations& l10n, HotkeyChoice choice,
                                          const std::optional<QString>& registered);
QString syncProviderLabel(const AppLocalizations& l10n, const std::optional<QString>& provider);
// The sync row's subtitle; "Loading…" until the status is known.
QString syncRowSub(const AppLocalizations& l10n, const std::optional<SyncStatus>& status,
                   const QDateTime& now);

// ---- the account header

// The vault's label once its facts have loaded, else "Vault" / "保险库".
QString accountHeaderTitle(const AppLocalizations& l10n, const std::optional<VaultInfo>& info);
// The live items ("1 item", "12 items", "12 个条目"), and " · Loading…" while nothing is known
// of the vault yet.
QString accountHeaderSubline(const AppLocalizations& l10n, bool vaultInfoPending, int liveCount);
// "ID: " + the short id + " · v" + the schema version ("ID:" without a space in Chinese).
QString accountHeaderTooltip(const AppLocalizations& l10n, const VaultInfo& info);

// ---- the picker sheets

struct PickerOption {
    QString label;
    std::optional<QString> subtitle;
    bool selected = false;
    int value = 0;  // the enum's index, or the seconds of the clipboard choices
    bool operator==(const PickerOption&) const = default;
};

QList<PickerOption> localeOptions(AppLocale current);
QList<PickerOption> themeOptions(const AppLocalizations& l10n, ThemeMode current);
QList<PickerOption> hotkeyOptions(const AppLocalizations& l10n, HotkeyChoice current);
// 0, 30, 60, 90, 180 and 300 s; a stored value that is none of them marks no row.
QList<PickerOption> clipboardOptions(const AppLocalizations& l10n, int current);
QList<PickerOption> autoLockOptions(const AppLocalizations& l10n, AutoLockTimeout current);
QList<PickerOption> masterIntervalOptions(const AppLocalizations& l10n,
                                          MasterPasswordInterval current);

}  // namespace tessaro::ui
