// Writes the application's icon for the desktop's icon theme, drawn by the product logo:
//   velto_app_icon <folder> <size>...
// gives <folder>/<size>x<size>/apps/tessaro.png for each size and
// <folder>/scalable/apps/tessaro.svg (the layout of the hicolor theme).
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QSvgGenerator>

#include <cstdio>
#include <cstdlib>

#include "design_system/icons/velto_mark.h"

namespace {

constexpr const char* kName = "tessaro";

bool writePng(const QString& folder, int size) {
    const QString dir = QStringLiteral("%1/%2x%2/apps").arg(folder).arg(size);
    QDir().mkpath(dir);
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    TessaroLogo logo(size);
    // Only the logo's own painting: the corners outside its rounded square stay transparent.
    logo.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    return image.save(QStringLiteral("%1/%2.png").arg(dir, QLatin1String(kName)), "PNG");
}

bool writeSvg(const QString& folder) {
    const QString dir = folder + QStringLiteral("/scalable/apps");
    QDir().mkpath(dir);
    constexpr int kSize = 128;
    QSvgGenerator svg;
    svg.setFileName(QStringLiteral("%1/%2.svg").arg(dir, QLatin1String(kName)));
    svg.setSize(QSize(kSize, kSize));
    svg.setViewBox(QRect(0, 0, kSize, kSize));
    svg.setTitle(QStringLiteral("Tessaro"));
    TessaroLogo logo(kSize);
    logo.render(&svg, QPoint(), QRegion(), QWidget::RenderFlags());
    return QFileInfo::exists(svg.fileName());
}

}  // namespace

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: velto_app_icon <folder> <size>...\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    for (int i = 2; i < argc; ++i) {
        const int size = std::atoi(argv[i]);
        if (size <= 0 || !writePng(folder, size)) {
            std::fprintf(stderr, "velto_app_icon: cannot write the %s icon\n", argv[i]);
            return 1;
        }
    }
    if (!writeSvg(folder)) {
        std::fprintf(stderr, "velto_app_icon: cannot write the scalable icon\n");
        return 1;
    }
    return 0;
}
