#pragma once

// The pieces the settings page and its sub-pages are made of: a titled group of rows on one
// rounded panel, the row in its four kinds (action, text value, switch, chevron), the choice row
// of a picker sheet, and the frame every sub-page shares: the back bar with the page's title
// above the body slot that takes the rest of the height.
//
//   auto* group = new SettingsGroup("Security", {
//       SettingsRow::text(VeltoIcons::copy, "Auto-clear clipboard", onTap, "30 sec"),
//       SettingsRow::toggle(VeltoIcons::external, "Launch at login", onTap, true)});
//   column->addWidget(new SettingsSubPageBar(ref, "AI assistants"));
//   column->addWidget(new EdgeFadeExpanded(scrollArea));

#include <QList>
#include <QMargins>
#include <QPainterPath>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "app_core/state/state.h"
#include "design_system/controls/velto_pressable.h"
#include "design_system/icons/velto_icons.h"

class QHBoxLayout;
class QScrollArea;
class QVBoxLayout;
class VeltoLabel;
class VeltoBalancedText;
class VeltoToggle;

namespace tessaro::ui {

class SettingsRow;

// The panel of a group: the surface colour, corner radius 14, a one-pixel line in the
// separator colour under every row but the last. Rows paint their hover inside its rounded
// shape.
class SettingsPanel : public QWidget {
    Q_OBJECT
public:
    explicit SettingsPanel(QWidget* parent = nullptr);
    void addRow(QWidget* row);
    QList<QWidget*> rows() const;
    // The rounded outline, in the panel's coordinates.
    QPainterPath shape() const;
    // How many separator lines it draws (one less than its rows).
    int separatorCount() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QVBoxLayout* _column;
};

class SettingsGroup : public QWidget {
    Q_OBJECT
public:
    SettingsGroup(const QString& title, const QList<QWidget*>& rows, QWidget* parent = nullptr);
    SettingsPanel* panel() const { return _panel; }
    QString title() const;

private:
    VeltoLabel* _title;
    SettingsPanel* _panel;
};

// One row: the icon tile, the title with its subtitle, and at the end the value, a switch or a
// chevron. A tap anywhere on the row, or a flip of its switch, runs the action once; the switch
// never changes by itself: it shows what the page sets again. It is one node for assistive
// technology: its label is the title, the value and the subtitle joined by ",".
class SettingsRow : public VeltoPressable {
    Q_OBJECT
public:
    enum class Kind { action, text, toggle, chevron };

    static SettingsRow* action(const QString& title, std::function<void()> onTap,
                               const std::optional<QString>& sub);
    static SettingsRow* text(VeltoIcons icon, const QString& title, std::function<void()> onTap,
                             const QString& value, const std::optional<QString>& sub = {},
                             bool highlight = false);
    static SettingsRow* toggle(VeltoIcons icon, const QString& title, std::function<void()> onTap,
                               bool toggleValue);
    static SettingsRow* chevron(VeltoIcons icon, const QString& title, std::function<void()> onTap,
                                const std::optional<QString>& sub = {});

    Kind kind() const { return _kind; }
    VeltoIcons icon() const { return _icon; }
    QString title() const { return _title; }
    std::optional<QString> sub() const { return _sub; }
    std::optional<QString> value() const { return _value; }
    std::optional<bool> toggleValue() const { return _toggleValue; }
    bool showsChevron() const { return _kind == Kind::text || _kind == Kind::chevron; }
    bool highlight() const { return _highlight; }
    // Whether the subtitle stands below the whole row (a value beside it in the phone layout).
    bool subtitleStacked() const { return _stacked; }
    VeltoToggle* switchControl() const { return _switch; }
    QString accessibleLabel() const;

    // The page updates a row in place while its place in the list stays the same.
    void setTitle(const QString& title);
    void setSub(const std::optional<QString>& sub);
    void setValue(const std::optional<QString>& value, bool highlight = false);
    void setToggleValue(bool value);
    void setOnTap(std::function<void()> onTap);

    bool isInteractive() const override { return true; }

protected:
    void onTap() override;
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent* event) override;
    void stateChanged() override;

private:
    SettingsRow(Kind kind, VeltoIcons icon, QString title, std::function<void()> onTap);
    void build();
    void placeSubtitle();
    void refreshTexts();

    Kind _kind;
    VeltoIcons _icon;
    QString _title;
    std::optional<QString> _sub;
    std::optional<QString> _value;
    std::optional<bool> _toggleValue;
    bool _highlight = false;
    bool _stacked = false;
    std::function<void()> _onTap;

    QVBoxLayout* _outer = nullptr;
    QVBoxLayout* _middle = nullptr;
    QHBoxLayout* _stackLine = nullptr;
    VeltoLabel* _titleLabel = nullptr;
    VeltoBalancedText* _subLabel = nullptr;
    QWidget* _dot = nullptr;
    VeltoLabel* _valueLabel = nullptr;
    VeltoToggle* _switch = nullptr;
};

// One choice of a picker sheet: the label, an optional explanation, and a check when it is the
// current value.
class PickerRow : public VeltoPressable {
    Q_OBJECT
public:
    PickerRow(const QString& label, const std::optional<QString>& subtitle, bool selected,
              std::function<void()> onTap, QWidget* parent = nullptr);
    QString label() const { return _label; }
    bool isSelected() const { return _selected; }
    bool isInteractive() const override { return true; }

protected:
    void onTap() override;
    void paintEvent(QPaintEvent*) override;

private:
    QString _label;
    bool _selected;
    std::function<void()> _onTap;
};

// The back bar of a settings sub-page: the left chevron and the page's title as one back
// control; it pops the current route when there is one to go back to.
class SettingsSubPageBar : public QWidget {
    Q_OBJECT
public:
    SettingsSubPageBar(state::ProviderContainer& ref, const QString& title,
                       QWidget* parent = nullptr);
    QString title() const;
    VeltoPressable* backControl() const { return _back; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    VeltoPressable* _back;
    VeltoLabel* _title;
};

// The wrapper of a sub-page's scroll view: draws it unchanged.
class ScrollEdgeFade : public QWidget {
    Q_OBJECT
public:
    explicit ScrollEdgeFade(QWidget* child, QWidget* parent = nullptr);
    QWidget* child() const { return _child; }

private:
    QWidget* _child;
};

// The body slot of a sub-page: below the bar it takes all the height the page has left.
class EdgeFadeExpanded : public QWidget {
    Q_OBJECT
public:
    explicit EdgeFadeExpanded(QWidget* child, QWidget* parent = nullptr);
    QWidget* child() const { return _fade->child(); }

private:
    ScrollEdgeFade* _fade;
};

// A vertical scroll view on the page background holding `content` centred, at most `maxWidth`
// wide, inside `margins`; the usual body of a sub-page.
QScrollArea* settingsScrollArea(QWidget* content, int maxWidth, QMargins margins);

// A sub-page: `page` gets the page background, the bar titled `title` and the body slot with
// `body` in it. Answers the column for callers that add more.
QVBoxLayout* buildSettingsSubPage(QWidget* page, state::ProviderContainer& ref,
                                  const QString& title, QWidget* body);

}  // namespace tessaro::ui
