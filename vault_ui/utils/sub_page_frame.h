#pragma once

// The frame of a settings sub-page: a bar with the back control and the page's title, over a
// scroll area whose edges fade while there is more to scroll, holding one column centred at
// most `maxWidth` wide with the given insets.
//
//   auto* frame = new SubPageFrame(ref, title, 720, {28, 24, 28, 32}, this);
//   frame->column()->addWidget(...);

#include <QMargins>
#include <QWidget>

#include "app_core/state/state.h"

class QScrollArea;
class QVBoxLayout;
class VeltoLabel;

namespace tessaro::ui {

class SubPageFrame : public QWidget {
    Q_OBJECT
public:
    SubPageFrame(state::ProviderContainer& ref, QString title, int maxWidth, QMargins insets,
                 QWidget* parent = nullptr);

    QVBoxLayout* column() const { return _column; }
    QScrollArea* scrollArea() const { return _scroll; }
    void setTitle(const QString& title);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QVBoxLayout* _column;
    QScrollArea* _scroll;
    VeltoLabel* _title;
};

}  // namespace tessaro::ui
