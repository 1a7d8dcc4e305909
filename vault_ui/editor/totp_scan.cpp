/*
 * Turns a picture of a QR code into an otpauth link for the one-time-password field. The menu flow
 * leads into the image flow, which asks a replaceable chooser for a path, loads the file, decodes
 * its codes and keeps the first matching text. Both flows are coroutines that may outlive the
 * widget they started from, so they check a QPointer after each wait. Cancelling at any step gives
 * no link and no message.
 */
#include "vault_ui/editor/totp_scan.h"

#include <QFileDialog>
#include <QPointer>
#include <QWidget>

// Has to come before the ZXing include, which reads it. It makes text() return UTF-8 in a
// std::string, which is what fromStdString expects below.
#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

#include "app_core/services/schedulers/auto_lock_service.h"
#include "design_system/controls/toast_manager.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/shell/adaptive_menu.h"

namespace tessaro::ui {

QStringList decodeQrTexts(const QImage& image) {
    if (image.isNull())
        return {};
    // One byte per pixel, as ImageFormat::Lum requires. The view only points into this image, so
    // it must live until the read is over. The row stride is passed as well because QImage pads
    // rows to 4 bytes: a width of 101 takes 104 bytes.
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    hints.setTryHarder(true);
    hints.setMaxNumberOfSymbols(8);
    const auto results = ZXing::ReadBarcodes(
        ZXing::ImageView(gray.constBits(), gray.width(), gray.height(), ZXing::ImageFormat::Lum,
                         static_cast<int>(gray.bytesPerLine())),
        hints);
    QStringList out;
    for (const auto& r : results) {
        if (r.isValid())
            out << QString::fromStdString(r.text());
    }
    return out;
}

std::optional<QString> extractOtpauth(const QStringList& rawValues) {
    for (const QString& raw : rawValues) {
        const QString v = raw.trimmed();
        // Lower case serves the comparison only. The link is returned with its own letter case.
        if (v.toLower().startsWith(QLatin1String("otpauth://")))
            return v;
    }
    return std::nullopt;
}

std::optional<QString> otpauthFromImageFile(const QString& path) {
    QImage image;
    if (!image.load(path)) {
        qWarning().noquote() << "[Tessaro] analyzeImage failed: cannot decode" << path;
        return std::nullopt;
    }
    return extractOtpauth(decodeQrTexts(image));
}

namespace {

QCoro::Task<std::optional<QString>> systemImageChooser(QWidget* context) {
    const AppLocalizations& l10n = AppLocalizations::of(context);
    const QString filter =
        l10n.pick("Images", "图片") + " (*.png *.jpg *.jpeg *.gif *.bmp *.webp *.heic *.heif)";
    // Blocks in the dialog's own event loop, so this coroutine never suspends. An empty path means
    // the dialog was cancelled.
    const QString path = QFileDialog::getOpenFileName(context->window(), {}, {}, filter);
    co_return path.isEmpty() ? std::nullopt : std::optional<QString>(path);
}

ImageFileChooser& chooser() {
    static ImageFileChooser c = systemImageChooser;
    return c;
}

}  // namespace

void setImageFileChooser(ImageFileChooser c) {
    // An empty function brings the system dialog back, so a test can undo its replacement.
    chooser() = c ? std::move(c) : systemImageChooser;
}

QCoro::Task<std::optional<QString>> scanTotpFromImage(QWidget* context) {
    QPointer<QWidget> ctx = context;
    auto choose = chooser();
    auto ask = AutoLockService::holdWhile<std::optional<QString>>(
        [choose, context]() { return choose(context); });
    const std::optional<QString> path = co_await ask;
    // Ends quietly when the dialog was cancelled or the widget was destroyed while it was open.
    if (!path || !ctx)
        co_return std::nullopt;
    const std::optional<QString> uri = otpauthFromImageFile(*path);
    // Reached only with a chosen file, so the warning covers an unreadable image as well as one
    // without a link.
    if (!uri && ctx) {
        const AppLocalizations& l10n = AppLocalizations::of(ctx);
        ToastManager::show(
            ctx, l10n.pick("No valid QR code found in that image", "未在图片中识别到有效的二维码"),
            {.durationMs = 2000, .icon = VeltoIcons::alert, .tone = ToastTone::warning});
    }
    co_return uri;
}

QCoro::Task<std::optional<QString>> pickTotpFromQr(QWidget* context, QWidget* anchor) {
    QPointer<QWidget> ctx = context;
    const AppLocalizations& l10n = AppLocalizations::of(context);
    // Only the image entry: there is no camera framework on this system, so the camera page is
    // never offered (as on a computer without a camera).
    QList<AdaptiveMenuItem<QString>> items;
    items.push_back(
        {QStringLiteral("image"), l10n.pick("Scan from an image", "从图片识别"), VeltoIcons::qr});
    auto menu = showAdaptiveMenu<QString>(context, items, anchor, 200, std::nullopt,
                                          l10n.pick("Add one-time code", "添加一次性密码"));
    const std::optional<QString> choice = co_await menu;
    if (!choice || !ctx)
        co_return std::nullopt;
    auto scan = scanTotpFromImage(ctx);
    co_return co_await scan;
}

}  // namespace tessaro::ui
