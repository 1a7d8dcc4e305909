#pragma once

// The dialogs of the import and export page: the import progress (closed only by its owner),
// the list of skipped rows and warnings, the KeePass password and key file, the backup's
// password, the export password with its confirmation, and the 1Password version chooser.
// Each open* function builds and opens its dialog (tests drive it through its named controls);
// the ask* functions await it.

#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

#include <qcoro/qcorotask.h>

class VeltoOverlay;

namespace tessaro::ui {

// "Importing from <label>…" with a spinner; blocks the window until closed.
VeltoOverlay* openImportProgress(QWidget* context, const QString& label);
// Adds "<done> / <total>" under the text (a long import says how far it is).
void setImportProgressCount(VeltoOverlay* progress, int done, int total);

// The first 50 messages as bullets, then "… N more omitted"; "Got it" closes it.
VeltoOverlay* openImportErrorsDialog(QWidget* context, const QString& title,
                                     const QStringList& messages);
QCoro::Task<void> showImportErrorsDialog(QWidget* context, QString title, QStringList messages);

struct KeePassUnlock {
    QString password;  // as typed, may be empty
    std::optional<QString> keyFilePath;
    bool operator==(const KeePassUnlock&) const = default;
};
VeltoOverlay* openKeePassUnlockDialog(QWidget* context);
QCoro::Task<std::optional<KeePassUnlock>> askKeePassUnlock(QWidget* context);

// The password of a backup being restored, as typed (no length rule).
VeltoOverlay* openImportPasswordDialog(QWidget* context);
QCoro::Task<std::optional<QString>> askImportPassword(QWidget* context);

// The password of a new export: at least 8 characters, typed twice.
VeltoOverlay* openExportPasswordDialog(QWidget* context);
QCoro::Task<std::optional<QString>> askExportPassword(QWidget* context);

// "1pux" (1Password 8) or "1pif" (1Password 7).
VeltoOverlay* openOnePasswordFormatDialog(QWidget* context);
QCoro::Task<std::optional<QString>> pickOnePasswordFormat(QWidget* context);

}  // namespace tessaro::ui
