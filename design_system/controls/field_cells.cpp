/*
 * Lays out form fields: cells with label, content and footnote, groups that join cells on one
 * rounded fill, section headers and standalone fields. A group derives its separators from where
 * its layout has placed the children. A cell keeps focus, note and error as state that its style
 * callbacks read, so setError() and focus changes store the new state and then refresh the
 * affected labels. The standalone field instead fixes its note or error at construction.
 */
#include "design_system/controls/field_cells.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "design_system/controls/velto_label.h"
#include "design_system/theme/velto_environment.h"
#include "design_system/tokens/velto_text.h"

// ---- VeltoFieldGroup

VeltoFieldGroup::VeltoFieldGroup(QList<QWidget*> children, QWidget* parent)
    : QWidget(parent), _children(std::move(children)) {
    setAttribute(Qt::WA_NoSystemBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (QWidget* child : _children) {
        column->addWidget(child);
    }
    if (_children.isEmpty()) {
        // Hidden for good: a layout gives it neither size nor spacing.
        setFixedSize(0, 0);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        hide();
    }
}

// Three children give two lines, at the tops of the second and third. The positions are meaningful
// only after the layout has run. The left end at 16 matches the inset of a cell's content.
QList<QLineF> VeltoFieldGroup::separatorLines() const {
    QList<QLineF> lines;
    for (int i = 1; i < _children.size(); ++i) {
        const qreal y = _children[i]->geometry().top();
        lines.append(QLineF(16, y, width(), y));
    }
    return lines;
}

void VeltoFieldGroup::paintEvent(QPaintEvent*) {
    if (_children.isEmpty())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const VeltoColorScheme& c = velto(this);
    QPainterPath clip;
    clip.addRoundedRect(rect(), 12, 12);
    p.fillPath(clip, c.surface);
    // Set after the fill, so that the separators, which run to the right edge, cannot leave the
    // rounded outline.
    p.setClipPath(clip);
    for (const QLineF& line : separatorLines()) {
        // Half a pixel high and centred on the boundary: for y = 48 it covers 47.75 to 48.25.
        p.fillRect(QRectF(line.x1(), line.y1() - 0.25, line.x2() - line.x1(), 0.5), c.hairline);
    }
}

// ---- VeltoFieldCell

namespace {
VeltoTextStyle footStyle(const VeltoColorScheme& c, bool error) {
    VeltoTextStyle s;
    s.size = 11;
    s.height = 1.35;
    s.color = error ? c.danger : c.textTertiary;
    return s;
}
}  // namespace

VeltoFieldCell::VeltoFieldCell(Parts parts, QWidget* parent)
    : QWidget(parent), _parts(std::move(parts)) {
    // The cell takes no focus itself; it only follows the focus of the widgets inside it.
    setFocusPolicy(Qt::NoFocus);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 11, 16, 11);
    outer->setSpacing(0);
    auto* main = new QHBoxLayout;
    main->setSpacing(0);
    auto* column = new QVBoxLayout;
    column->setSpacing(0);
    // A ready-made label row replaces the text label. No _label is created then, which is why
    // later code tests it before use.
    if (_parts.labelRow != nullptr) {
        column->addWidget(_parts.labelRow);
        column->addSpacing(3);
    } else if (_parts.label) {
        // The callback reads _focused and _parts when called instead of copying them, so a state
        // change needs no new style. An error picks the same label form as focus, then overrides
        // its colour.
        _label = new VeltoLabel(*_parts.label, [this](const VeltoColorScheme& c) {
            VeltoTextStyle s =
                VeltoFieldMetrics::labelStyle(c, _focused || _parts.error.has_value());
            if (_parts.error)
                s.color = c.danger;
            return s;
        });
        _label->setObjectName("fieldCellLabel");
        column->addWidget(_label);
        column->addSpacing(3);
    }
    if (_parts.child != nullptr)
        column->addWidget(_parts.child);
    main->addLayout(column, 1);
    if (_parts.trailing != nullptr) {
        main->addSpacing(8);
        main->addWidget(_parts.trailing, 0, Qt::AlignVCenter);
    }
    outer->addLayout(main);
    if (_parts.below != nullptr) {
        outer->addSpacing(8);
        outer->addWidget(_parts.below);
    }
    _foot = new VeltoLabel(
        {}, [this](const VeltoColorScheme& c) { return footStyle(c, _parts.error.has_value()); });
    _foot->setObjectName("fieldCellFootnote");
    // This gap must stay directly before _foot: refresh() finds it at the index just below the
    // footnote's.
    outer->addSpacing(4);
    outer->addWidget(_foot);
    // Focus entering or leaving the cell's subtree lights the label.
    connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget*, QWidget* now) { focusMoved(now); });
    // Applies the initial note or error, and hides the footnote and its gap if there is neither.
    refresh();
}

void VeltoFieldCell::focusMoved(QWidget* now) {
    // A null widget, as when the application loses focus, counts as outside. Moving between two
    // widgets inside the cell changes nothing, so the label is not updated.
    const bool inside = now != nullptr && isAncestorOf(now);
    if (inside != _focused) {
        _focused = inside;
        if (_label)
            _label->update();
    }
}

// Passing no value clears the error and brings the note back.
void VeltoFieldCell::setError(std::optional<QString> error) {
    _parts.error = std::move(error);
    refresh();
}

QString VeltoFieldCell::footnote() const {
    // The error wins by being present, not by having text: an empty error hides the footnote while
    // the label still turns to the danger colour.
    if (_parts.error)
        return *_parts.error;
    return _parts.note.value_or(QString());
}

// Works out the colour apart from the label's style callback; the error rule stands in both and
// has to be changed in both.
QColor VeltoFieldCell::labelColor() const {
    const VeltoColorScheme& c = velto(this);
    if (_parts.error)
        return c.danger;
    return _focused ? c.accent : c.textSecondary;
}

void VeltoFieldCell::refresh() {
    const QString foot = footnote();
    _foot->setText(foot);
    _foot->setVisible(!foot.isEmpty());
    // The gap above the footnote goes with it.
    auto* outer = static_cast<QVBoxLayout*>(layout());
    const int index = outer->indexOf(_foot);
    // Covers both a footnote that is not in the layout (-1) and one with nothing before it.
    if (index > 0) {
        if (QSpacerItem* gap = outer->itemAt(index - 1)->spacerItem()) {
            gap->changeSize(0, foot.isEmpty() ? 0 : 4, QSizePolicy::Minimum, QSizePolicy::Fixed);
            // A changed spacer takes effect only once the layout is invalidated.
            outer->invalidate();
        }
    }
    if (_label)
        _label->update();
}

// ---- VeltoFieldSectionHeader

VeltoFieldSectionHeader::VeltoFieldSectionHeader(QString title, QWidget* trailing, QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    // The right inset shrinks from 16 to 4 when a trailing widget stands there.
    row->setContentsMargins(16, 0, trailing != nullptr ? 4 : 16, 6);
    row->setSpacing(0);
    auto* label = new VeltoLabel(std::move(title), VeltoText::section);
    label->setWrap(false);
    label->setObjectName("sectionTitle");
    row->addWidget(label, 1, Qt::AlignVCenter);
    if (trailing != nullptr) {
        row->addWidget(trailing, 0, Qt::AlignVCenter);
        // 28 px for the row plus the 6 px bottom margin, so the header keeps one height whatever
        // the trailing widget asks for.
        setFixedHeight(28 + 6);
    }
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// ---- VeltoField

VeltoField::VeltoField(QString label, QWidget* child, std::optional<QString> note,
                       std::optional<QString> error, QWidget* parent)
    : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new VeltoLabel(std::move(label), [](const VeltoColorScheme& c) {
        VeltoTextStyle s;
        s.size = 12;
        s.color = c.textSecondary;
        return s;
    }));
    column->addSpacing(6);
    if (child != nullptr)
        column->addWidget(child);
    if (note || error) {
        column->addSpacing(6);
        // An error takes precedence over a note. The flag is captured by value because the style
        // callback is kept after the constructor's parameters are gone.
        const bool isError = error.has_value();
        _foot = new VeltoLabel(isError ? *error : *note, [isError](const VeltoColorScheme& c) {
            VeltoTextStyle s;
            s.size = 12;
            s.color = isError ? c.danger : c.textSecondary;
            return s;
        });
        _foot->setWrap(false);
        _foot->setObjectName("fieldFootnote");
        column->addWidget(_foot);
    }
    // Takes up spare height, so the label and content stay together at the top of a taller field.
    column->addStretch(1);
}

QString VeltoField::footnote() const {
    // The footnote label exists only if a note or an error was given.
    return _foot != nullptr ? _foot->text() : QString();
}
