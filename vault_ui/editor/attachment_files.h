#pragma once

// What the attachments section and the preview know about files: the size limit, the type
// guessed from a new file's name, the size text, which attachments can be previewed, a safe
// file name to suggest when saving one, and the decoding of a preview (text, image, PDF).

#include <QByteArray>
#include <QImage>
#include <QString>
#include <memory>
#include <optional>
#include <stdexcept>

#include "app_core/models/item_records.h"

class QPdfDocument;

namespace tessaro::ui {

class AppLocalizations;

inline constexpr qint64 kMaxAttachmentBytes = 52'428'800;  // 50 MiB, inclusive

enum class AttachmentPreviewKind { image, pdf, text };

QString guessAttachmentMime(const QString& fileName);
QString humanAttachmentSize(qint64 bytes);
std::optional<AttachmentPreviewKind> attachmentPreviewKind(const AttachmentMeta& attachment);
// The stored name without folders, control characters or leading dots (a synced or shared
// item's name must not choose where a file lands); "attachment" when nothing is left.
QString safeAttachmentFileName(const QString& name);

// A file too large to attach; its text is the sentence shown to the user.
class AttachmentTooLarge : public std::runtime_error {
public:
    explicit AttachmentTooLarge(const QString& message)
        : std::runtime_error(message.toStdString()) {}
};
// Reads the whole file; throws AttachmentTooLarge above the limit, std::runtime_error when it
// cannot be read.
QByteArray readAttachmentFile(const QString& path, const AppLocalizations& l10n);

// A decoded preview. `failed` means the bytes could not be read as the kind.
struct AttachmentPreviewContent {
    AttachmentPreviewKind kind = AttachmentPreviewKind::text;
    QString text;                       // text: malformed UTF-8 replaced by U+FFFD
    QImage image;                       // image
    std::shared_ptr<QPdfDocument> pdf;  // pdf, loaded and ready
    int pageCount = 0;
    bool failed = false;
};
AttachmentPreviewContent decodeAttachmentPreview(AttachmentPreviewKind kind,
                                                 const QByteArray& bytes);
// One PDF page drawn to fit `box` (device pixels).
QImage renderPdfPage(QPdfDocument& document, int pageIndex, QSize box);

}  // namespace tessaro::ui
