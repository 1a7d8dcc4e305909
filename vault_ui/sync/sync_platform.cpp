/*
 * Opens a URL in the system browser and lets the user pick a folder or an image, and offers each
 * of these as a provider that callers read to get a function. Both pickers are modal and block in
 * their own event loop, so the returned task is already complete; a cancelled picker gives an
 * empty path, which becomes nullopt.
 */
#include "vault_ui/sync/sync_platform.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QWidget>

#include "vault_ui/l10n/app_localizations.h"

namespace tessaro::ui {

bool openInSystemBrowser(const QUrl& url) {
    return QDesktopServices::openUrl(url);
}

QCoro::Task<std::optional<QString>> chooseFolderWithDialog(QWidget* context) {
    const QString path = QFileDialog::getExistingDirectory(context ? context->window() : nullptr);
    co_return path.isEmpty() ? std::nullopt : std::optional<QString>(path);
}

QCoro::Task<std::optional<QString>> chooseImageWithDialog(QWidget* context) {
    // Without a context, or one whose language is not known yet, the filter name falls back to
    // English. The extension list is the same either way.
    const AppLocalizations* l10n = context ? AppLocalizations::maybeOf(context) : nullptr;
    const QString group = l10n ? l10n->pick("Images", "图片") : QStringLiteral("Images");
    const QString filter =
        group + QStringLiteral(" (*.png *.jpg *.jpeg *.gif *.bmp *.webp *.heic *.heif)");
    const QString path =
        QFileDialog::getOpenFileName(context ? context->window() : nullptr, {}, {}, filter);
    co_return path.isEmpty() ? std::nullopt : std::optional<QString>(path);
}

}  // namespace tessaro::ui

namespace tessaro::ui {

const state::Provider<SyncUrlOpener> syncUrlOpenerProvider{
    "syncUrlOpenerProvider", [](state::Ref) -> SyncUrlOpener { return &openInSystemBrowser; }};

const state::Provider<SyncFileChooser> syncFolderChooserProvider{
    "syncFolderChooserProvider",
    [](state::Ref) -> SyncFileChooser { return &chooseFolderWithDialog; }};

const state::Provider<SyncFileChooser> syncImageChooserProvider{
    "syncImageChooserProvider",
    [](state::Ref) -> SyncFileChooser { return &chooseImageWithDialog; }};

}  // namespace tessaro::ui
