/*
 * Draws and runs a calendar wheel, and puts it in a dialog or a phone sheet that yields the chosen
 * date. Mouse wheel, drag, click and arrow keys all end in turn, which moves one column within its
 * range; turn hands the date to setSelection, the one place that enforces the limits, repaints and
 * signals a change. The order given by columns() decides the layout, the hit test and the meaning
 * of the focused index. The OK button reads the wheel's selection at the moment it is pressed and
 * finishes the overlay with it, which showVeltoDatePicker awaits.
 */
#include "vault_ui/utils/date_picker.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <memory>

#include "design_system/controls/velto_button.h"
#include "design_system/controls/velto_dialog_frame.h"
#include "design_system/controls/velto_label.h"
#include "design_system/controls/velto_overlay.h"
#include "design_system/theme/velto_environment.h"
#include "design_system/utils/velto_text_block.h"
#include "vault_ui/utils/icu_dates.h"
#include "vault_ui/utils/mobile_sheet.h"

namespace tessaro::ui {

namespace {

QDate firstOfMonth(const QDate& d) {
    return QDate(d.year(), d.month(), 1);
}

bool chinese(const QWidget* w) {
    return veltoLanguage(w) == VeltoLanguage::chinese;
}

// The phone layout's breakpoint: narrower windows show sheets instead of dialogs.
constexpr int kPhoneWidth = 600;

}  // namespace

// ---- the wheel ----

VeltoDateWheel::VeltoDateWheel(QDate selection, QDate minimum, int lastYear, bool monthYear,
                               QWidget* parent)
    : QWidget(parent),
      _selection(selection),
      _minimum(minimum),
      _lastYear(lastYear),
      _monthYear(monthYear) {
    setObjectName("dateWheel");
    setFocusPolicy(Qt::StrongFocus);
    setFixedHeight(kHeight);
    // Brings the starting date within the limits. Nothing can be connected yet, so a change
    // signalled here reaches nobody.
    setSelection(selection);
}

QSize VeltoDateWheel::sizeHint() const {
    return {320, kHeight};
}

// The order on screen, left to right, which follows the language. _focused is an index into this
// list, so 0 is the year in Chinese and the month in English.
QList<VeltoDateWheel::Column> VeltoDateWheel::columns() const {
    if (chinese(this)) {
        return _monthYear ? QList<Column>{Column::year, Column::month}
                          : QList<Column>{Column::year, Column::month, Column::day};
    }
    return _monthYear ? QList<Column>{Column::month, Column::year}
                      : QList<Column>{Column::month, Column::day, Column::year};
}

// Shares the width among the visible columns by weight. In English at 320 pixels the weights 1.6,
// 0.8 and 1.1 add up to 3.5, so the month gets about 146 pixels, the day 73 and the year 101.
QRectF VeltoDateWheel::columnRect(Column column) const {
    const bool zh = chinese(this);
    auto weight = [zh](Column c) {
        switch (c) {
            case Column::month:
                // English months are written out and need more room than a number with one
                // character after it.
                return zh ? 1.0 : 1.6;
            case Column::day:
                return 0.8;
            case Column::year:
                return 1.1;
        }
        return 1.0;
    };
    qreal total = 0;
    for (Column c : columns())
        total += weight(c);
    qreal x = 0;
    for (Column c : columns()) {
        const qreal w = width() * weight(c) / total;
        if (c == column)
            return QRectF(x, 0, w, height());
        x += w;
    }
    // A column that is not shown, such as the day with month and year only, has an empty
    // rectangle.
    return {};
}

std::optional<VeltoDateWheel::Column> VeltoDateWheel::columnAt(qreal x) const {
    for (Column c : columns()) {
        const QRectF r = columnRect(c);
        // The right edge is excluded, so a point on a border belongs to one column only.
        if (x >= r.left() && x < r.right())
            return c;
    }
    return std::nullopt;
}

int VeltoDateWheel::valueOf(Column column) const {
    switch (column) {
        case Column::day:
            return _selection.day();
        case Column::month:
            return _selection.month();
        case Column::year:
            return _selection.year();
    }
    return 0;
}

QString VeltoDateWheel::rowText(Column column, int value) const {
    const bool zh = chinese(this);
    switch (column) {
        case Column::day:
            return QString::number(value) + (zh ? QStringLiteral("日") : QString());
        case Column::month:
            if (zh)
                return QString::number(value) + QStringLiteral("月");
            // Only the month is formatted; the year and day merely complete a valid date.
            return formatWithSkeleton(QDate(2024, value, 1), QStringLiteral("MMMM"),
                                      QStringLiteral("en"));
        case Column::year:
            return QString::number(value) + (zh ? QStringLiteral("年") : QString());
    }
    return {};
}

// Forces a date into the allowed range and stores it. An invalid date becomes the minimum.
void VeltoDateWheel::setSelection(QDate date) {
    const QDate last(_lastYear, 12, 31);
    QDate d = date.isValid() ? std::clamp(date, QDate(1900, 1, 1), last) : _minimum;
    if (_monthYear) {
        // With month and year only, days are dropped on both sides of the comparison. With a
        // minimum of 17 May 2024, 20 May becomes 1 May and is accepted, although it lies before
        // the minimum itself.
        d = firstOfMonth(d);
        if (d < firstOfMonth(_minimum))
            d = firstOfMonth(_minimum);
    } else if (d < _minimum) {
        d = _minimum;
    }
    const bool changed = d != _selection;
    _selection = d;
    update();
    // Sent after the new date is stored, so a receiver that reads selection() sees it, and only
    // for a real change.
    if (changed)
        emit selectionChanged(_selection);
}

// Columns stop at their ends and do not carry over: one step past December stays in December and
// leaves the year alone.
void VeltoDateWheel::turn(Column column, int steps) {
    int y = _selection.year(), m = _selection.month(), d = _selection.day();
    switch (column) {
        case Column::day:
            d += steps;
            break;
        case Column::month:
            m += steps;
            break;
        case Column::year:
            y += steps;
            break;
    }
    // The year and month are settled first because the length of the month depends on both. One
    // month on from 31 January 2024 gives day 31, cut to 29 February; a year on from there gives
    // 28 February 2025.
    y = std::clamp(y, _minimum.year(), _lastYear);
    m = std::clamp(m, 1, 12);
    d = std::clamp(d, 1, QDate(y, m, 1).daysInMonth());
    // The date can still lie before the minimum, since the columns were limited one by one;
    // setSelection moves it up.
    setSelection(QDate(y, m, d));
}

void VeltoDateWheel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const VeltoColorScheme& c = velto(this);
    const qreal mid = height() / 2.0;
    // The band marks the centre row, which is the selection. With a height of 216 and rows of 36
    // it spans 90 to 126.
    const QRectF band(4, mid - kRowHeight / 2, width() - 8, kRowHeight);
    p.setPen(Qt::NoPen);
    p.setBrush(c.fill);
    p.drawRoundedRect(band, 8, 8);
    if (hasFocus()) {
        // Cut to the band, so the outline surrounds only the focused column's centre cell.
        const QRectF focusRect = columnRect(columns().value(_focused)).intersected(band);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(veltoWithAlpha(c.accent, 0.5), 1.5));
        p.drawRoundedRect(focusRect.adjusted(2, 2, -2, -2), 6, 6);
    }
    for (Column column : columns()) {
        const QRectF r = columnRect(column);
        const int value = valueOf(column);
        // Two rows either side of the centre: with 36 pixels each, the five rows take 180 of the
        // 216 and leave 18 free above and below.
        for (int offset = -2; offset <= 2; ++offset) {
            const int v = value + offset;
            int lo = 1, hi = 12;
            // The day column ends with the selected month, so its last row changes as the month or
            // year turns.
            if (column == Column::day)
                hi = QDate(_selection.year(), _selection.month(), 1).daysInMonth();
            if (column == Column::year)
                lo = _minimum.year(), hi = _lastYear;
            // Values beyond the column's ends leave an empty row, as the wheel does not wrap
            // round.
            if (v < lo || v > hi)
                continue;
            // Rows before the earliest date are shown but cannot be chosen.
            bool before = false;
            if (column == Column::day) {
                // With a minimum of 17 May 2024 and 18 May selected, the row for the 16th is
                // faded.
                before = QDate(_selection.year(), _selection.month(), v) < _minimum;
            } else if (column == Column::month) {
                // Compared by first of the month, so the month that contains the minimum does not
                // look barred.
                before = QDate(_selection.year(), v, 1) < firstOfMonth(_minimum);
            }
            VeltoTextStyle style = VeltoText::rowTitle(c);
            style = offset == 0 ? style.withSize(17).withWeight(500).withColor(c.textPrimary)
                                : style.withSize(15).withColor(c.textTertiary);
            if (before)
                style = style.withColor(veltoFade(c.textTertiary, 0.45));
            // Fades whatever colour was chosen above, so an outer row before the minimum is
            // fainter still.
            if (std::abs(offset) == 2)
                style = style.withColor(veltoFade(style.color, 0.55));
            VeltoTextBlock block(rowText(column, v), style);
            block.setWrap(false);
            block.setAlignment(Qt::AlignHCenter);
            const qreal rowTop = mid + offset * kRowHeight - kRowHeight / 2;
            // The text's height is known only after it is laid out at the column's width; it is
            // needed to centre the text in its row.
            const qreal textHeight = block.layout(r.width()).height;
            block.draw(&p, QPointF(r.left(), rowTop + (kRowHeight - textHeight) / 2), r.width());
        }
    }
}

void VeltoDateWheel::wheelEvent(QWheelEvent* event) {
    const auto column = columnAt(event->position().x());
    if (!column)
        return;
    // One notch of a common mouse wheel is 120, while touchpads send smaller amounts, so they are
    // summed until a whole step is reached. Three events of 50 make 150: one step, with 30 kept
    // for later.
    _wheelDelta += event->angleDelta().y();
    const int steps = int(_wheelDelta / 120);
    if (steps != 0) {
        _wheelDelta -= steps * 120;
        // Turning the wheel away from the user gives a positive delta and goes to earlier values,
        // hence the minus sign.
        turn(*column, -steps);
    }
    event->accept();
}

void VeltoDateWheel::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    // The column is fixed at the press, so a drag that strays sideways keeps turning the same one.
    _dragColumn = columnAt(event->position().x());
    _dragStartY = event->position().y();
    _dragSteps = 0;
    if (_dragColumn)
        _focused = int(columns().indexOf(*_dragColumn));
    update();
}

void VeltoDateWheel::mouseMoveEvent(QMouseEvent* event) {
    if (!_dragColumn)
        return;
    // Dragging up brings later values to the centre.
    const int steps = int(std::lround((_dragStartY - event->position().y()) / kRowHeight));
    if (steps != _dragSteps) {
        // turn moves relative to the current value, while steps counts from the press, so only the
        // difference is passed. Dragged 50 pixels up, steps is 1; at 60 it becomes 2 and the
        // column turns by one more.
        turn(*_dragColumn, steps - _dragSteps);
        _dragSteps = steps;
    }
}

void VeltoDateWheel::mouseReleaseEvent(QMouseEvent* event) {
    if (_dragColumn && _dragSteps == 0) {
        // A click on a row above or below the centre turns to it.
        const int steps = int(std::lround((event->position().y() - height() / 2.0) / kRowHeight));
        if (steps != 0)
            turn(*_dragColumn, steps);
    }
    _dragColumn.reset();
}

void VeltoDateWheel::keyPressEvent(QKeyEvent* event) {
    const QList<Column> cols = columns();
    switch (event->key()) {
        case Qt::Key_Up:
            // Up goes to the earlier value because earlier values stand above the centre.
            turn(cols.value(_focused), -1);
            break;
        case Qt::Key_Down:
            turn(cols.value(_focused), 1);
            break;
        case Qt::Key_Left:
            _focused = std::max(0, _focused - 1);
            // The focus stops at the first and last column and does not wrap.
            break;
        case Qt::Key_Right:
            _focused = std::min(int(cols.size()) - 1, _focused + 1);
            break;
        default:
            // Other keys go to the base class, which leaves them for the parent widgets, so the
            // wheel does not swallow keys such as Esc.
            QWidget::keyPressEvent(event);
            return;
    }
    update();
}

namespace {

VeltoLabel* titleLabel(QWidget* overlay, const QString& title) {
    // The style is read from the overlay's theme, so the colour scheme passed in is not used.
    auto* label = new VeltoLabel(title, [overlay](const VeltoColorScheme&) {
        return veltoTheme(overlay).dialog.titleStyle;
    });
    label->setObjectName("datePickerTitle");
    return label;
}

}  // namespace

// Builds the wheel and its buttons, then the surroundings that fit the window, and returns the
// open overlay. The result is a date from OK, or none when the overlay is dismissed.
VeltoOverlay* openVeltoDatePicker(QWidget* context, std::optional<QDate> initial,
                                  const QString& title, const DatePickerOptions& options) {
    const QDate today = options.today.value_or(QDate::currentDate());
    // Without past dates the wheel starts today, and an earlier initial date is raised to it.
    const QDate earliest = options.allowPast ? QDate(1900, 1, 1) : today;
    QDate start = initial.value_or(today);
    if (start < earliest)
        start = earliest;

    // Measured on the whole window, since the calling widget may be a narrow part of a wide one.
    const bool phone = context->window()->width() < kPhoneWidth;
    auto* wheel = new VeltoDateWheel(start, earliest, today.year() + 30, options.monthYear);
    const bool monthYear = options.monthYear;
    // The overlay is made after its buttons: they find it through this holder.
    auto guard = std::make_shared<QPointer<VeltoOverlay>>();
    QPointer<VeltoDateWheel> wheelGuard(wheel);
    auto ok = [guard, wheelGuard, monthYear] {
        if (!*guard || !wheelGuard)
            return;
        const QDate chosen = wheelGuard->selection();
        (*guard)->finish(QVariant(monthYear ? firstOfMonth(chosen) : chosen));
    };
    const QString okText = veltoText(context, QStringLiteral("OK"), QStringLiteral("确定"));
    VeltoButtonOptions primary;
    primary.variant = VeltoButtonVariant::primary;

    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setSpacing(0);
    VeltoOverlay* overlay = nullptr;
    if (phone) {
        // The wheel turns its columns by vertical drags, so it is marked as handling them itself.
        wheel->setProperty(kOwnsVerticalDrag, true);
        column->setContentsMargins(16, 0, 16, 16);
        column->addWidget(wheel);
        column->addSpacing(12);
        primary.fullWidth = true;
        auto* okButton = new VeltoButton(okText, ok, primary);
        okButton->setObjectName("datePickerOk");
        column->addWidget(okButton);
        MobileSheetOverlay* sheet = openMobileSheet(context, body, {.title = title});
        sheet->sheet()->setObjectName("datePickerSheet");
        overlay = sheet;
    } else {
        // Comes before the title, whose style is looked up through the overlay. The sheet takes
        // its title as an option instead.
        overlay = new VeltoOverlay(context, QColor::fromRgba(0x8A000000));
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(titleLabel(overlay, title));
        column->addSpacing(16);
        wheel->setFixedWidth(320);
        column->addWidget(wheel, 0, Qt::AlignHCenter);
        auto* okButton = new VeltoButton(okText, ok, primary);
        okButton->setObjectName("datePickerOk");
        VeltoButtonOptions ghost;
        ghost.variant = VeltoButtonVariant::ghost;
        auto* cancel = new VeltoButton(
            veltoText(context, QStringLiteral("Cancel"), QStringLiteral("取消")),
            [guard] {
                // Dismissing gives no result, which the caller receives as no date chosen.
                if (*guard)
                    (*guard)->dismiss();
            },
            ghost);
        cancel->setObjectName("datePickerCancel");
        auto* frame = new VeltoDialogFrame(body, new VeltoButtonBar({okButton, cancel}), 368, 400);
        frame->setObjectName("datePickerDialog");
        frame->setAccessibleName(title);
        overlay->setCard(frame);
    }
    *guard = overlay;
    // Lets the arrow keys work at once, without a click on the wheel first.
    wheel->setFocus();
    return overlay;
}

QCoro::Task<std::optional<QDate>> showVeltoDatePicker(QWidget* context,
                                                      std::optional<QDate> initial, QString title,
                                                      DatePickerOptions options) {
    // The context is used only here, before the wait, so it need not outlive the picker; the title
    // and options are the coroutine's own copies.
    VeltoOverlay* overlay = openVeltoDatePicker(context, initial, title, options);
    auto pending = overlay->result();
    const std::optional<QVariant> result = co_await pending;
    if (!result)
        co_return std::nullopt;
    co_return result->toDate();
}

}  // namespace tessaro::ui
