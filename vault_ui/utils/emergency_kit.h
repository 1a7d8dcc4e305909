#pragma once

// The emergency kit: a printable HTML sheet with the recovery key, the date and the account
// fingerprint, lines to write the passwords on, where the data lives and how to recover.
//
//   buildEmergencyKitHtml(productName, fingerprint, date, l10n, recoveryKey)   the document
//   buildKitForCurrentAccount(ref, recoveryKey)   the same for this account: its fingerprint
//                                                 ("—" without one), today, the UI language
//   emergencyKitFileName(l10n), kEmergencyKitTypeGroup   what callers pass to saveText
//
// Every inserted value is HTML-escaped. The document is only ever written to the file the
// user saves (saveText: mode 0600). An empty recovery key is refused: the kit is made only
// with the real key.

#include <QDate>
#include <QString>

#include <qcoro/qcorotask.h>

#include "vault_ui/utils/save_file.h"

namespace tessaro::state {
class ProviderContainer;
}

namespace tessaro::ui {

class AppLocalizations;

// Throws std::invalid_argument for an empty recovery key.
QString buildEmergencyKitHtml(const QString& productName, const QString& fingerprint,
                              const QDate& date, const AppLocalizations& l10n,
                              const QString& recoveryKey);

// A failure of the fingerprint query reaches the caller. `ref` outlives the call.
QCoro::Task<QString> buildKitForCurrentAccount(state::ProviderContainer& ref, QString recoveryKey);

QString emergencyKitFileName(const AppLocalizations& l10n);
inline const FileTypeGroup kEmergencyKitTypeGroup{QStringLiteral("HTML"), {QStringLiteral("html")}};

}  // namespace tessaro::ui
