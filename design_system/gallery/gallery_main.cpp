// Renders the design system's controls to PNG files for a person to look at:
//   velto_gallery <output folder>
// Every sheet is written four times: light and dark, English and Chinese.
#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>
#include <cstdlib>

#include "design_system/controls/velto_overlay.h"
#include "design_system/gallery/gallery_sheets.h"

namespace {

// Runs five rounds because handling one event can post others, such as a layout request after a
// resize. Deferred deletes are sent explicitly, since processEvents() leaves them queued and no
// event loop runs here to pick them up.
void settle() {
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Both variables are read while QApplication is constructed, so they have to be set before it;
    // a value already in the environment wins.
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (std::getenv("QT_SCALE_FACTOR") == nullptr)
        setenv("QT_SCALE_FACTOR", "2", 1);
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("gallery");
    QDir().mkpath(out);
    VeltoMotion::setEnabled(false);

    int written = 0;
    const struct {
        const char* name;
        VeltoTheme theme;
    } themes[] = {{"light", VeltoTheme::light()}, {"dark", VeltoTheme::dark()}};
    const struct {
        const char* name;
        VeltoLanguage language;
    } languages[] = {{"en", VeltoLanguage::english}, {"zh", VeltoLanguage::chinese}};

    for (const GallerySheet& sheet : gallerySheets()) {
        for (const auto& theme : themes) {
            for (const auto& language : languages) {
                QWidget window;
                VeltoEnvironment* env = VeltoEnvironment::install(&window);
                // Builders read the theme and language while they create their widgets, so both
                // have to be in place before build().
                env->setTheme(theme.theme);
                env->setLanguage(language.language);
                window.setAutoFillBackground(true);
                sheet.build(&window);
                QSize size = sheet.size;
                // A height of 0 or less asks for the natural height. The width is fixed first,
                // because wrapped text makes the height depend on it, and the result is at least
                // 120.
                if (size.height() <= 0) {
                    window.setFixedWidth(size.width());
                    const int h = window.layout() != nullptr && window.layout()->hasHeightForWidth()
                                      ? window.layout()->totalHeightForWidth(size.width())
                                      : window.sizeHint().height();
                    size.setHeight(std::max(h, 120));
                }
                window.setFixedSize(size);
                window.show();
                // Hooks give focus to child widgets, which takes effect only in an active window.
                window.activateWindow();
                settle();
                if (sheet.afterShow)
                    sheet.afterShow(&window);
                settle();
                const QString file = QStringLiteral("%1/%2-%3-%4.png")
                                         .arg(out, sheet.name, QLatin1String(theme.name),
                                              QLatin1String(language.name));
                // The first failed save ends the run with status 1; images written earlier stay on
                // disk.
                if (!window.grab().save(file)) {
                    std::fprintf(stderr, "velto_gallery: cannot write %s\n", qPrintable(file));
                    return 1;
                }
                ++written;
                // Overlays are dismissed, and the events this queues handled, while the window
                // still exists.
                VeltoOverlay::dismissAll(&window);
                settle();
            }
        }
    }
    std::printf("velto_gallery: wrote %d images to %s\n", written, qPrintable(out));
    return 0;
}
