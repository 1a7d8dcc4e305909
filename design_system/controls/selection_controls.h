#pragma once

#include <QList>
#include <QPair>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <optional>

#include "design_system/controls/velto_pressable.h"
#include "design_system/icons/velto_icons.h"

class VeltoTween;

// An on/off switch. Without onChanged it is dimmed to 0.5 and inert. A tap reports !value; the
// caller rebuilds it with the new value.
class VeltoToggle : public VeltoPressable {
    Q_OBJECT
public:
    VeltoToggle(bool value, std::function<void(bool)> onChanged = {}, bool compact = false,
                QWidget* parent = nullptr);
    void setValue(bool value);
    void setOnChanged(std::function<void(bool)> onChanged);
    bool value() const { return _value; }
    bool isInteractive() const override { return static_cast<bool>(_onChanged); }
    QSizeF trackSize() const;
    qreal knobDiameter() const { return trackSize().height() - 4; }
    // The knob's resting left edge for the current value.
    qreal knobLeft() const;
    QColor trackColor() const;
    QSize sizeHint() const override;

protected:
    void onTap() override;
    void stateChanged() override;
    void paintEvent(QPaintEvent*) override;

private:
    bool _value;
    std::function<void(bool)> _onChanged;
    bool _compact;
    VeltoTween* _position;
    VeltoTween* _knobScale;
    VeltoTween* _opacity;
};

enum class VeltoCheckboxSize { sm, md };

// A box with an optional label. Always announced as an enabled checkbox.
class VeltoCheckbox : public VeltoPressable {
    Q_OBJECT
public:
    VeltoCheckbox(bool value, std::function<void(bool)> onChanged,
                  std::optional<QString> label = {}, VeltoCheckboxSize size = VeltoCheckboxSize::md,
                  QWidget* parent = nullptr);
    void setValue(bool value);
    bool value() const { return _value; }
    bool isInteractive() const override { return true; }
    qreal boxSize() const { return _size == VeltoCheckboxSize::md ? 16 : 14; }
    qreal labelSize() const { return _size == VeltoCheckboxSize::md ? 12.5 : 12; }
    QSize sizeHint() const override;

protected:
    void onTap() override;
    void paintEvent(QPaintEvent*) override;

private:
    bool _value;
    std::function<void(bool)> _onChanged;
    std::optional<QString> _label;
    VeltoCheckboxSize _size;
};

// A continuous or stepped slider with a light, circular thumb.
class VeltoSlider : public QWidget {
    Q_OBJECT
public:
    VeltoSlider(qreal value, qreal min, qreal max, int divisions,
                std::function<void(qreal)> onChanged, qreal thumbRadius = 6, qreal trackHeight = 2,
                QWidget* parent = nullptr);
    void setValue(qreal value);
    qreal value() const { return _value; }
    // The value at a horizontal position, snapped to the divisions.
    qreal valueAt(qreal x) const;
    qreal thumbCenterX() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void report(qreal value);

    qreal _value, _min, _max;
    int _divisions;
    std::function<void(qreal)> _onChanged;
    qreal _thumbRadius, _trackHeight;
    bool _dragging = false;
};

// A segmented control over a short list of labelled values (values held as QVariant; see
// VeltoSegmented for a typed form). A tap on a segment reports its value, also when selected.
class VeltoSegmentedBase : public QWidget {
    Q_OBJECT
public:
    VeltoSegmentedBase(QList<QPair<QVariant, QString>> segments, QVariant selected,
                       std::function<void(const QVariant&)> onChanged, QWidget* parent = nullptr);
    void setSelected(const QVariant& selected);
    int selectedIndex() const;
    QRectF segmentRect(int index) const;
    int count() const { return int(_segments.size()); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refreshAccessibility();

    QList<QPair<QVariant, QString>> _segments;
    QVariant _selected;
    std::function<void(const QVariant&)> _onChanged;
    QList<QWidget*> _segmentNodes;  // one accessible button per segment
};

template <typename T>
class VeltoSegmented : public VeltoSegmentedBase {
public:
    VeltoSegmented(QList<QPair<T, QString>> segments, T selected, std::function<void(T)> onChanged,
                   QWidget* parent = nullptr)
        : VeltoSegmentedBase(
              wrap(segments), QVariant::fromValue(selected),
              [onChanged](const QVariant& v) {
                  if (onChanged)
                      onChanged(v.value<T>());
              },
              parent) {}

private:
    static QList<QPair<QVariant, QString>> wrap(const QList<QPair<T, QString>>& segments) {
        QList<QPair<QVariant, QString>> out;
        for (const auto& s : segments)
            out.append({QVariant::fromValue(s.first), s.second});
        return out;
    }
};

// A field row that shows the chosen value (or a placeholder) and opens the caller's picker; with
// a value and onClear, a close mark clears it instead.
class VeltoPickerField : public VeltoPressable {
    Q_OBJECT
public:
    VeltoPickerField(std::optional<QString> value, QString placeholder, std::function<void()> onTap,
                     VeltoIcons icon = VeltoIcons::chevronDown, std::function<void()> onClear = {},
                     QWidget* parent = nullptr);
    bool isEmpty() const { return !_value || _value->isEmpty(); }
    bool showsClearMark() const { return !isEmpty() && static_cast<bool>(_onClear); }
    QRectF markRect() const;
    bool isInteractive() const override { return true; }
    QSize sizeHint() const override;

protected:
    void onTap() override;
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::optional<QString> _value;
    QString _placeholder;
    std::function<void()> _onTap;
    VeltoIcons _icon;
    std::function<void()> _onClear;
    bool _releaseOnMark = false;
};
