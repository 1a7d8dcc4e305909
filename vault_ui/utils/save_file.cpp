/*
 * Asks for a path and writes the bytes there in such a way that the chosen name never holds a
 * half-written file. saveText() encodes its text and hands it to saveBytes(), which awaits the
 * dialog and then calls writeFilePrivately(). Cancelling is an ordinary result, while a failed
 * write throws through the task to whoever awaits it. The write is synchronous and blocks the
 * calling thread until the data is flushed.
 */
#include "vault_ui/utils/save_file.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include "app_core/platform/signal_wait.h"

namespace tessaro::ui {

namespace {

// The system's save dialog, opened without a nested event loop.
class SystemFileSaveDialog final : public FileSaveDialog {
public:
    QCoro::Task<std::optional<QString>> ask(QString suggestedName,
                                            QList<FileTypeGroup> typeGroups) override {
        // The dialog can be deleted during the wait, by its own close or together with its parent
        // window; the QPointer then reads null.
        QPointer<QFileDialog> dialog = new QFileDialog(QApplication::activeWindow());
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
        QStringList filters;
        // Builds Qt's filter syntax: the label "HTML" with extensions html and htm gives "HTML
        // (*.html *.htm)".
        for (const FileTypeGroup& g : typeGroups) {
            QStringList patterns;
            for (const QString& ext : g.extensions)
                patterns << QStringLiteral("*.") + ext;
            filters << QStringLiteral("%1 (%2)").arg(g.label, patterns.join(QLatin1Char(' ')));
        }
        if (!filters.isEmpty())
            dialog->setNameFilters(filters);
        dialog->selectFile(suggestedName);
        dialog->open();
        // Resumed from inside the dialog's finished(), before its close deletes it.
        platform::SignalWait finished(dialog.data(), &QFileDialog::finished);
        co_await finished;
        // The null check has to come first, as the other two dereference the dialog.
        if (!dialog || dialog->result() != QDialog::Accepted || dialog->selectedFiles().isEmpty())
            co_return std::nullopt;
        co_return dialog->selectedFiles().first();
    }
};

// Returns a reference, so setFileSaveDialog() assigns through it. The static is created on first
// use and starts as null, which means the system dialog.
std::shared_ptr<FileSaveDialog>& currentDialog() {
    static std::shared_ptr<FileSaveDialog> dialog;
    return dialog;
}

// The error number comes in as an argument, so it is read from errno before building the exception
// can change it.
[[noreturn]] void fail(const char* what, const QString& path, int err) {
    throw FileSystemException(QString::fromUtf8(what), path, err);
}

}  // namespace

// Error 13 on Linux, for example, ends the text with "(OS Error: Permission denied, errno = 13)".
// The path and number are also kept apart, so callers need not parse the text.
FileSystemException::FileSystemException(const QString& message, const QString& path, int osError)
    : std::runtime_error(QStringLiteral("FileSystemException: %1, path = '%2' (OS Error: %3, "
                                        "errno = %4)")
                             .arg(message, path, QString::fromUtf8(std::strerror(osError)))
                             .arg(osError)
                             .toStdString()),
      _path(path),
      _osError(osError) {}

void setFileSaveDialog(std::shared_ptr<FileSaveDialog> dialog) {
    currentDialog() = std::move(dialog);
}

void writeFilePrivately(const QString& path, const QByteArray& bytes) {
    const QFileInfo target(path);
    // The temporary file goes in the target's own folder because rename cannot move a file between
    // file systems.
    const QByteArray folder = QFile::encodeName(target.absolutePath());
    const QByteArray finalName = QFile::encodeName(target.absoluteFilePath());
    QByteArray temp;
    int fd = -1;
    // For report.html and process 4321 the first name is ".report.html.4321.0.tmp", then
    // ".report.html.4321.1.tmp" if that is taken. Only EEXIST leads to another try, at most 100 in
    // all; other errors throw at once.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = folder + "/." + QFile::encodeName(target.fileName()) + '.' +
               QByteArray::number(qint64(getpid())) + '.' + QByteArray::number(attempt) + ".tmp";
        // The mode is set at creation, so the file is at no moment open to other users; the umask
        // can only take bits away.
        fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            fail("Cannot create file", path, errno);
    }
    if (fd < 0)
        fail("Cannot create file", path, EEXIST);
    int err = 0;
    // write may take only part of the data: if it takes 4 of 10 bytes, the next call starts at
    // offset 4 with 6 left. An interrupted call is repeated from the same offset, and empty input
    // skips the loop and gives an empty file.
    for (qsizetype done = 0; done < bytes.size() && err == 0;) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            err = errno;
        if (n > 0)
            done += n;
    }
    // Flushed before the rename; otherwise a crash could leave the chosen name pointing at data
    // that never reached the disk.
    if (err == 0 && ::fsync(fd) != 0)
        err = errno;
    // Runs after an error too, so the descriptor is not leaked, and the first error is the one
    // reported.
    if (::close(fd) != 0 && err == 0)
        err = errno;
    // rename replaces the directory entry itself: a symbolic link there is replaced, not followed.
    if (err == 0 && ::rename(temp.constData(), finalName.constData()) != 0)
        err = errno;
    // Also covers a failed rename. The error is already held in err, so unlink cannot overwrite
    // it.
    if (err != 0) {
        ::unlink(temp.constData());
        fail("Cannot write file", path, err);
    }
    // Flushes the folder so that the rename itself survives a crash. Failure is ignored here, as
    // the new file is already in place.
    if (const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

QCoro::Task<SaveResult> saveBytes(QByteArray bytes, QString suggestedName,
                                  QList<FileTypeGroup> acceptedTypeGroups) {
    // This copy of the pointer keeps the dialog alive through the wait, even if
    // setFileSaveDialog() replaces it meanwhile.
    std::shared_ptr<FileSaveDialog> dialog = currentDialog();
    if (!dialog)
        dialog = std::make_shared<SystemFileSaveDialog>();
    const std::optional<QString> path = co_await dialog->ask(suggestedName, acceptedTypeGroups);
    if (!path || path->isEmpty())
        co_return SaveResult::cancelled();
    writeFilePrivately(*path, bytes);
    bytes.fill('\0');
    co_return SaveResult::saved(*path);
}

// Takes the type groups first, whereas saveBytes() takes them last.
QCoro::Task<SaveResult> saveText(QList<FileTypeGroup> typeGroups, QString suggestedName,
                                 QString text) {
    // Named before it is awaited: g++ 12 can destroy a temporary made in a co_await's
    // expression a second time once the coroutine resumes.
    QByteArray bytes = text.toUtf8();
    co_return co_await saveBytes(std::move(bytes), std::move(suggestedName), std::move(typeGroups));
}

}  // namespace tessaro::ui
