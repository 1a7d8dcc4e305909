// The watchtower's own widgets: the grid of counters lays its cells out by the width it is
// given (the last row filled up, cells of a row equally tall), and the score ring's colours and
// sweep, checked on what it paints.
#include <gtest/gtest.h>

#include <QImage>

#include "design_system/controls/status_elements.h"
#include "design_system/theme/velto_environment.h"
#include "vault_ui/utils/tests/ui_test_support.h"
#include "vault_ui/watchtower/score_ring.h"
#include "vault_ui/watchtower/watchtower_pieces.h"
#include "vault_ui/watchtower/watchtower_texts.h"

using namespace tessaro;
using namespace tessaro::ui;

namespace {

// A cell whose height for a width is fixed by the test.
class Cell final : public QWidget {
public:
    explicit Cell(int height) : _height(height) {}
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int) const override { return _height; }

private:
    int _height;
};

QImage paint(QWidget* w) {
    QImage image(w->size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    w->render(&image);
    return image;
}

}  // namespace

TEST(StatGridLayout, ColumnsByWidthWithTheLastRowFilledUp) {
    ui::testing::UiWindow window;
    const struct {
        int width;
        int columns;
    } cases[] = {{700, 3}, {900, 5}, {599, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        QList<QWidget*> cells;
        for (int h : {80, 96, 80, 70, 90})
            cells << new Cell(h);
        auto* grid = new StatGrid(cells, &statGridColumns, 12, window.get());
        grid->setGeometry(0, 0, c.width, grid->heightForWidth(c.width));
        grid->show();
        ui::testing::settle();
        EXPECT_EQ(grid->columnsNow(), c.columns);
        // Every cell as wide as a full row's share, the empty cells included.
        const int cellWidth = (c.width - 12 * (c.columns - 1)) / c.columns;
        for (QWidget* cell : cells)
            EXPECT_EQ(cell->width(), cellWidth);
        // Cells of a row share the tallest one's height; rows follow 12 apart.
        int rowTop = 0;
        for (int start = 0; start < cells.size(); start += c.columns) {
            int tallest = 0;
            for (int i = start; i < std::min<int>(start + c.columns, cells.size()); ++i)
                tallest = std::max(tallest, cells[i]->heightForWidth(cellWidth));
            for (int i = start; i < std::min<int>(start + c.columns, cells.size()); ++i) {
                EXPECT_EQ(cells[i]->y(), rowTop);
                EXPECT_EQ(cells[i]->height(), tallest);
                EXPECT_EQ(cells[i]->x(), (i - start) * (cellWidth + 12));
            }
            rowTop += tallest + 12;
        }
        EXPECT_EQ(grid->heightForWidth(c.width), rowTop - 12);
        delete grid;
    }
}

TEST(ScoreRing, ColourAndSweepByScore) {
    ui::testing::UiWindow window;
    const VeltoColorScheme& c = velto(window.get());
    const struct {
        int score;
        bool mobile;
        QColor ring;
        qreal sweep;
    } cases[] = {
        {80, false, c.accent, 288}, {79, false, c.warning, 284.4}, {59, false, c.danger, 212.4},
        {0, false, c.danger, 0},    {140, false, c.accent, 360},   {80, true, c.success, 288},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.score);
        ScoreRing ring(k.score, k.mobile, window.get());
        EXPECT_EQ(ring.ringColor(), k.ring);
        EXPECT_NEAR(ring.sweepDegrees(), k.sweep, 0.01);
        EXPECT_EQ(ring.width(), k.mobile ? 80 : 132);
        EXPECT_EQ(ring.radius(), k.mobile ? 37 : 56);
        const QImage image = paint(&ring);
        const QPoint centre(ring.width() / 2, ring.height() / 2);
        const int r = qRound(ring.radius());
        // The top of the circle: the arc starts there whenever the score is above 0.
        const QColor top = image.pixelColor(centre.x(), centre.y() - r);
        // The leftmost point, three quarters of a turn clockwise from the top.
        const QColor left = image.pixelColor(centre.x() - r, centre.y());
        if (k.score <= 0) {
            EXPECT_EQ(top.rgb(), ring.trackColor().rgb());
        } else {
            EXPECT_EQ(top.rgb(), k.ring.rgb());
        }
        if (k.sweep >= 270)
            EXPECT_EQ(left.rgb(), k.ring.rgb());
        else
            EXPECT_EQ(left.rgb(), ring.trackColor().rgb());
    }
}
