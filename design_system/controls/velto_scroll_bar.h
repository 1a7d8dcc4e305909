#pragma once

// The design system's vertical scroll bar: a slim rounded handle only, without the style's arrows
// and groove, shown only while the content is taller than the view. Every scrolling pane, list,
// dialog body and text box uses it.

#include <QScrollBar>

class QAbstractScrollArea;

class VeltoScrollBar : public QScrollBar {
    Q_OBJECT
public:
    explicit VeltoScrollBar(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
};

// Gives `area` the slim vertical bar, shown only while its content is taller than the view.
void useVeltoScrollBar(QAbstractScrollArea* area);
