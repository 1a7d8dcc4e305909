/*
 * Turns attachment files into something the editor can store or show. A picked file is read whole
 * under a size limit and given a type from its name; a stored attachment is classed as PDF, image
 * or text, and its bytes are then decoded for that class into one result struct. Decoding a PDF
 * draws no pages: the loaded document is handed back, and pages are rendered from it one at a time
 * at the size asked for.
 */
#include "vault_ui/editor/attachment_files.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPdfDocument>
#include <QStringConverter>

#include "vault_ui/l10n/app_localizations.h"

namespace tessaro::ui {

// Matches the lower-cased end of the name, so "Scan.PDF" gives application/pdf and "a.pdf.zip"
// gives application/zip. A name outside the table, such as "photo.webp", gets
// application/octet-stream; attachmentPreviewKind() can still class it by its extension.
QString guessAttachmentMime(const QString& fileName) {
    const QString n = fileName.toLower();
    static const std::pair<const char*, const char*> table[] = {
        {".png", "image/png"}, {".jpg", "image/jpeg"},        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"}, {".pdf", "application/pdf"},   {".txt", "text/plain"},
        {".md", "text/plain"}, {".json", "application/json"}, {".zip", "application/zip"},
    };
    for (const auto& [suffix, mime] : table) {
        if (n.endsWith(QLatin1String(suffix)))
            return QString::fromLatin1(mime);
    }
    return QStringLiteral("application/octet-stream");
}

QString humanAttachmentSize(qint64 bytes) {
    // Units are multiples of 1024, with one decimal above bytes: 1023 gives "1023 B", 1536 gives
    // "1.5 KB" and 52428800 gives "50.0 MB".
    if (bytes < 1024)
        return QString::number(bytes) + " B";
    if (bytes >= 1048576)
        return QString::number(double(bytes) / 1048576.0, 'f', 1) + " MB";
    return QString::number(double(bytes) / 1024.0, 'f', 1) + " KB";
}

// Either the type or the extension is enough, and the order of the tests decides when they
// disagree: "scan.pdf" typed image/png is a PDF. A bare ".env" has its dot at 0, so its extension
// is "env" and it counts as text.
std::optional<AttachmentPreviewKind> attachmentPreviewKind(const AttachmentMeta& attachment) {
    const QString mime = attachment.mimeType.toLower();
    const qsizetype dot = attachment.fileName.lastIndexOf('.');
    const QString ext = dot < 0 ? QString() : attachment.fileName.mid(dot + 1).toLower();
    if (mime == "application/pdf" || ext == "pdf")
        return AttachmentPreviewKind::pdf;
    static const QStringList imageExt = {"png",  "jpg", "jpeg", "gif",
                                         "webp", "bmp", "heic", "heif"};
    if (mime.startsWith("image/") || imageExt.contains(ext))
        return AttachmentPreviewKind::image;
    static const QStringList textExt = {"txt", "md",   "json", "csv",  "log", "yaml",
                                        "yml", "toml", "ini",  "conf", "xml", "env",
                                        "pem", "crt",  "cer",  "key",  "pub", "asc"};
    if (mime.startsWith("text/") || mime == "application/json" || textExt.contains(ext))
        return AttachmentPreviewKind::text;
    return std::nullopt;
}

QString safeAttachmentFileName(const QString& name) {
    // Both kinds of separator count, whatever the platform. With neither present both searches
    // give -1, so mid(0) keeps the whole name.
    QString base = name.mid(std::max(name.lastIndexOf('/'), name.lastIndexOf('\\')) + 1);
    QString out;
    for (const QChar c : base) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            continue;
        out += c;
    }
    while (out.startsWith('.'))
        out.remove(0, 1);
    out = out.trimmed();
    return out.isEmpty() ? QStringLiteral("attachment") : out;
}

QByteArray readAttachmentFile(const QString& path, const AppLocalizations& l10n) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(QStringLiteral("FileSystemException: %1: %2")
                                     .arg(file.errorString(), path)
                                     .toStdString());
    // Refuse before reading a file that is known to be too large; the read is bounded anyway.
    const auto tooLarge = [&] {
        return AttachmentTooLarge(
            l10n.pick("File too large (>50 MiB) — chunked encryption is not supported in Phase 1",
                      "附件过大(>50 MiB)— Phase 1 暂不支持分块加密"));
    };
    if (file.size() > kMaxAttachmentBytes)
        throw tooLarge();
    // Asking for one byte past the limit tells a file of exactly 52428800 bytes, which is
    // accepted, from a longer one, even if it grew after the size check.
    QByteArray bytes = file.read(kMaxAttachmentBytes + 1);
    if (bytes.size() > kMaxAttachmentBytes)
        throw tooLarge();
    return bytes;
}

AttachmentPreviewContent decodeAttachmentPreview(AttachmentPreviewKind kind,
                                                 const QByteArray& bytes) {
    AttachmentPreviewContent out;
    out.kind = kind;
    switch (kind) {
        case AttachmentPreviewKind::text: {
            auto decode = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            out.text = decode(bytes);
            break;
        }
        case AttachmentPreviewKind::image: {
            QBuffer buffer;
            buffer.setData(bytes);
            buffer.open(QIODevice::ReadOnly);
            QImageReader reader(&buffer);
            reader.setAutoTransform(true);
            // Refuse absurd canvases before allocating them.
            reader.setAllocationLimit(256);
            out.image = reader.read();
            out.failed = out.image.isNull();
            break;
        }
        case AttachmentPreviewKind::pdf: {
            auto doc = std::make_shared<QPdfDocument>();
            // The document goes on reading from the buffer after load() returns, so the buffer is
            // made its child and lives as long as it does.
            auto* buffer = new QBuffer(doc.get());
            buffer->setData(bytes);
            buffer->open(QIODevice::ReadOnly);
            doc->load(buffer);
            if (doc->status() != QPdfDocument::Status::Ready || doc->pageCount() < 1) {
                out.failed = true;
            } else {
                out.pageCount = doc->pageCount();
                out.pdf = doc;
            }
            break;
        }
    }
    return out;
}

QImage renderPdfPage(QPdfDocument& document, int pageIndex, QSize box) {
    const QSizeF points = document.pagePointSize(pageIndex);
    if (points.isEmpty() || box.isEmpty())
        return {};
    // The smaller ratio keeps the whole page inside the box: 600x800 points in 1200x1200 give
    // min(2, 1.5), so 900x1200 pixels. expandedTo() keeps a very thin page from rounding to zero.
    const qreal scale = std::min(box.width() / points.width(), box.height() / points.height());
    const QSize size = (points * scale).toSize().expandedTo(QSize(1, 1));
    return document.render(pageIndex, size);
}

}  // namespace tessaro::ui
