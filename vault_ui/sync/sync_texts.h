#pragma once

// What the sync screens show, worked out from the sync status, a run's result and the LAN
// records: the pure rules behind the health card, the last-run hints, the confirmations of a
// switch or a turn-off, the device-sync card's notes, the code countdown, the adoption's result
// and the join page's several-vaults marker. Every text in both languages, picked by `l10n`.

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <chrono>
#include <exception>
#include <optional>

#include "app_core/models/service_records.h"
#include "app_core/models/sync_models.h"
#include "design_system/icons/velto_icons.h"

namespace tessaro::ui {

class AppLocalizations;

// The methods that have a form on the sync settings page.
bool isFormMethod(const QString& target);

// "Local folder", "WebDAV", ...; the not-syncing label for anything the page does not offer.
QString targetLabel(const AppLocalizations& l10n, const std::optional<QString>& provider);
// The name of a provider no longer offered ("OneDrive", "S3", else the provider itself).
QString retiredProviderName(const QString& provider);

enum class HealthTone { accent, danger, warning, success };
enum class HealthAction { none, syncNow, reindex, adopt };

struct HealthCard {
    SyncState state = SyncState::localOnly;
    HealthTone tone = HealthTone::success;
    QString title;
    QString text;  // empty: none
    bool showButton = false;
    QString buttonLabel;
    HealthAction action = HealthAction::none;
    bool rejoin = false;       // the adopt action rejoins a re-keyed vault
    bool buttonUnder = false;  // primary, under the text (foreign); else secondary, at the right
    VeltoIcons buttonIcon = VeltoIcons::sync;
};

// `ago` names the time since the last success ("5 min ago"); none when there was none.
HealthCard healthCardOf(const AppLocalizations& l10n, const std::optional<SyncStatus>& status,
                        bool busy, const std::optional<QString>& ago,
                        const QString& friendlyLastError);

// One hint per kind of warning, in the order of each kind's first line.
QStringList lastRunHints(const AppLocalizations& l10n, const QStringList& warnings);

// "“Let a phone ...” will be turned off as well ..." for `devices` connected devices.
QString hostingNotice(const AppLocalizations& l10n, int devices);
QString switchMessage(const AppLocalizations& l10n, bool hosting, const QString& leaving,
                      const QString& toLabel, int devices);
QString turnOffMessage(const AppLocalizations& l10n, const QString& leavingLabel, bool hosting,
                       int devices);

// The device-sync card's note above the switch, and why the switch is not offered.
std::optional<QString> deviceSyncNote(const AppLocalizations& l10n,
                                      const std::optional<SyncStatus>& status);
std::optional<QString> deviceSyncBlockedReason(const AppLocalizations& l10n,
                                               const std::optional<SyncStatus>& status);

// The three most recently seen devices (a device never seen by its pairing time).
QList<LanPairedDevice> recentDevices(const QList<LanPairedDevice>& devices);
QString deviceName(const AppLocalizations& l10n, const LanPairedDevice& device);

// "New code in 4:50", "Getting a new code…"; the warning colour from 30 seconds down.
QString countdownText(const AppLocalizations& l10n, qint64 secondsLeft);
inline bool countdownWarns(qint64 secondsLeft) {
    return secondsLeft <= 30;
}
// "123 456".
QString groupedCode(const QString& code);

// "Item " and the first 8 characters of the id.
QString conflictItemLabel(const AppLocalizations& l10n, const QString& itemId);

// The paragraphs of the adoption's (or rejoin's) result dialog, joined by blank lines.
QString adoptResultText(const AppLocalizations& l10n, bool rejoin, const AdoptVaultResult& result);

// The sentence for a failed WebDAV connection test; other failures through friendlyError with
// `context`.
QString webDavErrorSentence(const AppLocalizations& l10n, const std::exception_ptr& error,
                            const QString& context, const QWidget* ctx);

// The vault ids after "MULTIPLE_VAULTS:" in a join's error; none without the marker.
std::optional<QStringList> parseMultipleVaults(const QString& text);

// What the code field keeps of typed or pasted text: digits only, at most six.
QString pairingCodeDigits(const QString& text);

}  // namespace tessaro::ui
