#pragma once

// Filling the one-time-password field from a QR code in an image: the codes are read with
// zxing-cpp, and the first whose text starts with "otpauth://" (any letter case) is the answer.

#include <QImage>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

class QWidget;

namespace tessaro::ui {

// The texts of every QR code in the image, in the order the reader reports them.
QStringList decodeQrTexts(const QImage& image);
// The first text that is an otpauth link, trimmed; none when none is.
std::optional<QString> extractOtpauth(const QStringList& rawValues);
// The image file's otpauth link; an unreadable file counts as one without codes (logged).
std::optional<QString> otpauthFromImageFile(const QString& path);

// The open-file dialog for images; tests replace it. Answers the chosen path or none.
using ImageFileChooser = std::function<QCoro::Task<std::optional<QString>>(QWidget* context)>;
void setImageFileChooser(ImageFileChooser chooser);

// The "Scan QR code" button's flow: the source menu anchored on `anchor`, the image dialog,
// the warning toast when the image holds no usable code. Answers the link or none.
QCoro::Task<std::optional<QString>> pickTotpFromQr(QWidget* context, QWidget* anchor);
// The image branch alone.
QCoro::Task<std::optional<QString>> scanTotpFromImage(QWidget* context);

}  // namespace tessaro::ui
