#pragma once

// A rounded box in the muted surface colour (8-point corners) behind a piece of the AI screens:
// the set-up prompt, the stand-in icon of an item that is gone.

#include <QPainter>
#include <QWidget>

#include "design_system/theme/velto_environment.h"

namespace tessaro::ui {

class MutedBox : public QWidget {
public:
    explicit MutedBox(QWidget* parent = nullptr) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(velto(this).surfaceMuted);
        p.drawRoundedRect(QRectF(rect()), 8, 8);
    }
};

}  // namespace tessaro::ui
