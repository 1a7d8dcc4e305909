#pragma once

// The platform facilities the sync screens hand work to: the browser (a Dropbox sign-in), the
// folder picker (a folder to join from) and the image picker (a pairing QR code in a picture).
// Each is a provider so that a test can stand in for the person at the browser or the dialog.

#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app_core/state/state.h"

class QWidget;

namespace tessaro::ui {

using SyncUrlOpener = std::function<bool(const QUrl&)>;
using SyncFileChooser = std::function<QCoro::Task<std::optional<QString>>(QWidget* context)>;

bool openInSystemBrowser(const QUrl& url);
QCoro::Task<std::optional<QString>> chooseFolderWithDialog(QWidget* context);
QCoro::Task<std::optional<QString>> chooseImageWithDialog(QWidget* context);

extern const state::Provider<SyncUrlOpener> syncUrlOpenerProvider;
extern const state::Provider<SyncFileChooser> syncFolderChooserProvider;
extern const state::Provider<SyncFileChooser> syncImageChooserProvider;

}  // namespace tessaro::ui
