#pragma once

#include <QString>
#include <QWidget>

#include <functional>

#include "design_system/theme/velto_environment.h"

// One page of the gallery: a titled window whose content shows a group of controls.
struct GallerySheet {
    QString name;
    // Builds the content inside `window` (already themed); may open overlays on it.
    std::function<void(QWidget* window)> build;
    // Runs once the window is shown and laid out (hover, focus, overlays).
    std::function<void(QWidget* window)> afterShow;
    QSize size{760, 0};  // height 0: as tall as the content
};

QList<GallerySheet> gallerySheets();
