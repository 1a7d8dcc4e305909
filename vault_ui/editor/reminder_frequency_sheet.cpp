/*
 * Turns a repeat rule into picker controls and back again, and presents them as a dialog or a
 * bottom sheet. FrequencyFields::from spreads a frequency over the controls' values, and value()
 * folds those of the selected mode back into one frequency. Each control reports through
 * FrequencyBody::apply, which alters the fields, refreshes the note and then hands the new value
 * to the callback. That callback writes into a holder shared with the waiting coroutine, which
 * reads it only after OK. Wheels work with positions from 0 and chips with values from 1, so the
 * lambdas in build() convert where needed.
 */
#include "vault_ui/editor/reminder_frequency_sheet.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "design_system/controls/selection_controls.h"
#include "design_system/controls/velto_button.h"
#include "design_system/controls/velto_dialog_frame.h"
#include "design_system/controls/velto_label.h"
#include "design_system/controls/velto_overlay.h"
#include "design_system/controls/velto_pressable.h"
#include "design_system/icons/velto_icons.h"
#include "design_system/theme/velto_environment.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/utils/mobile_sheet.h"
#include "vault_ui/utils/reminder_labels.h"

namespace tessaro::ui {

using Mode = FrequencyFields::Mode;

// Every mode gets a default from today first, and then only the mode in use is overwritten. With
// no initial frequency on Wednesday 15 May this gives 30 days, weekday 3, month day 15, span 3,
// start month 5 and day 15.
FrequencyFields FrequencyFields::from(const std::optional<ReminderFrequency>& initial,
                                      const QDateTime& now) {
    FrequencyFields f;
    const QDate today = now.date();
    f.days = initial && initial->days ? *initial->days : 30;
    f.weekdays = {today.dayOfWeek()};
    f.monthDays = {today.day()};
    f.span = 3;
    f.startMonth = today.month();
    f.day = today.day();
    // An anchor wins when a day count is set as well; the count then only seeds the days mode.
    if (!initial || !initial->anchor) {
        f.mode = Mode::days;
        return f;
    }
    const ReminderAnchor& a = *initial->anchor;
    switch (a.unit) {
        case ReminderAnchorUnit::week: {
            f.mode = Mode::week;
            const QList<int> w = a.pickedWeekdays();
            // The set drops order and duplicates; value() sorts the picks again.
            f.weekdays = QSet<int>(w.begin(), w.end());
            break;
        }
        case ReminderAnchorUnit::month: {
            f.mode = Mode::month;
            const QList<int> d = a.pickedDays();
            f.monthDays = QSet<int>(d.begin(), d.end());
            break;
        }
        case ReminderAnchorUnit::quarter:
        case ReminderAnchorUnit::halfYear:
        case ReminderAnchorUnit::year: {
            f.mode = Mode::months;
            f.span = a.unit == ReminderAnchorUnit::quarter    ? 3
                     : a.unit == ReminderAnchorUnit::halfYear ? 6
                                                              : 12;
            // An empty month list leaves today's month from the defaults in place.
            const QList<int> months = a.months();
            if (!months.isEmpty())
                f.startMonth = months.first();
            // A rule that names no day starts from today's day of the month.
            f.day = a.day.value_or(today.day());
            break;
        }
    }
    return f;
}

// Reads only the fields of the current mode and sets exactly one half of the result, the day count
// or the anchor.
ReminderFrequency FrequencyFields::value() const {
    ReminderAnchor a;
    switch (mode) {
        case Mode::days:
            return {days, std::nullopt};
        case Mode::week: {
            QList<int> w(weekdays.begin(), weekdays.end());
            // QSet has no fixed order, so without the sort the same picks could give lists that
            // compare as different. It also puts the smallest pick first for the single-value
            // field below.
            std::sort(w.begin(), w.end());
            a.unit = ReminderAnchorUnit::week;
            // The smallest pick goes into the single field, and the list is filled only for two or
            // more: {5, 1} gives weekday 1 with the list 1, 5, while {5} gives weekday 5 and no
            // list. Monday stands in for an empty set.
            a.weekday = w.value(0, 1);
            if (w.size() > 1)
                a.weekdays = w;
            break;
        }
        case Mode::month: {
            QList<int> d(monthDays.begin(), monthDays.end());
            std::sort(d.begin(), d.end());
            a.unit = ReminderAnchorUnit::month;
            // Same scheme as for weekdays: {31, 10} gives day 10 with the list 10, 31. An empty
            // set falls back to day 1.
            a.day = d.value(0, 1);
            if (d.size() > 1)
                a.days = d;
            break;
        }
        case Mode::months:
            a.unit = span == 3   ? ReminderAnchorUnit::quarter
                     : span == 6 ? ReminderAnchorUnit::halfYear
                                 : ReminderAnchorUnit::year;
            // For the shorter spans the month is stored as its position inside the span: November
            // gives (11 - 1) % 3 + 1 = 2 for span 3 and (11 - 1) % 6 + 1 = 5 for span 6. Yearly
            // keeps 11.
            a.month = span == 12 ? startMonth : ((startMonth - 1) % span) + 1;
            a.day = day;
            break;
    }
    return {std::nullopt, a};
}

// The last remaining pick cannot be removed: tapping 2 in {2} leaves {2}. A set that has a pick
// therefore never becomes empty here, and value() finds a first entry.
void FrequencyFields::toggle(QSet<int>& set, int value) {
    if (set.contains(value)) {
        if (set.size() > 1)
            set.remove(value);
    } else {
        set.insert(value);
    }
}

FrequencySentence frequencySentence(const AppLocalizations& l, const ReminderFrequency& value,
                                    const QDateTime& now) {
    // A day count runs from the last completion, which is not known here, so a fixed sentence is
    // returned instead of a next date.
    if (!value.anchor)
        return {l.pick("Counts from when you last did it, e.g. a card that must be used every six "
                       "months",
                       "处理完再隔这么久提醒,比如卡要半年用一次才不失效"),
                std::nullopt};
    const ReminderAnchor& a = *value.anchor;
    FrequencySentence s;
    s.text = reminderRuleLabel(l, a) + QStringLiteral(" · ") + l.pick("Next: ", "下一次:") +
             formatDateWithWeekday(l, a.firstOn(now).date());
    // Weekly rules pick weekdays, so the length of a month does not matter to them.
    if (a.unit != ReminderAnchorUnit::week) {
        const QList<int> days = a.pickedDays();
        // February can have only 28 days, so 29, 30 and 31 are each missing from some month. One
        // such pick is enough: 10 and 31 show the line, 28 alone does not.
        if (std::any_of(days.begin(), days.end(), [](int d) { return d > 28; }))
            s.shortMonths = l.pick("In shorter months the reminder falls on the last day",
                                   "当月没有这一天时,按当月最后一天提醒");
    }
    return s;
}

// Needs at least one label, because the clamp's upper bound would otherwise be -1, below its lower
// one. _labels must stay declared before _index, whose initializer reads its size. The starting
// index is not reported to onChanged.
FrequencyWheel::FrequencyWheel(QStringList labels, int index, std::function<void(int)> onChanged,
                               QWidget* parent)
    : QWidget(parent),
      _labels(std::move(labels)),
      _index(std::clamp(index, 0, int(_labels.size()) - 1)),
      _onChanged(std::move(onChanged)) {
    setFocusPolicy(Qt::StrongFocus);
    setProperty(kOwnsVerticalDrag, true);
    setMinimumHeight(216);
    setAccessibleName(_labels.value(_index));
}

// Wheel, drag, click and arrow keys all end here, so the limits are kept in one place. Going past
// an end changes nothing and reports nothing: Up at index 0 asks for -1, which clamps back to 0.
// The callback comes last, when the new index and accessible name are already in place.
void FrequencyWheel::setIndex(int index) {
    index = std::clamp(index, 0, int(_labels.size()) - 1);
    if (index == _index)
        return;
    _index = index;
    setAccessibleName(_labels.value(_index));
    update();
    if (_onChanged)
        _onChanged(_index);
}

void FrequencyWheel::paintEvent(QPaintEvent*) {
    const VeltoColorScheme& c = velto(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal mid = height() / 2.0;
    const QRectF band(4, mid - kItemHeight / 2.0, width() - 8, kItemHeight);
    p.setPen(Qt::NoPen);
    p.setBrush(c.surfaceMuted);
    p.drawRoundedRect(band, 8, 8);
    QFont f = VeltoTextStyle{}.withSize(14).font();
    p.setFont(f);
    // At a height of 216 the middle is 108, so ceil(108 / 40) + 1 = 4 rows are tried on each side,
    // which covers the partly visible ones at the edges.
    const int visible = int(std::ceil(mid / kItemHeight)) + 1;
    for (int k = -visible; k <= visible; ++k) {
        const int i = _index + k;
        if (i < 0 || i >= _labels.size())
            continue;
        QColor color = c.textPrimary;
        // Rows fade with distance from the centre: 1.0, 0.72, 0.44, then 0.25 from the third row
        // on.
        color.setAlphaF(std::max(0.25, 1.0 - std::abs(k) * 0.28));
        p.setPen(color);
        const QRectF r(0, mid - kItemHeight / 2.0 + k * kItemHeight, width(), kItemHeight);
        p.drawText(r, Qt::AlignCenter, _labels[i]);
    }
}

void FrequencyWheel::wheelEvent(QWheelEvent* event) {
    // Touchpads and fine wheels send less than a full notch of 120, so the rest is carried over.
    // Three deltas of 50 make 150: one step is taken and 30 stays.
    _wheelDelta += event->angleDelta().y();
    const int steps = int(_wheelDelta / 120);
    if (steps != 0) {
        _wheelDelta -= steps * 120;
        // A positive delta means the wheel was turned away from the user, which moves to an
        // earlier label.
        setIndex(_index - steps);
    }
    // Accepted even at either end, so the event does not go on to scroll a parent.
    event->accept();
}

void FrequencyWheel::mousePressEvent(QMouseEvent* event) {
    setFocus();
    // Moves are measured from this press and its index, not from the previous event, so rounding
    // cannot add up during a drag.
    _dragY = event->position().y();
    _dragStartIndex = _index;
}

void FrequencyWheel::mouseMoveEvent(QMouseEvent* event) {
    if (!_dragY)
        return;
    const qreal dy = event->position().y() - *_dragY;
    // The labels follow the pointer, so dragging down lowers the index: 50 pixels down from index
    // 10 is 1.25 rows, rounds to 1 and gives 9.
    setIndex(_dragStartIndex - int(std::lround(dy / kItemHeight)));
}

void FrequencyWheel::mouseReleaseEvent(QMouseEvent* event) {
    // Under 4 pixels of travel counts as a click. A longer drag has already set its index in
    // mouseMoveEvent.
    if (_dragY && std::abs(event->position().y() - *_dragY) < 4) {
        // A click on a row above or below the centre turns to it.
        const qreal offset = event->position().y() - height() / 2.0;
        // In a wheel 216 high, a click at y = 190 lies 82 below the middle, or 2.05 rows, and
        // moves the index on by 2.
        setIndex(_index + int(std::lround(offset / kItemHeight)));
    }
    _dragY.reset();
}

// Other keys go to the base class, which ignores them so that a parent can handle them.
void FrequencyWheel::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Up)
        setIndex(_index - 1);
    else if (event->key() == Qt::Key_Down)
        setIndex(_index + 1);
    else
        QWidget::keyPressEvent(event);
}

namespace {

// Squares in rows of seven, the picked ones filled with the accent colour.
class ChipGrid : public QWidget {
public:
    // The picks are not copied: `selected` is asked again at each paint, so the fields stay the
    // single source and a repaint is enough to show a change.
    ChipGrid(QStringList labels, QStringList spoken, std::function<QSet<int>()> selected,
             std::function<void(int)> onTap, QWidget* parent)
        : QWidget(parent),
          _labels(std::move(labels)),
          _spoken(std::move(spoken)),
          _selected(std::move(selected)),
          _onTap(std::move(onTap)) {
        setMouseTracking(true);
        for (int i = 0; i < _labels.size(); ++i) {
            // One accessible button per chip, announced with its spoken label.
            auto* node = new QWidget(this);
            node->setAccessibleName(_spoken.value(i));
            node->setObjectName(QStringLiteral("frequencyChip_%1").arg(i + 1));
            // The child covers its chip, so it must let clicks through to the grid's own
            // mouseReleaseEvent.
            node->setAttribute(Qt::WA_TransparentForMouseEvents);
            _nodes << node;
        }
    }

    // Rounds up to whole rows: 7 chips take 1 row, 31 take 5.
    int rows() const { return int((_labels.size() + 6) / 7); }
    // The largest square that fits both ways, with 36 being six gaps of 6. For 31 chips in 360 by
    // 216, the width allows 46.3 and the height (216 - 24) / 5 = 38.4, so the side is 38. The
    // floor of 1 keeps it positive before the widget has a real size.
    int side() const {
        qreal s = (width() - 36) / 7.0;
        s = std::min(s, (height() - (rows() - 1) * 6.0) / rows());
        return std::max(1, int(std::floor(s)));
    }
    // Painting, hit testing and the accessible children all use this rectangle, so they stay
    // aligned. With side 38 in a width of 360 the grid is 302 wide and starts at 29, which puts
    // day 9 (index 8) at x 73, y 44.
    QRect chipRect(int i) const {
        const int sd = side();
        const int gridW = 7 * sd + 36;
        const int left = (width() - gridW) / 2;
        const int r = i / 7;
        const int col = i % 7;
        return {left + col * (sd + 6), r * (sd + 6), sd, sd};
    }

protected:
    void resizeEvent(QResizeEvent*) override {
        for (int i = 0; i < _nodes.size(); ++i)
            _nodes[i]->setGeometry(chipRect(i));
    }
    void paintEvent(QPaintEvent*) override {
        const VeltoColorScheme& c = velto(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QSet<int> picked = _selected();
        QFont f = VeltoTextStyle{}.withSize(rows() == 1 ? 14 : 13).withWeight(500).font();
        p.setFont(f);
        for (int i = 0; i < _labels.size(); ++i) {
            const QRect r = chipRect(i);
            // Picks count from 1 while chips are indexed from 0: index 0 is Monday or day 1.
            const bool on = picked.contains(i + 1);
            p.setPen(Qt::NoPen);
            p.setBrush(on ? c.accent : c.accentSoft);
            p.drawRoundedRect(QRectF(r), 10, 10);
            p.setPen(on ? QColor(Qt::white) : c.accent);
            p.drawText(r, Qt::AlignCenter, _labels[i]);
        }
        // The property is refreshed only while painting, so it matches the picks after the next
        // repaint, not right after a tap.
        for (int i = 0; i < _nodes.size(); ++i)
            _nodes[i]->setProperty("selected", picked.contains(i + 1));
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        // The gaps between chips belong to no rectangle, so a release there changes nothing.
        for (int i = 0; i < _labels.size(); ++i)
            if (chipRect(i).contains(event->position().toPoint())) {
                _onTap(i + 1);
                update();
                return;
            }
    }

private:
    QStringList _labels;
    QStringList _spoken;
    std::function<QSet<int>()> _selected;
    std::function<void(int)> _onTap;
    QList<QWidget*> _nodes;
};

}  // namespace

// `now` is kept for the picker's lifetime, so all next dates are worked out from the same moment.
// onValue does not run during construction, because build() ends in refresh() and not in apply().
FrequencyBody::FrequencyBody(const std::optional<ReminderFrequency>& initial, const QDateTime& now,
                             std::function<void(const ReminderFrequency&)> onValue, QWidget* parent)
    : QWidget(parent),
      _fields(FrequencyFields::from(initial, now)),
      _now(now),
      _onValue(std::move(onValue)) {
    setObjectName(QStringLiteral("frequencyBody"));
    build();
}

// The note and the visible page are brought up to date before the callback, so a receiver finds
// the picker already matching the value it gets.
void FrequencyBody::apply(const std::function<void(FrequencyFields&)>& change) {
    change(_fields);
    refresh();
    if (_onValue)
        _onValue(_fields.value());
}

void FrequencyBody::build() {
    const AppLocalizations& l = AppLocalizations::of(this);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto* seg = new VeltoSegmented<int>(
        {{int(Mode::days), l.pick("Days", "每几天")},
         {int(Mode::week), l.pick("Weekly", "每周")},
         {int(Mode::month), l.pick("Monthly", "每月")},
         {int(Mode::months), l.pick("Months", "每几个月")}},
        int(_fields.mode), [this](int m) { apply([m](FrequencyFields& f) { f.mode = Mode(m); }); },
        this);
    seg->setObjectName(QStringLiteral("frequencyMode"));
    col->addWidget(seg);
    col->addSpacing(16);

    // Pages must be added in the order of Mode, because refresh() uses the mode's number as the
    // page index: days 0, week 1, month 2, months 3.
    _pickers = new QStackedWidget(this);
    // One height for all pages keeps the note and buttons in place when the mode changes.
    _pickers->setFixedHeight(216);
    QStringList dayLabels;
    for (int n = 1; n <= 365; ++n)
        dayLabels << l.pick(QStringLiteral("%1 days"), QStringLiteral("%1 天")).arg(n);
    // Row 0 is one day, so 30 days sits at index 29 and the callback adds the 1 back.
    auto* daysWheel = new FrequencyWheel(
        dayLabels, _fields.days - 1,
        [this](int i) { apply([i](FrequencyFields& f) { f.days = i + 1; }); }, _pickers);
    daysWheel->setObjectName(QStringLiteral("days"));
    _pickers->addWidget(daysWheel);

    QStringList wLabels, wSpoken;
    for (int d = 1; d <= 7; ++d) {
        wLabels << weekdayShort(l, d);
        wSpoken << weekdayName(l, d);
    }
    _pickers->addWidget(new ChipGrid(
        wLabels, wSpoken, [this] { return _fields.weekdays; },
        [this](int v) {
            apply([v](FrequencyFields& f) { FrequencyFields::toggle(f.weekdays, v); });
        },
        _pickers));

    QStringList dLabels, dSpoken;
    for (int d = 1; d <= 31; ++d) {
        dLabels << QString::number(d);
        dSpoken << l.pick(QStringLiteral("Day %1"), QStringLiteral("%1 号")).arg(d);
    }
    _pickers->addWidget(new ChipGrid(
        dLabels, dSpoken, [this] { return _fields.monthDays; },
        [this](int v) {
            apply([v](FrequencyFields& f) { FrequencyFields::toggle(f.monthDays, v); });
        },
        _pickers));

    auto* months = new QWidget(_pickers);
    auto* mh = new QHBoxLayout(months);
    mh->setContentsMargins(0, 0, 0, 0);
    mh->setSpacing(4);
    // The order must match the span wheel's labels, since a wheel position is looked up in this
    // list. The callback holds its own copy because this local is gone once build() returns.
    const QList<int> spans = {3, 6, 12};
    auto* spanWheel = new FrequencyWheel(
        {l.pick("Every 3 months", "每 3 个月"), l.pick("Every 6 months", "每 6 个月"),
         l.pick("Yearly", "每年")},
        int(spans.indexOf(_fields.span)),
        [this, spans](int i) { apply([i, spans](FrequencyFields& f) { f.span = spans[i]; }); },
        months);
    spanWheel->setObjectName(QStringLiteral("span"));
    QStringList monthLabels;
    for (int m = 1; m <= 12; ++m)
        monthLabels << monthName(l, m);
    auto* monthWheel = new FrequencyWheel(
        monthLabels, _fields.startMonth - 1,
        [this](int i) { apply([i](FrequencyFields& f) { f.startMonth = i + 1; }); }, months);
    monthWheel->setObjectName(QStringLiteral("month"));
    QStringList dayOfMonth;
    for (int d = 1; d <= 31; ++d)
        dayOfMonth << l.pick(QStringLiteral("Day %1"), QStringLiteral("%1 号")).arg(d);
    auto* dayWheel = new FrequencyWheel(
        dayOfMonth, _fields.day - 1,
        [this](int i) { apply([i](FrequencyFields& f) { f.day = i + 1; }); }, months);
    dayWheel->setObjectName(QStringLiteral("day"));
    mh->addWidget(spanWheel, 5);
    mh->addWidget(monthWheel, 4);
    mh->addWidget(dayWheel, 4);
    _pickers->addWidget(months);
    col->addWidget(_pickers);
    col->addSpacing(12);

    auto* note = new QWidget(this);
    // Fixed, so the layout below does not jump when the sentence wraps or the second line appears.
    note->setFixedHeight(68);
    auto* nh = new QHBoxLayout(note);
    nh->setContentsMargins(0, 0, 0, 0);
    nh->setSpacing(6);
    auto* clock = new VeltoIcon(VeltoIcons::clock, 14);
    clock->setColorFn([](const VeltoColorScheme& c) { return c.textSecondary; });
    nh->addWidget(clock, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    _sentence = new VeltoLabel({}, &VeltoText::rowSubtitle, note);
    _sentence->setObjectName(QStringLiteral("frequencySentence"));
    _sentence->setWrap(true);
    _sentence->setMaxLines(3);
    _sentence->setElide(true);
    texts->addWidget(_sentence);
    _shortMonths = new VeltoLabel(
        {},
        [](const VeltoColorScheme& c) {
            return VeltoText::rowSubtitle(c).withColor(c.textTertiary);
        },
        note);
    _shortMonths->setObjectName(QStringLiteral("frequencyShortMonths"));
    _shortMonths->setWrap(true);
    texts->addWidget(_shortMonths);
    texts->addStretch(1);
    nh->addLayout(texts, 1);
    col->addWidget(note);
    // Must come after the stack and both labels exist, as it selects the starting page and fills
    // in their text.
    refresh();
}

void FrequencyBody::refresh() {
    const AppLocalizations& l = AppLocalizations::of(this);
    _pickers->setCurrentIndex(int(_fields.mode));
    // A chip grid reads its picks only when painted, so it needs this repaint after a change made
    // through apply().
    if (QWidget* grid = _pickers->currentWidget())
        grid->update();
    const FrequencySentence s = frequencySentence(l, _fields.value(), _now);
    _sentence->setText(s.text);
    _shortMonths->setText(s.shortMonths.value_or(QString()));
    _shortMonths->setVisible(s.shortMonths.has_value());
}

// The overlay's own result says only that OK was pressed; the frequency travels through `holder`,
// which the body's callback keeps alive too.
VeltoOverlay* openReminderFrequencySheet(QWidget* context,
                                         const std::optional<ReminderFrequency>& initial,
                                         std::shared_ptr<std::optional<ReminderFrequency>> holder) {
    const AppLocalizations& l = AppLocalizations::of(context);
    *holder = initial;
    const bool phone = context->window()->width() < 600;
    const QString title = l.pick("How often", "提醒频率");
    // The buttons are created before the overlay pointer is final, so they capture this shared
    // slot, filled in at the end. QPointer turns null once the overlay is destroyed, which makes a
    // late press harmless.
    auto guard = std::make_shared<QPointer<VeltoOverlay>>();
    auto ok = [guard] {
        if (*guard)
            (*guard)->finish(QVariant(true));
    };
    // Built inside the window first so that the body finds its language.
    auto* body = new FrequencyBody(
        initial, QDateTime::currentDateTime(),
        [holder](const ReminderFrequency& v) { *holder = v; }, context->window());
    // An explicit hide lasts through reparenting, so both branches call show() once the body is in
    // its layout.
    body->hide();
    VeltoButtonOptions primary;
    primary.variant = VeltoButtonVariant::primary;
    VeltoOverlay* overlay = nullptr;
    if (phone) {
        auto* content = new QWidget(context->window());
        content->hide();
        auto* v = new QVBoxLayout(content);
        v->setContentsMargins(16, 0, 16, 12);
        v->addWidget(body);
        body->show();
        v->addSpacing(16);
        primary.fullWidth = true;
        primary.size = VeltoButtonSize::lg;
        auto* okButton = new VeltoButton(l.pick("OK", "确定"), ok, primary);
        okButton->setObjectName(QStringLiteral("frequencyOk"));
        v->addWidget(okButton);
        MobileSheetOverlay* sheet =
            openMobileSheet(context, content, {.title = title, .maxHeightFactor = 0.85});
        sheet->sheet()->setObjectName(QStringLiteral("frequencySheet"));
        overlay = sheet;
    } else {
        // Black at alpha 0x8A, 138 of 255, or about 54 percent.
        overlay = new VeltoOverlay(context, QColor::fromRgba(0x8A000000));
        auto* content = new QWidget;
        auto* v = new QVBoxLayout(content);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(16);
        auto* heading = new VeltoLabel(title, [overlay](const VeltoColorScheme&) {
            return veltoTheme(overlay).dialog.titleStyle;
        });
        v->addWidget(heading);
        body->setFixedWidth(360);
        v->addWidget(body);
        body->show();
        auto* okButton = new VeltoButton(l.pick("OK", "确定"), ok, primary);
        okButton->setObjectName(QStringLiteral("frequencyOk"));
        VeltoButtonOptions ghost;
        ghost.variant = VeltoButtonVariant::ghost;
        auto* cancel = new VeltoButton(
            l.pick("Cancel", "取消"),
            [guard] {
                if (*guard)
                    (*guard)->dismiss();
            },
            ghost);
        cancel->setObjectName(QStringLiteral("frequencyCancel"));
        auto* frame =
            new VeltoDialogFrame(content, new VeltoButtonBar({okButton, cancel}), 408, 408);
        frame->setObjectName(QStringLiteral("frequencyDialog"));
        frame->setAccessibleName(title);
        overlay->setCard(frame);
    }
    *guard = overlay;
    return overlay;
}

// `initial` is taken by value because a coroutine may outlive the caller's argument while it is
// suspended.
QCoro::Task<std::optional<ReminderFrequency>> showReminderFrequencySheet(
    QWidget* context, std::optional<ReminderFrequency> initial) {
    auto holder = std::make_shared<std::optional<ReminderFrequency>>();
    VeltoOverlay* overlay = openReminderFrequencySheet(context, initial, holder);
    auto pending = overlay->result();
    const std::optional<QVariant> answer = co_await pending;
    // An overlay closed without an answer counts the same as a false one. Picks made before that
    // stay in the holder and are dropped with it.
    if (!answer || !answer->toBool())
        co_return std::nullopt;
    co_return *holder;
}

}  // namespace tessaro::ui
