#pragma once

#include <QWidget>

class QScrollArea;

// A row of dialog buttons, right-aligned 8 apart; when they do not fit in one row they stack
// vertically, centred, 8 apart.
class VeltoButtonBar : public QWidget {
    Q_OBJECT
public:
    explicit VeltoButtonBar(QList<QWidget*> buttons, QWidget* parent = nullptr);
    bool isStacked() const { return _stacked; }
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The buttons not hidden: only they take room in the row.
    QList<QWidget*> shown() const;
    int rowWidth() const;
    void arrange();
    QList<QWidget*> _buttons;
    bool _stacked = false;
};

// The frame of a dialog card: surface colour, a border in `border`, corner radius 16, 24 of
// inner insets, a body that scrolls when the dialog is taller than the window, and an optional
// action row 24 below the body. The width stays between `minWidth` and `maxWidth`; the height
// follows the body when its content changes.
class VeltoDialogFrame : public QWidget {
    Q_OBJECT
public:
    VeltoDialogFrame(QWidget* body, QWidget* actions, qreal minWidth = 280, qreal maxWidth = 400,
                     QWidget* parent = nullptr);

    QWidget* body() const { return _body; }
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int bodyHeight(int width) const;
    void placeInside();
    QWidget* _body;
    QWidget* _actions;
    QScrollArea* _scroll;
    qreal _minWidth;
    qreal _maxWidth;
};
