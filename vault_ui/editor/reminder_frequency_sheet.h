#pragma once

// The picker of how often a recurring reminder repeats: every N days (counted from the last
// completion), on picked weekdays, on picked days of the month, or every 3 or 6 months or once
// a year on a month and day. A live sentence shows the rule and its next date. A dialog in wide
// windows, a bottom sheet in the phone layout.
//
//   showReminderFrequencySheet(context, initial)  the chosen frequency on "OK", else none

#include <QDateTime>
#include <QSet>
#include <QWidget>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "vault_ui/editor/reminder_draft.h"

class VeltoOverlay;
class VeltoLabel;
class QStackedWidget;

namespace tessaro::ui {

// What the picker's controls hold; each mode keeps its own values while another is shown.
struct FrequencyFields {
    enum class Mode { days, week, month, months };
    Mode mode = Mode::days;
    int days = 30;
    QSet<int> weekdays;
    QSet<int> monthDays;
    int span = 3;
    int startMonth = 1;
    int day = 1;

    // The fields for a frequency, the other modes starting from `now`.
    static FrequencyFields from(const std::optional<ReminderFrequency>& initial,
                                const QDateTime& now);
    // The frequency the fields describe.
    ReminderFrequency value() const;
    // A tap on a chip: adds the value, or removes it while another one stays picked.
    static void toggle(QSet<int>& set, int value);
};

// The note under the picker: the rule and its next date, or the counting sentence; plus the
// shorter-months line when a picked day is past the 28th.
struct FrequencySentence {
    QString text;
    std::optional<QString> shortMonths;
};
FrequencySentence frequencySentence(const AppLocalizations& l10n, const ReminderFrequency& value,
                                    const QDateTime& now);

// A vertical drum of labels; the centred one is selected.
class FrequencyWheel : public QWidget {
    Q_OBJECT
public:
    FrequencyWheel(QStringList labels, int index, std::function<void(int)> onChanged,
                   QWidget* parent = nullptr);
    int index() const { return _index; }
    void setIndex(int index);
    static constexpr int kItemHeight = 40;

protected:
    void paintEvent(QPaintEvent*) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QStringList _labels;
    int _index;
    std::function<void(int)> _onChanged;
    qreal _wheelDelta = 0;
    std::optional<qreal> _dragY;
    int _dragStartIndex = 0;
};

// The body of the picker; every change writes the new value to `onValue`.
class FrequencyBody : public QWidget {
    Q_OBJECT
public:
    FrequencyBody(const std::optional<ReminderFrequency>& initial, const QDateTime& now,
                  std::function<void(const ReminderFrequency&)> onValue, QWidget* parent = nullptr);
    const FrequencyFields& fields() const { return _fields; }
    // Applies a change to the fields and reports the new value.
    void apply(const std::function<void(FrequencyFields&)>& change);

private:
    void build();
    void refresh();

    FrequencyFields _fields;
    QDateTime _now;
    std::function<void(const ReminderFrequency&)> _onValue;
    QStackedWidget* _pickers = nullptr;
    VeltoLabel* _sentence = nullptr;
    VeltoLabel* _shortMonths = nullptr;
};

QCoro::Task<std::optional<ReminderFrequency>> showReminderFrequencySheet(
    QWidget* context, std::optional<ReminderFrequency> initial);
// Opens it without waiting; the result is the frequency (a QVariant holding it) or none.
VeltoOverlay* openReminderFrequencySheet(QWidget* context,
                                         const std::optional<ReminderFrequency>& initial,
                                         std::shared_ptr<std::optional<ReminderFrequency>> holder);

}  // namespace tessaro::ui
