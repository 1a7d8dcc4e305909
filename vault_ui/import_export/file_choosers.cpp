/*
 * Hands each request for a path to the dialog object in one shared slot, or to a freshly made
 * QFileDialog wrapper while that slot is empty. The free functions pick the object and await it;
 * the Qt-based class sets up its dialog for files or folders and sends both through the same wait.
 * A cancel, a vanished dialog and an empty selection all come back as no path.
 */
#include "vault_ui/import_export/file_choosers.h"

#include <QApplication>
#include <QFileDialog>
#include <QPointer>

#include "app_core/platform/signal_wait.h"

namespace tessaro::ui {

namespace {

class SystemFileOpenDialog final : public FileOpenDialog {
public:
    QCoro::Task<std::optional<QString>> chooseFile(QList<FileTypeGroup> typeGroups) override {
        QPointer<QFileDialog> dialog = new QFileDialog(QApplication::activeWindow());
        dialog->setObjectName(QStringLiteral("fileOpenDialog"));
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setFileMode(QFileDialog::ExistingFile);
        QStringList filters;
        // Builds one Qt name filter per group: the label "Keys" with extensions key and keyx gives
        // "Keys (*.key *.keyx)", so extensions come without a leading dot.
        for (const FileTypeGroup& g : typeGroups) {
            QStringList patterns;
            for (const QString& ext : g.extensions)
                patterns << QStringLiteral("*.") + ext;
            filters << QStringLiteral("%1 (%2)").arg(g.label, patterns.join(QLatin1Char(' ')));
        }
        if (!filters.isEmpty())
            dialog->setNameFilters(filters);
        co_return co_await run(dialog);
    }

    QCoro::Task<std::optional<QString>> chooseFolder() override {
        QPointer<QFileDialog> dialog = new QFileDialog(QApplication::activeWindow());
        dialog->setObjectName(QStringLiteral("folderOpenDialog"));
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly, true);
        co_return co_await run(dialog);
    }

private:
    static QCoro::Task<std::optional<QString>> run(QPointer<QFileDialog> dialog) {
        // The dialog deletes itself on close, so nothing here does; the guarded pointer turns null
        // if it goes sooner, for example with its parent window.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->open();
        // Resumed from inside the dialog's finished(), before its close deletes it.
        platform::SignalWait finished(dialog.data(), &QFileDialog::finished);
        co_await finished;
        if (!dialog || dialog->result() != QDialog::Accepted || dialog->selectedFiles().isEmpty())
            co_return std::nullopt;
        co_return dialog->selectedFiles().first();
    }
};

std::shared_ptr<FileOpenDialog>& current() {
    static std::shared_ptr<FileOpenDialog> dialog;
    return dialog;
}

std::shared_ptr<FileOpenDialog> dialogInUse() {
    if (!current())
        return std::make_shared<SystemFileOpenDialog>();
    return current();
}

}  // namespace

void setFileOpenDialog(std::shared_ptr<FileOpenDialog> dialog) {
    current() = std::move(dialog);
}

QCoro::Task<std::optional<QString>> chooseFile(QList<FileTypeGroup> typeGroups) {
    // This copy keeps the dialog object alive across the await, even if setFileOpenDialog()
    // replaces the slot meanwhile.
    auto dialog = dialogInUse();
    co_return co_await dialog->chooseFile(std::move(typeGroups));
}

QCoro::Task<std::optional<QString>> chooseFolder() {
    auto dialog = dialogInUse();
    co_return co_await dialog->chooseFolder();
}

}  // namespace tessaro::ui
