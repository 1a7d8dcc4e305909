#pragma once

// The score ring of the watchtower pages: the whole circle in the track colour, then, for a
// score above 0, an arc with round caps from the top, clockwise over min(score, 100) / 100 of a
// turn, in the colour of the score; the score in the middle. The desktop ring is 132 wide with a
// 10-wide stroke on a circle of radius width / 2 - 10 and "/ 100" under the figure; the phone's
// is 80 wide with a 6-wide stroke on the fill token.

#include <QColor>
#include <QWidget>

namespace tessaro::ui {

class ScoreRing : public QWidget {
    Q_OBJECT
public:
    ScoreRing(int score, bool mobile, QWidget* parent = nullptr);

    void setScore(int score);
    int score() const { return _score; }
    bool isMobile() const { return _mobile; }

    QColor ringColor() const;
    QColor trackColor() const;
    qreal strokeWidth() const { return _mobile ? 6 : 10; }
    qreal radius() const;
    // The arc's sweep in degrees, clockwise from the top; 0 draws no arc.
    qreal sweepDegrees() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int _score;
    bool _mobile;
};

}  // namespace tessaro::ui
