#pragma once

// Choosing a file or a folder to import from: the system's dialog, opened without a nested event
// loop, or the one a test puts in its place.
//
//   chooseFile(typeGroups)   the chosen file's path, none when cancelled
//   chooseFolder()           the chosen folder's path, none when cancelled
//   setFileOpenDialog(d)     the dialog used from now on (null: the system's)

#include <QList>
#include <QString>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "vault_ui/utils/save_file.h"

namespace tessaro::ui {

class FileOpenDialog {
public:
    virtual ~FileOpenDialog() = default;
    // No groups: any file.
    virtual QCoro::Task<std::optional<QString>> chooseFile(QList<FileTypeGroup> typeGroups) = 0;
    virtual QCoro::Task<std::optional<QString>> chooseFolder() = 0;
};

void setFileOpenDialog(std::shared_ptr<FileOpenDialog> dialog);

QCoro::Task<std::optional<QString>> chooseFile(QList<FileTypeGroup> typeGroups);
QCoro::Task<std::optional<QString>> chooseFolder();

}  // namespace tessaro::ui
