// QR images made by qrencode and read back, and the attachment helpers: types, sizes, which
// files preview, the size limit at its boundary, safe names and the preview decoders fed with
// whole and truncated files.

#include <QBuffer>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfWriter>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "design_system/controls/toast_manager.h"
#include "testing/task_wait/await_task.h"
#include "vault_ui/editor/attachment_files.h"
#include "vault_ui/editor/totp_scan.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/utils/tests/ui_test_support.h"

using namespace tessaro;
using namespace tessaro::ui;

namespace {

// The test files are made while the tests run: QR images by the qrencode program, which must be
// installed and on the PATH, PDFs by QPdfWriter, and the rest by QImage or QFile in temporary
// folders. The QR images go through decodeQrTexts and extractOtpauth, or through the whole scan
// with a replaced file chooser. The attachment tests check names, sizes and kinds against tables,
// then give the preview decoders whole files and the same files cut or garbled.
QImage qrencode(const QString& text) {
    QProcess p;
    p.start("qrencode", {"-o", "-", "-s", "6", "-m", "4", text});
    EXPECT_TRUE(p.waitForFinished(10000));
    QImage img;
    EXPECT_TRUE(img.loadFromData(p.readAllStandardOutput(), "PNG")) << text.toStdString();
    return img;
}

// The 40 pixels between the codes stay white, so that each keeps a clear margin. The fill is
// needed because a new QImage holds undefined pixels.
QImage sideBySide(const QImage& a, const QImage& b) {
    QImage out(a.width() + b.width() + 40, std::max(a.height(), b.height()), QImage::Format_RGB32);
    out.fill(Qt::white);
    QPainter p(&out);
    p.drawImage(0, 0, a);
    p.drawImage(a.width() + 40, 0, b);
    return out;
}

// The writer starts with its first page open, so newPage is called only from the second on: 3
// pages take two calls.
QByteArray pdfWithPages(int pages) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    QPainter p(&writer);
    for (int i = 0; i < pages; ++i) {
        if (i > 0)
            writer.newPage();
        p.drawText(100, 100, QStringLiteral("page %1").arg(i + 1));
    }
    // Ending the painter finishes the document. Without it the bytes would be copied while the PDF
    // is still incomplete.
    p.end();
    return bytes;
}

QByteArray png(const QImage& img) {
    QByteArray bytes;
    QBuffer b(&bytes);
    b.open(QIODevice::WriteOnly);
    img.save(&b, "PNG");
    return bytes;
}

}  // namespace

TEST(TotpScan, TwoCodesUpperCaseSchemeAndBlanks) {
    // The scheme is in capitals and the code has blanks around it. The blanks must go, but the
    // capitals stay as they were in the code.
    const QString uri = "OTPAUTH://totp/Example:ann?secret=JBFHX9CSUMMI2IFV&issuer=Example";
    const QImage both =
        sideBySide(qrencode("https://example.com/setup"), qrencode("  " + uri + "  "));
    const QStringList texts = decodeQrTexts(both);
    EXPECT_EQ(texts.size(), 2);
    EXPECT_EQ(extractOtpauth(texts), uri);

    QTemporaryDir dir;
    const QString plain = dir.filePath("plain.png");
    // This code is readable but holds only the bare secret. Without an otpauth address it isn't
    // accepted.
    qrencode("JBFHX9CSUMMI2IFV").save(plain);
    EXPECT_FALSE(otpauthFromImageFile(plain).has_value());
    const QString blank = dir.filePath("blank.png");
    QImage white(300, 300, QImage::Format_RGB32);
    white.fill(Qt::white);
    white.save(blank);
    EXPECT_FALSE(otpauthFromImageFile(blank).has_value());
    const QString junk = dir.filePath("junk.png");
    QFile f(junk);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a picture");
    // Closing writes out the buffered bytes, so the file has its content before it is read back.
    f.close();
    EXPECT_FALSE(otpauthFromImageFile(junk).has_value());
}

TEST(TotpScan, ImageWithoutACodeShowsTheWarningToast) {
    ui::testing::UiWindow w;
    QTemporaryDir dir;
    const QString blank = dir.filePath("blank.png");
    QImage white(200, 200, QImage::Format_RGB32);
    white.fill(Qt::white);
    white.save(blank);
    const QString good = dir.filePath("good.png");
    qrencode("otpauth://totp/x?secret=JBFHX9CSUMMI2IFV").save(good);

    QString chosen = blank;
    // The chooser captures the variable by reference, so assigning another path to it later
    // changes what the next scan opens.
    setImageFileChooser([&chosen](QWidget*) -> QCoro::Task<std::optional<QString>> {
        co_return std::optional<QString>(chosen);
    });
    EXPECT_FALSE(bridge_test::awaitTask(scanTotpFromImage(w.get())).has_value());
    ToastBody* toast = ToastHost::of(w.get())->current();
    ASSERT_NE(toast, nullptr);
    EXPECT_EQ(toast->message(), "No valid QR code found in that image");
    EXPECT_EQ(toast->options().tone, ToastTone::warning);

    chosen = good;
    EXPECT_EQ(bridge_test::awaitTask(scanTotpFromImage(w.get())),
              "otpauth://totp/x?secret=JBFHX9CSUMMI2IFV");
    // The chooser outlives this test unless it is replaced, and it would then refer to a local
    // variable that is gone.
    setImageFileChooser({});
}

TEST(AttachmentFiles, TypesSizesAndPreviewKinds) {
    // The type comes from the last extension, in either case: "archive.tar.gz" counts as gz, which
    // has no type of its own here. Names without an extension get the general type too.
    for (const auto& [name, mime] :
         std::vector<std::pair<QString, QString>>{{"Report.PDF", "application/pdf"},
                                                  {"notes.md", "text/plain"},
                                                  {"a.JPEG", "image/jpeg"},
                                                  {"archive.tar.gz", "application/octet-stream"},
                                                  {"README", "application/octet-stream"},
                                                  {"x.zip", "application/zip"}})
        EXPECT_EQ(guessAttachmentMime(name), mime) << name.toStdString();
    // Units change at 1024, not 1000, and only bytes are shown without a decimal: 1536 / 1024 =
    // 1.5 KB.
    for (const auto& [bytes, text] : std::vector<std::pair<qint64, QString>>{
             {0, "0 B"}, {1023, "1023 B"}, {1024, "1.0 KB"}, {1536, "1.5 KB"}, {1048576, "1.0 MB"}})
        EXPECT_EQ(humanAttachmentSize(bytes), text);
    using K = AttachmentPreviewKind;
    struct Case {
        QString name, mime;
        std::optional<K> kind;
    };
    // The extension decides when the MIME type is general or empty, and the MIME type decides when
    // the name has no extension. A zip file has no preview.
    for (const Case& c :
         {Case{"scan.PDF", "application/octet-stream", K::pdf},
          Case{"photo.HEIC", "application/octet-stream", K::image},
          Case{"id.pub", "application/octet-stream", K::text}, Case{"id.key", "", K::text},
          Case{"NOTES", "text/markdown", K::text}, Case{"a.zip", "application/zip", std::nullopt},
          Case{"data", "application/json", K::text}})
        EXPECT_EQ(attachmentPreviewKind({"id", c.name, c.mime, 1}), c.kind) << c.name.toStdString();
    // Only the part after the last slash or backslash is kept, then leading dots, line breaks and
    // the right-to-left override are removed. "../../.bashrc" becomes ".bashrc" and then "bashrc";
    // "..." leaves nothing, so the fallback name is used.
    for (const auto& [raw, safe] :
         std::vector<std::pair<QString, QString>>{{"../../.bashrc", "bashrc"},
                                                  {"a/b\\c.txt", "c.txt"},
                                                  {QString("x\ny\u202e.txt"), "xy.txt"},
                                                  {"...", "attachment"},
                                                  {"ok.pdf", "ok.pdf"}})
        EXPECT_EQ(safeAttachmentFileName(raw), safe) << raw.toStdString();
}

TEST(AttachmentFiles, SizeLimitAtItsBoundary) {
    auto l10n = lookupAppLocalizations(AppLocale::en);
    QTemporaryDir dir;
    const auto make = [&](const QString& name, qint64 size) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        // resize sets the length without writing the data from here, so a file at the limit needs
        // no buffer of that size.
        EXPECT_TRUE(f.resize(size));
        return f.fileName();
    };
    // A file of exactly the maximum size is accepted; one byte more is refused.
    EXPECT_EQ(readAttachmentFile(make("exact", kMaxAttachmentBytes), *l10n).size(),
              kMaxAttachmentBytes);
    // The message is compared too, so the exception is caught by hand. ADD_FAILURE covers the case
    // where nothing is thrown.
    try {
        readAttachmentFile(make("over", kMaxAttachmentBytes + 1), *l10n);
        ADD_FAILURE() << "accepted a file over the limit";
    } catch (const AttachmentTooLarge& e) {
        EXPECT_STREQ(e.what(),
                     "File too large (>50 MiB) — chunked encryption is not supported in Phase 1");
    }
    EXPECT_THROW(readAttachmentFile(dir.filePath("missing"), *l10n), std::runtime_error);
}

TEST(AttachmentFiles, PreviewDecodersHandleWholeAndBrokenFiles) {
    // Neither byte can occur in UTF-8, and each becomes its own replacement character while the
    // text around them survives.
    const QByteArray text = QByteArray("ok \xff\xfe end");
    const auto t = decodeAttachmentPreview(AttachmentPreviewKind::text, text);
    EXPECT_EQ(t.text, QString("ok \uFFFD\uFFFD end"));

    QImage img(40, 30, QImage::Format_RGB32);
    img.fill(Qt::red);
    const QByteArray pngBytes = png(img);
    EXPECT_EQ(decodeAttachmentPreview(AttachmentPreviewKind::image, pngBytes).image.size(),
              QSize(40, 30));

    const QByteArray pdf = pdfWithPages(3);
    const auto p = decodeAttachmentPreview(AttachmentPreviewKind::pdf, pdf);
    ASSERT_FALSE(p.failed);
    EXPECT_EQ(p.pageCount, 3);
    // Pages count from 0, so 2 is the last of three.
    EXPECT_FALSE(renderPdfPage(*p.pdf, 2, {200, 200}).isNull());
    EXPECT_EQ(decodeAttachmentPreview(AttachmentPreviewKind::pdf, pdfWithPages(1)).pageCount, 1);

    // Truncated and garbled files: a failure to show, never a crash.
    for (const auto& [kind, whole] : std::vector<std::pair<AttachmentPreviewKind, QByteArray>>{
             {AttachmentPreviewKind::image, pngBytes}, {AttachmentPreviewKind::pdf, pdf}}) {
        // The cuts run from an empty file to one that lacks just its last 5 bytes.
        for (qsizetype cut :
             {qsizetype(0), qsizetype(8), whole.size() / 3, whole.size() / 2, whole.size() - 5}) {
            const auto out = decodeAttachmentPreview(kind, whole.left(cut));
            // So little data can't be shown and must be reported as failed. Longer pieces may
            // still decode in part, so for them the test only requires that the call returns.
            if (cut < 16) {
                EXPECT_TRUE(out.failed) << cut;
            }
            // A damaged PDF may still open, and then the trouble could come in drawing, so its
            // first page is rendered too.
            if (out.pdf)
                (void)renderPdfPage(*out.pdf, 0, {100, 100});
        }
        QByteArray garbled = whole;
        // The first 20 bytes stay intact, so the decoder still recognises the file type and goes
        // on into the damaged part. After that every seventh byte is changed.
        for (qsizetype i = 20; i < garbled.size(); i += 7)
            garbled[i] = char(garbled[i] ^ 0x5a);
        const auto out = decodeAttachmentPreview(kind, garbled);
        if (out.pdf)
            (void)renderPdfPage(*out.pdf, 0, {100, 100});
    }
}
