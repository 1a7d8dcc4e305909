#pragma once

// The one date picker: a wheel of day, month and year (or month and year), shown as a dialog
// in wide windows and as a bottom sheet in the phone layout.
//
//   showVeltoDatePicker(context, initial, title, {allowPast, monthYear})
//       the chosen date (the first of the month with monthYear), or none when cancelled, tapped
//       outside, Esc, or closed because the vault locked. Without allowPast the earliest date
//       is today; years run to today's year plus 30.
//   VeltoDateWheel    the wheel itself

#include <QDate>
#include <QString>
#include <QWidget>

#include <optional>

#include <qcoro/qcorotask.h>

class VeltoOverlay;

namespace tessaro::ui {

struct DatePickerOptions {
    bool allowPast = false;
    bool monthYear = false;
    // The current local date (tests set it).
    std::optional<QDate> today;
};

QCoro::Task<std::optional<QDate>> showVeltoDatePicker(QWidget* context,
                                                      std::optional<QDate> initial, QString title,
                                                      DatePickerOptions options = {});

// Builds and opens the picker without awaiting it; its result is a QDate or none.
VeltoOverlay* openVeltoDatePicker(QWidget* context, std::optional<QDate> initial,
                                  const QString& title, const DatePickerOptions& options);

// Columns of a calendar wheel, each turned by the mouse wheel, a click on a row above or below
// the centre, a drag, or the arrow keys (Left/Right move between columns). The selection never
// goes below `minimum` or past the last year.
class VeltoDateWheel : public QWidget {
    Q_OBJECT
public:
    enum class Column { day, month, year };

    VeltoDateWheel(QDate selection, QDate minimum, int lastYear, bool monthYear,
                   QWidget* parent = nullptr);

    QDate selection() const { return _selection; }
    void setSelection(QDate date);
    // Turns one column by `steps` rows.
    void turn(Column column, int steps);
    QList<Column> columns() const;
    QRectF columnRect(Column column) const;
    // The text of a column's row for a value (month 3 reads "March" / "3月").
    QString rowText(Column column, int value) const;

    static constexpr int kHeight = 216;
    static constexpr qreal kRowHeight = 36;

    QSize sizeHint() const override;

signals:
    void selectionChanged(QDate date);

protected:
    void paintEvent(QPaintEvent*) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    int valueOf(Column column) const;
    std::optional<Column> columnAt(qreal x) const;

    QDate _selection;
    QDate _minimum;
    int _lastYear;
    bool _monthYear;
    int _focused = 0;
    std::optional<Column> _dragColumn;
    qreal _dragStartY = 0;
    int _dragSteps = 0;
    qreal _wheelDelta = 0;
};

}  // namespace tessaro::ui
