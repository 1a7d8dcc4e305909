#pragma once

// The item editor's checks and writes: the title and one-time-password checks, the create or
// update through the vault service, then the reminder when it is new or changed. A write the
// core refuses comes back as an error sentence and the draft keeps everything typed; after a
// version conflict (the item was changed elsewhere meanwhile) the draft is rebased on the
// stored item, so the other change is kept where the user did not edit and a second save is
// the user's informed choice.

#include <QDateTime>
#include <QMap>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "vault_ui/editor/editor_draft.h"

class QWidget;

namespace tessaro {
class VaultService;
class TotpService;
}  // namespace tessaro

namespace tessaro::ui {

class AppLocalizations;

struct EditorSaveOutcome {
    bool saved = false;
    QString itemId;  // the stored id (a new item's permanent one)
    std::optional<QString> titleError;
    std::optional<QString> totpError;
    QMap<QString, QString> fieldErrors;  // by storage key: a number cell holding other text
    bool refusedNotLoaded = false;       // the full item has not arrived yet
    bool conflict = false;               // rebased on the stored item; nothing was written
    std::optional<QString> error;        // the sentence for a refused write
};

struct EditorSaveDeps {
    std::shared_ptr<VaultService> vault;
    std::shared_ptr<TotpService> totp;
    const AppLocalizations* l10n = nullptr;
    const QWidget* ctx = nullptr;  // the language of error sentences
    QDateTime now;
    // Asked before a reminder is written (the notification prompt); may be empty.
    std::function<QCoro::Task<void>()> beforeReminder;
};

QString titleEmptyError(const AppLocalizations& l10n);
QString totpKeyError(const AppLocalizations& l10n);
// The cells the store keeps as numbers (ports, a card's expiry, points), with their largest
// value; any other text there would be dropped by the store, so it is refused here.
std::optional<quint32> numericFieldLimit(ItemKind kind, const QString& key);
QMap<QString, QString> numericFieldErrors(const EditorDraft& draft, const AppLocalizations& l10n);

// Validates and saves `draft`; the caller keeps the draft alive until the task ends.
QCoro::Task<EditorSaveOutcome> saveEditorDraft(EditorSaveDeps deps,
                                               std::shared_ptr<EditorDraft> draft);

}  // namespace tessaro::ui
