#pragma once

// A vertical scroll bar drawn as a slim rounded handle only, without the style's arrows and
// groove, for the sidebar and the item list: it takes no room while nothing needs scrolling.

#include <QScrollBar>

class QAbstractScrollArea;

namespace tessaro::ui {

class SlimScrollBar : public QScrollBar {
    Q_OBJECT
public:
    explicit SlimScrollBar(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
};

// Gives `area` a slim vertical bar, shown only while its content is taller than the view.
void useSlimScrollBar(QAbstractScrollArea* area);

}  // namespace tessaro::ui
