#pragma once

// The import and export page ("/settings/import-export"): every way to bring secrets in (an
// encrypted backup, Apple Passwords, 1Password, Bitwarden, KeePass, LastPass, a browser's CSV,
// a shared item) and to take them out (the encrypted .tqvault, the plain CSV, the emergency
// kit). One operation runs at a time: while it runs every row but the Apple Passwords guide is
// dimmed. An import shows a progress that only it closes, reports its counts in one toast and
// the skipped rows in a dialog; a failure ends in "Operation failed: " and a short sentence.
//
// The flows are public so that tests run them as a tap would.

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app_core/models/service_records.h"
#include "app_core/state/state.h"
#include "design_system/controls/velto_pressable.h"
#include "vault_ui/import_export/import_export_service.h"

class VeltoOverlay;

namespace tessaro {
class VaultService;
}

namespace tessaro::ui {

// One row: the import icon, the title over the subtitle, a chevron. Without an action it is
// drawn at half opacity and ignores taps.
class ActionImportRow : public VeltoPressable {
    Q_OBJECT
public:
    ActionImportRow(QString title, QString subtitle, QWidget* parent = nullptr);
    void setAction(std::function<void()> action);
    // While the page runs an operation the row has no action (it keeps it for later).
    void setAvailable(bool available);
    bool hasAction() const { return _available && static_cast<bool>(_action); }
    bool isInteractive() const override { return hasAction(); }
    const QString& title() const { return _title; }

protected:
    void onTap() override;
    void paintEvent(QPaintEvent*) override;

private:
    void refresh();
    QString _title;
    QString _subtitle;
    std::function<void()> _action;
    bool _available = true;
};

class ImportExportPage : public QWidget {
    Q_OBJECT
public:
    ImportExportPage(state::ProviderContainer& ref, QWidget* parent = nullptr);

    bool busy() const { return _busy; }
    ActionImportRow* row(const QString& objectName) const;
    // The progress dialog this page opened, while it is open.
    VeltoOverlay* progress() const;

    // ---- the rows' actions. A guided import started while an operation runs does nothing at
    // all (its row is dimmed then; this holds for a call that slips through): its guide or
    // chooser would only lead to an import the busy page refuses.
    QCoro::Task<void> importTqvault();
    QCoro::Task<void> showApplePasswordsGuide();
    QCoro::Task<void> importOnePassword();
    QCoro::Task<void> importBitwardenGuided();
    QCoro::Task<void> importKdbx();
    QCoro::Task<void> importLastPassGuided();
    QCoro::Task<void> importBrowserCsv();
    QCoro::Task<void> openSharedItem();
    QCoro::Task<void> exportTqvault();
    QCoro::Task<void> exportPlainCsv();
    QCoro::Task<void> saveEmergencyKit();

    // The toast of an import's outcome, then its details dialog (when it carries messages).
    void toastResult(const QString& label, const ImportOutcome& outcome);

protected:
    void changeEvent(QEvent* event) override;

private:
    void build();
    using Action = std::function<QCoro::Task<void>()>;
    // One operation of the page; a failure that escapes it ends in the danger toast.
    QCoro::Task<void> withBusy(Action action, ImportSource source = ImportSource::other);
    // An import that writes to the vault: then the list is read again and the progress closed.
    QCoro::Task<void> writeImport(Action import, ImportSource source = ImportSource::other);
    QCoro::Task<bool> showExportSteps(QString title, QString steps);
    void openProgress(const QString& label);
    void closeProgress();
    void setBusy(bool busy);
    std::shared_ptr<VaultService> vault();

    state::ProviderContainer& _ref;
    bool _busy = false;
    // Shared with the running operation, which closes the progress also after the page went.
    std::shared_ptr<QPointer<VeltoOverlay>> _progress = std::make_shared<QPointer<VeltoOverlay>>();
    QWidget* _frame = nullptr;
    QList<ActionImportRow*> _rows;
    ActionImportRow* _apple = nullptr;
};

}  // namespace tessaro::ui
