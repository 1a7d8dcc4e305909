/*
 * Builds and paints the rows, panels, picker choices and back bar that settings pages are put
 * together from. A row comes from one of SettingsRow's static factories, which fill its fields and
 * then call build. Setters that change what is shown go through refreshTexts, which copies the
 * fields to the child widgets and lets placeSubtitle choose where the subtitle stands. Painting is
 * shared: the panel fills the surface, while a row asks its parent panel for the outline to clip
 * to and for the shown rows to decide on a separator. Taps leave through stored callbacks, and
 * Qt's parent-child tree owns the widgets.
 */
#include "vault_ui/settings/settings_blocks.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include "design_system/controls/selection_controls.h"
#include "design_system/controls/velto_accessibility.h"
#include "design_system/controls/velto_label.h"
#include "design_system/controls/velto_scroll_bar.h"
#include "design_system/theme/velto_environment.h"
#include "design_system/tokens/velto_text.h"
#include "vault_ui/shell/layout_mode.h"
#include "vault_ui/shell/navigation.h"

namespace tessaro::ui {

namespace {

// The 28-point tile behind a row's icon.
class IconTile final : public QWidget {
public:
    // The width of 28 and the 12 gap in SettingsRow::build add up to the 40 that placeSubtitle
    // indents by, so a change here has to be made there too.
    explicit IconTile(VeltoIcons icon) : _icon(icon) { setFixedSize(28, 28); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const VeltoColorScheme& c = velto(this);
        p.setPen(Qt::NoPen);
        p.setBrush(c.surfaceMuted);
        p.drawRoundedRect(QRectF(rect()), 6, 6);
        paintVeltoIcon(&p, _icon, QRectF(rect()).center(), 15, c.textPrimary);
    }

private:
    VeltoIcons _icon;
};

// The accent dot before a highlighted value.
class AccentDot final : public QWidget {
public:
    AccentDot() { setFixedSize(7, 7); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(velto(this).accent);
        p.drawEllipse(QRectF(rect()));
    }
};

// The arrow at the end of a row. It handles no mouse events, so a click on it goes on to the row,
// as Qt passes ignored mouse events to the parent.
class Chevron final : public QWidget {
public:
    Chevron() { setFixedSize(13, 13); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintVeltoIcon(&p, VeltoIcons::chevronRight, QRectF(rect()).center(), 13,
                       velto(this).textTertiary);
    }
};

// A row is one node: a button (or, with a switch, a checkable button) labelled with its texts;
// the labels and the switch inside it are not announced on their own.
class SettingsRowAccessible final : public QAccessibleWidget {
public:
    // The role is worked out here for the base class and again in role(), which answers from the
    // row's present state.
    explicit SettingsRowAccessible(SettingsRow* row)
        : QAccessibleWidget(row, row->toggleValue() ? QAccessible::CheckBox : QAccessible::Button) {
    }
    // The cast relies on rowAccessibleFactory, which creates this object for a SettingsRow and for
    // nothing else.
    SettingsRow* row() const { return static_cast<SettingsRow*>(widget()); }
    QAccessible::Role role() const override {
        return row()->toggleValue() ? QAccessible::CheckBox : QAccessible::Button;
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name)
            return row()->accessibleLabel();
        return QAccessibleWidget::text(t);
    }
    // Tests whether the optional holds a value, not whether it is true: a switch that is off is
    // still reported as checkable, with checked false.
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        if (const auto on = row()->toggleValue()) {
            s.checkable = true;
            s.checked = *on;
        }
        return s;
    }
    // childCount, child and indexOfChild have to agree that the row is a leaf; otherwise assistive
    // technology could still walk to the labels or the switch.
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QStringList actionNames() const override { return {pressAction()}; }
    // The member is looked up by name at run time, so renaming tapped would still compile here but
    // the press action would stop working.
    void doAction(const QString& name) override {
        if (name == pressAction())
            QMetaObject::invokeMethod(row(), "tapped");
    }
};

// Qt offers objects of many classes to an installed factory. Null means this one has no interface
// for the object, and Qt goes on looking elsewhere.
QAccessibleInterface* rowAccessibleFactory(const QString&, QObject* object) {
    if (auto* row = qobject_cast<SettingsRow*>(object))
        return new SettingsRowAccessible(row);
    return nullptr;
}

void ensureRowAccessibility() {
    // The initialiser of a function-local static runs on the first call alone, so creating more
    // rows does not install the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(rowAccessibleFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

// The back control of the sub-page bar: chevron, 6 gap, title; a rounded press highlight.
class BackControl final : public VeltoPressable {
public:
    // Takes a label made by the caller and puts it in its own layout, which makes this control the
    // label's parent. onBack may be empty; onTap checks it.
    BackControl(VeltoLabel* title, std::function<void()> onBack) : _onBack(std::move(onBack)) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(8, 6, 8, 6);
        row->setSpacing(6);
        auto* chevron = new VeltoIcon(VeltoIcons::chevronLeft, 16);
        chevron->setColorFn([](const VeltoColorScheme& c) { return c.textSecondary; });
        row->addWidget(chevron, 0, Qt::AlignVCenter);
        row->addWidget(title, 0, Qt::AlignVCenter);
        veltoSetAccessibleRole(this, QAccessible::Button);
        // Called from this constructor so that the virtual isInteractive resolves to the override
        // below; during the base constructor that override would not be reached.
        refreshInteractivity();
    }
    bool isInteractive() const override { return true; }

protected:
    void onTap() override {
        VeltoPressable::onTap();
        if (_onBack)
            _onBack();
    }
    // At rest nothing is painted. While the control is both pressed and hovered, the press colour
    // wins.
    void paintEvent(QPaintEvent*) override {
        if (!isPressed() && !isHovered())
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(isPressed() ? velto(this).selection : velto(this).hover);
        p.drawRoundedRect(QRectF(rect()), 6, 6);
    }

private:
    std::function<void()> _onBack;
};

}  // namespace

// ---- group

SettingsPanel::SettingsPanel(QWidget* parent) : QWidget(parent) {
    // No margins or spacing, so rows touch each other and the panel's edges. Their hover fills and
    // separator lines then run the full width without gaps.
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(0);
}

// Adding to the layout also makes the panel the row's parent. SettingsRow::paintEvent depends on
// this, since it finds its panel through parentWidget().
void SettingsPanel::addRow(QWidget* row) {
    _column->addWidget(row);
}

// Leaves out hidden rows and layout items that are not widgets. The last row in this list is
// therefore the last one shown, which is how a row knows to leave out its separator.
QList<QWidget*> SettingsPanel::rows() const {
    QList<QWidget*> out;
    for (int i = 0; i < _column->count(); ++i)
        if (QWidget* w = _column->itemAt(i)->widget(); w && !w->isHidden())
            out.append(w);
    return out;
}

// Both the panel's fill and the clipping of the rows use this path, so the corners of a hovered
// row follow those of the surface.
QPainterPath SettingsPanel::shape() const {
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 14, 14);
    return path;
}

// Counts the lines but draws none; the rows paint them. Four shown rows give 3, and an empty panel
// gives 0 because the -1 is raised to 0.
int SettingsPanel::separatorCount() const {
    return std::max<int>(0, int(rows().size()) - 1);
}

// Fills the surface only. Qt paints children after their parent, so hover fills and separators
// land on top of it.
void SettingsPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const VeltoColorScheme& c = velto(this);
    p.setPen(Qt::NoPen);
    p.setBrush(c.surface);
    p.drawPath(shape());
}

SettingsGroup::SettingsGroup(const QString& title, const QList<QWidget*>& rows, QWidget* parent)
    : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    _title = new VeltoLabel(title, [](const VeltoColorScheme& c) { return VeltoText::section(c); });
    _title->setObjectName(QStringLiteral("settingsGroupTitle"));
    _title->setContentsMargins(4, 0, 0, 0);
    column->addWidget(_title);
    // Created without a parent and given one by addWidget below. The rows become children of the
    // panel, so deleting the group deletes them as well.
    _panel = new SettingsPanel;
    for (QWidget* row : rows)
        _panel->addRow(row);
    column->addWidget(_panel);
}

QString SettingsGroup::title() const {
    return _title->text();
}

// ---- row

SettingsRow::SettingsRow(Kind kind, VeltoIcons icon, QString title, std::function<void()> onTap)
    : _kind(kind), _icon(icon), _title(std::move(title)), _onTap(std::move(onTap)) {
    // Installed before Qt can be asked for this row's interface. Qt keeps an interface once it has
    // made it, so a generic one created earlier would stay in use.
    ensureRowAccessibility();
    // Makes Qt repaint the row when the pointer enters or leaves, which the hover fill in
    // paintEvent needs.
    setAttribute(Qt::WA_Hover);
}

// An action row has a fixed icon, no value, no switch and no chevron. As in the other factories,
// the optional fields are set before build, which reads them.
SettingsRow* SettingsRow::action(const QString& title, std::function<void()> onTap,
                                 const std::optional<QString>& sub) {
    auto* row = new SettingsRow(Kind::action, VeltoIcons::trash, title, std::move(onTap));
    row->_sub = sub;
    row->build();
    return row;
}

SettingsRow* SettingsRow::text(VeltoIcons icon, const QString& title, std::function<void()> onTap,
                               const QString& value, const std::optional<QString>& sub,
                               bool highlight) {
    auto* row = new SettingsRow(Kind::text, icon, title, std::move(onTap));
    row->_value = value;
    row->_sub = sub;
    row->_highlight = highlight;
    row->build();
    return row;
}

// Filling _toggleValue is also what turns the row's accessible role from a button into a check
// box.
SettingsRow* SettingsRow::toggle(VeltoIcons icon, const QString& title, std::function<void()> onTap,
                                 bool toggleValue) {
    auto* row = new SettingsRow(Kind::toggle, icon, title, std::move(onTap));
    row->_toggleValue = toggleValue;
    row->build();
    return row;
}

SettingsRow* SettingsRow::chevron(VeltoIcons icon, const QString& title,
                                  std::function<void()> onTap, const std::optional<QString>& sub) {
    auto* row = new SettingsRow(Kind::chevron, icon, title, std::move(onTap));
    row->_sub = sub;
    row->build();
    return row;
}

// Runs once per row, from the factories. It lays out tile, title column, dot, value and then a
// switch or chevron in one line; the subtitle and value labels start empty and get their texts
// from refreshTexts at the end.
void SettingsRow::build() {
    _outer = new QVBoxLayout(this);
    _outer->setContentsMargins(14, 14, 14, 14);
    _outer->setSpacing(4);
    auto* line = new QHBoxLayout;
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(0);
    line->addWidget(new IconTile(_icon), 0, Qt::AlignVCenter);
    line->addSpacing(12);
    _middle = new QVBoxLayout;
    _middle->setContentsMargins(0, 0, 0, 0);
    _middle->setSpacing(1);
    _titleLabel =
        new VeltoLabel(_title, [](const VeltoColorScheme& c) { return VeltoText::rowTitle(c); });
    _titleLabel->setObjectName(QStringLiteral("settingsRowTitle"));
    _middle->addWidget(_titleLabel);
    _subLabel = new VeltoBalancedText(
        QString(), [](const VeltoColorScheme& c) { return VeltoText::rowSubtitle(c); });
    _subLabel->setObjectName(QStringLiteral("settingsRowSub"));
    _middle->addWidget(_subLabel);
    // The stretch of 1 gives the title column the spare width and pushes the value and the end
    // control to the right edge.
    line->addLayout(_middle, 1);
    line->setAlignment(_middle, Qt::AlignVCenter);

    // The spacings around the dot are separate layout items and stay when it is hidden, so a value
    // without a dot still stands 8 + 6 = 14 from the title column.
    _dot = new AccentDot;
    line->addSpacing(8);
    line->addWidget(_dot, 0, Qt::AlignVCenter);
    line->addSpacing(6);
    _valueLabel = new VeltoLabel(QString(), [this](const VeltoColorScheme& c) {
        const VeltoTextStyle s = VeltoText::rowSubtitle(c);
        return _highlight ? s.withColor(c.accent) : s;
    });
    _valueLabel->setObjectName(QStringLiteral("settingsRowValue"));
    _valueLabel->setMaxLines(1);
    _valueLabel->setWrap(false);
    _valueLabel->setAlignment(Qt::AlignRight);
    line->addWidget(_valueLabel, 0, Qt::AlignVCenter);
    if (_kind == Kind::toggle) {
        line->addSpacing(6);
        // The new switch position is ignored and the row's own action runs instead. The page then
        // answers through setToggleValue. Reading _onTap at the time of the flip means a callback
        // replaced by setOnTap applies here too.
        _switch = new VeltoToggle(_toggleValue.value_or(false), [this](bool) {
            if (_onTap)
                _onTap();
        });
        _switch->setObjectName(QStringLiteral("settingsRowSwitch"));
        // The row is the one keyboard stop.
        _switch->setFocusPolicy(Qt::NoFocus);
        line->addWidget(_switch, 0, Qt::AlignVCenter);
    }
    if (showsChevron()) {
        line->addSpacing(6);
        line->addWidget(new Chevron, 0, Qt::AlignVCenter);
    }
    _outer->addLayout(line);
    refreshInteractivity();
    // Has to come last: refreshTexts uses the labels and the dot without a null check, and only
    // the switch may be missing.
    refreshTexts();
}

// The one place where fields are copied to the child widgets. A setter changes its field first and
// then calls this, so the labels, the switch and the accessible name stay in step.
void SettingsRow::refreshTexts() {
    _titleLabel->setText(_title);
    _subLabel->setText(_sub.value_or(QString()));
    // A missing subtitle and an empty one are treated alike: the label is hidden and takes no room
    // in the layout. The value below follows the same rule.
    _subLabel->setVisible(_sub.has_value() && !_sub->isEmpty());
    _valueLabel->setText(_value.value_or(QString()));
    _valueLabel->setVisible(_value.has_value() && !_value->isEmpty());
    // The same rule as in build, handed over again on each refresh, since setValue can change
    // _highlight while the text stays the same.
    _valueLabel->setStyleFn([this](const VeltoColorScheme& c) {
        const VeltoTextStyle s = VeltoText::rowSubtitle(c);
        return _highlight ? s.withColor(c.accent) : s;
    });
    _dot->setVisible(_highlight);
    if (_switch)
        _switch->setValue(_toggleValue.value_or(false));
    setAccessibleName(accessibleLabel());
    placeSubtitle();
    // The event is built only while assistive technology is in use. It comes after the fields are
    // set, so a reader that asks for the name gets the new one.
    if (QAccessible::isActive()) {
        QAccessibleEvent e(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&e);
    }
}

// Moves the one subtitle label between the column under the title and a line below the whole row.
// Called after text changes and on resize, because both can change the answer.
void SettingsRow::placeSubtitle() {
    // Below the whole row, indented past the icon, only with both a subtitle and a value in the
    // phone layout: the value keeps the line beside the title.
    const bool stacked = _sub && !_sub->isEmpty() && _value && !_value->isEmpty() && window() &&
                         layoutModeOf(this) == LayoutMode::mobile;
    // Returns early on the many resizes that change nothing. After build the label already has the
    // row as its parent and _stacked is false, so a row that is not stacked leaves here.
    if (stacked == _stacked && _subLabel->parentWidget() == this)
        return;
    // Stored before the layouts are touched, so a resize caused by the move finds the new state
    // and returns above.
    _stacked = stacked;
    // The label is taken out of both layouts before it is added to one. removeWidget does nothing
    // when the layout does not hold the widget, so the order does not matter.
    _middle->removeWidget(_subLabel);
    if (_stackLine)
        _stackLine->removeWidget(_subLabel);
    if (stacked) {
        // Made the first time it is needed and then kept, so switching back and forth reuses the
        // same line.
        if (!_stackLine) {
            _stackLine = new QHBoxLayout;
            _stackLine->setContentsMargins(0, 0, 0, 0);
            _stackLine->setSpacing(0);
            // Past the icon tile and its gap.
            _stackLine->addSpacing(40);
            _outer->addLayout(_stackLine);
        }
        _stackLine->addWidget(_subLabel, 1);
    } else {
        // Appending puts the label back under the title, which is the only other item of this
        // column.
        _middle->addWidget(_subLabel);
    }
    // The row's height can differ between the two placements, so the parent layout is told to ask
    // for the size again.
    updateGeometry();
}

// The value comes before the subtitle, and empty parts are skipped so that no double commas
// appear. A title "Auto-lock" with value "Off" and no subtitle gives "Auto-lock,Off".
QString SettingsRow::accessibleLabel() const {
    QStringList parts{_title};
    if (_value && !_value->isEmpty())
        parts << *_value;
    if (_sub && !_sub->isEmpty())
        parts << *_sub;
    return parts.join(QLatin1Char(','));
}

void SettingsRow::setTitle(const QString& title) {
    if (title == _title)
        return;
    _title = title;
    refreshTexts();
}

void SettingsRow::setSub(const std::optional<QString>& sub) {
    if (sub == _sub)
        return;
    _sub = sub;
    refreshTexts();
}

// The highlight defaults to false in the declaration, so passing a value alone also clears an
// earlier highlight.
void SettingsRow::setValue(const std::optional<QString>& value, bool highlight) {
    if (value == _value && highlight == _highlight)
        return;
    _value = value;
    _highlight = highlight;
    refreshTexts();
}

// An empty optional differs from both true and false, so the early return needs a value that is
// already stored and equal.
void SettingsRow::setToggleValue(bool value) {
    if (_toggleValue == value)
        return;
    _toggleValue = value;
    refreshTexts();
    if (QAccessible::isActive()) {
        // This state marks which flags changed, not their new values. The reader gets the new
        // value from SettingsRowAccessible::state, so _toggleValue has to be set by now.
        QAccessible::State changed;
        changed.checked = true;
        QAccessibleStateChangeEvent e(this, changed);
        QAccessible::updateAccessibility(&e);
    }
}

// No refresh is needed: both the tap handler and the switch callback read _onTap when they run.
void SettingsRow::setOnTap(std::function<void()> onTap) {
    _onTap = std::move(onTap);
}

void SettingsRow::onTap() {
    VeltoPressable::onTap();
    if (_onTap)
        _onTap();
}

void SettingsRow::stateChanged() {
    update();
}

// The factories build a row before it has a parent, so the subtitle's place is decided again once
// the row gets its size in a window.
void SettingsRow::resizeEvent(QResizeEvent* event) {
    VeltoPressable::resizeEvent(event);
    placeSubtitle();
}

// The row works outside a SettingsPanel too; then it has neither clipping nor a separator. Inside
// one, the outline is shifted by the row's position: for a row at y = 56 it moves up by 56.
void SettingsRow::paintEvent(QPaintEvent*) {
    const auto* panel = qobject_cast<const SettingsPanel*>(parentWidget());
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (panel) {
        // Inside the panel's rounded outline, so the first and last rows' hover keeps its
        // corners.
        p.setClipPath(panel->shape().translated(-pos()));
    }
    if (isHovered() || isPressed())
        p.fillRect(rect(), velto(this).hover);
    // Painted after the hover fill, which covers the whole row and would otherwise hide the line.
    // The shown rows are asked for on each paint, so the answer follows rows being hidden or
    // added.
    if (panel) {
        const QList<QWidget*> shown = panel->rows();
        if (!shown.isEmpty() && shown.last() != this)
            p.fillRect(QRect(0, height() - 1, width(), 1), velto(this).separator);
    }
}

// ---- picker row

PickerRow::PickerRow(const QString& label, const std::optional<QString>& subtitle, bool selected,
                     std::function<void()> onTap, QWidget* parent)
    : VeltoPressable(parent), _label(label), _selected(selected), _onTap(std::move(onTap)) {
    // The check mark, accessible state and fill come from the selected argument. There is no
    // setter for it, so a changed choice needs a new row.
    setObjectName(QStringLiteral("pickerRow"));
    setAttribute(Qt::WA_Hover);
    auto* margin = new QVBoxLayout(this);
    margin->setContentsMargins(12, 15, 12, 15);  // 14 inside plus the 1 of vertical margin
    auto* line = new QHBoxLayout;
    line->setSpacing(10);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* title =
        new VeltoLabel(label, [](const VeltoColorScheme& c) { return VeltoText::rowTitle(c); });
    texts->addWidget(title);
    if (subtitle) {
        auto* sub = new VeltoLabel(
            *subtitle, [](const VeltoColorScheme& c) { return VeltoText::rowSubtitle(c); });
        texts->addWidget(sub);
    }
    line->addLayout(texts, 1);
    if (selected) {
        auto* check = new VeltoIcon(VeltoIcons::check, 16);
        check->setColorFn([](const VeltoColorScheme& c) { return c.accent; });
        line->addWidget(check, 0, Qt::AlignVCenter);
    }
    margin->addLayout(line);
    veltoSetAccessibleRole(this, QAccessible::Button);
    veltoSetAccessibleSelected(this, selected);
    setAccessibleName(subtitle ? label + QLatin1Char(',') + *subtitle : label);
    refreshInteractivity();
}

// Reports the tap but leaves _selected as it is; applying the choice is up to the callback.
void PickerRow::onTap() {
    VeltoPressable::onTap();
    if (_onTap)
        _onTap();
}

// A default QColor is invalid and stands for nothing to paint. Selection wins over hover, so the
// current choice looks the same under the pointer.
void PickerRow::paintEvent(QPaintEvent*) {
    QColor fill;
    const VeltoColorScheme& c = velto(this);
    if (_selected)
        fill = c.selection;
    else if (isHovered() || isPressed())
        fill = c.hover;
    if (!fill.isValid())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    // One pixel is left free above and below, matching the extra 1 in the layout margins, so fills
    // of rows that touch stay 2 pixels apart.
    p.drawRoundedRect(QRectF(rect()).adjusted(0, 1, 0, -1), 8, 8);
}

// ---- sub-page frame

SettingsSubPageBar::SettingsSubPageBar(state::ProviderContainer& ref, const QString& title,
                                       QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("settingsSubPageBar"));
    auto* row = new QHBoxLayout(this);
    // 50 high, 16 across, the hairline below.
    row->setContentsMargins(16, 0, 16, 1);
    row->setSpacing(0);
    // The label is created first because BackControl takes it into its own layout. The pointer is
    // kept here for title().
    _title =
        new VeltoLabel(title, [](const VeltoColorScheme& c) { return VeltoText::navTitle(c); });
    _title->setObjectName(QStringLiteral("settingsSubPageTitle"));
    _title->setMaxLines(1);
    // The container is captured by reference and has to outlive the bar. Navigation is looked up
    // at the time of the tap, and a std::exception from the lookup or from pop leaves the page
    // where it is.
    _back = new BackControl(_title, [&ref] {
        try {
            ref.read(navigationProvider)->pop();
        } catch (const std::exception&) {
            // Nothing to go back to.
        }
    });
    _back->setObjectName(QStringLiteral("settingsBack"));
    _back->setAccessibleName(title);
    row->addWidget(_back, 0, Qt::AlignVCenter);
    // Keeps the back control at its natural width, so its highlight covers the chevron and title
    // and not the whole bar.
    row->addStretch(1);
    // 50 for the content plus the bottom margin of 1, the pixel row in which paintEvent draws the
    // hairline.
    setFixedHeight(51);
}

QString SettingsSubPageBar::title() const {
    return _title->text();
}

void SettingsSubPageBar::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(QRect(0, height() - 1, width(), 1), velto(this).hairline);
}

ScrollEdgeFade::ScrollEdgeFade(QWidget* child, QWidget* parent) : QWidget(parent), _child(child) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(child);
}

EdgeFadeExpanded::EdgeFadeExpanded(QWidget* child, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    _fade = new ScrollEdgeFade(child);
    column->addWidget(_fade);
    // Vertically expanding, so the slot claims spare height even when the caller adds it to a
    // layout without a stretch.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
}

// Nests content in a width-limited wrapper, the wrapper in a holder with the margins, and the
// holder in the scroll area. The result has no parent yet; the caller places it in a layout, which
// then owns the whole tree.
QScrollArea* settingsScrollArea(QWidget* content, int maxWidth, QMargins margins) {
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the holder follow the viewport's width, which the centring needs; otherwise it would
    // keep its own size.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    useVeltoScrollBar(scroll);
    scroll->viewport()->setAutoFillBackground(false);
    auto* holder = new QWidget;
    holder->setAutoFillBackground(false);
    auto* across = new QHBoxLayout(holder);
    across->setContentsMargins(margins);
    across->setSpacing(0);
    // The column takes the width up to its limit; past it the two stretches centre it.
    auto* wrapper = new QWidget;
    wrapper->setMaximumWidth(maxWidth);
    auto* column = new QVBoxLayout(wrapper);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(content);
    // Keeps short content at the top when the viewport is taller than it.
    column->addStretch(1);
    // With 900 available and a maxWidth of 640, the wrapper stops at 640 and the remaining 260 is
    // split into 130 on either side.
    across->addStretch(0);
    across->addWidget(wrapper, 1);
    across->addStretch(0);
    // Done after the layouts are in place, because QScrollArea expects the widget to have its
    // layout before it is set.
    scroll->setWidget(holder);
    return scroll;
}

// The page must not have a layout yet, since Qt does not replace an existing one. The bar keeps
// its fixed height and the body gets the rest; widgets a caller adds to the returned column go
// below the body.
QVBoxLayout* buildSettingsSubPage(QWidget* page, state::ProviderContainer& ref,
                                  const QString& title, QWidget* body) {
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new SettingsSubPageBar(ref, title));
    column->addWidget(new EdgeFadeExpanded(body), 1);
    return column;
}

}  // namespace tessaro::ui
