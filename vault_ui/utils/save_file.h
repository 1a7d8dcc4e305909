#pragma once

// Saving a file the user asked for: the save dialog, then the file.
//
//   saveBytes(bytes, suggestedName, acceptedTypeGroups) -> SaveResult (saved + path, or cancelled)
//   saveText(typeGroups, suggestedName, text)           the text as UTF-8, through saveBytes
//   FileSaveDialog, setFileSaveDialog(dialog)           the dialog behind them (tests fake it)
//
// What is saved here is vault content (exports, the emergency kit, attachments), so the file is
// always created new with mode 0600 and never written through a symbolic link: the bytes go to
// a temporary file in the chosen folder (O_CREAT | O_EXCL | O_NOFOLLOW), are flushed to disk,
// and the file is renamed over the chosen name, replacing what was there. A write error throws
// FileSystemException and leaves the chosen name as it was.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <stdexcept>

#include <qcoro/qcorotask.h>

namespace tessaro::ui {

enum class SaveResultKind { saved, cancelled };

struct SaveResult {
    SaveResultKind kind = SaveResultKind::cancelled;
    std::optional<QString> path;  // the chosen file; none when cancelled

    static SaveResult saved(QString p) { return {SaveResultKind::saved, std::move(p)}; }
    static SaveResult cancelled() { return {}; }
    bool operator==(const SaveResult&) const = default;
};

// A group of file types the dialog offers ("HTML", {"html"}).
struct FileTypeGroup {
    QString label;
    QStringList extensions;
    bool operator==(const FileTypeGroup&) const = default;
};

// Its text form starts with "FileSystemException: ".
class FileSystemException : public std::runtime_error {
public:
    FileSystemException(const QString& message, const QString& path, int osError);
    const QString& path() const { return _path; }
    int osError() const { return _osError; }

private:
    QString _path;
    int _osError;
};

class FileSaveDialog {
public:
    virtual ~FileSaveDialog() = default;
    // The chosen path, or none when the user cancelled.
    virtual QCoro::Task<std::optional<QString>> ask(QString suggestedName,
                                                    QList<FileTypeGroup> typeGroups) = 0;
};

// The dialog used from now on; null restores the system's (QFileDialog).
void setFileSaveDialog(std::shared_ptr<FileSaveDialog> dialog);

QCoro::Task<SaveResult> saveBytes(QByteArray bytes, QString suggestedName,
                                  QList<FileTypeGroup> acceptedTypeGroups = {});
QCoro::Task<SaveResult> saveText(QList<FileTypeGroup> typeGroups, QString suggestedName,
                                 QString text);

// The file itself (saveBytes after the dialog): the temporary file, 0600, rename.
void writeFilePrivately(const QString& path, const QByteArray& bytes);

}  // namespace tessaro::ui
