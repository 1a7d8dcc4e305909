#pragma once

// How the window adapts to its width: the layout mode of the whole window, the two-pane
// scaffold of the vault screen (by its own width), and the page frame of the phone layout
// whose large title fades into a compact bar as the page scrolls.

#include <QMargins>
#include <QWidget>

class QScrollArea;
class VeltoLabel;

namespace tessaro {

enum class LayoutMode { mobile, tablet, desktop };

// At least 960 logical pixels: desktop; at least 600: tablet; else mobile.
LayoutMode layoutModeForWidth(qreal width);
// The mode of the window that holds `context`, from the window's width.
LayoutMode layoutModeOf(const QWidget* context);

// Beside the 188-wide sidebar the two panes appear from a window 788 wide.
inline constexpr int kAdaptiveListWidth = 240;

enum class AdaptiveArrangement { listAndDetail, listInRow, listInColumn };
// At least 600: the 240-wide list beside the detail; at least 420: the list alone in a row;
// else the list alone in a column.
AdaptiveArrangement adaptiveArrangementFor(qreal width);

// The vault screen's list pane beside its detail pane when there is room. The detail pane is
// not placed at all (hidden) in the two narrow arrangements. Owns both panes.
class AdaptiveScaffold : public QWidget {
    Q_OBJECT
public:
    AdaptiveScaffold(QWidget* listPane, QWidget* detailPane, QWidget* parent = nullptr);

    QWidget* listPane() const { return _list; }
    QWidget* detailPane() const { return _detail; }
    AdaptiveArrangement arrangement() const { return _arrangement; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();

    QWidget* _list;
    QWidget* _detail;
    AdaptiveArrangement _arrangement = AdaptiveArrangement::listAndDetail;
};

// The bar's opacity for a scroll offset: invisible up to 32, fully shown from 64.
qreal largeTitleBarOpacity(qreal offset);

// A phone-layout page: a large title that scrolls away with the content, and a compact bar
// with the title that fades in over the top meanwhile. Owns the content.
class MobileLargeTitlePage : public QWidget {
    Q_OBJECT
public:
    MobileLargeTitlePage(QString title, QWidget* content, QMargins contentInsets,
                         QWidget* parent = nullptr);

    qreal barOpacity() const { return _barOpacity; }
    QScrollArea* scrollArea() const { return _scroll; }
    QWidget* bar() const { return _bar; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QString _title;
    QScrollArea* _scroll;
    QWidget* _bar;
    qreal _barOpacity = 0;
};

}  // namespace tessaro
