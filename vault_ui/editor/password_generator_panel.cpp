/*
 * Shows a generated password, passphrase or PIN with a strength meter and makes a new one as the
 * options change. The panel's own fields hold the state: as a rule a control calls a setter, which
 * writes the field, lets refreshControls() bring the controls in line and starts regenerate(). The
 * answer arrives later in that coroutine, which drops it if the panel is gone or a newer request
 * is out, and otherwise shows it and reports it through onGenerated. build() makes the widgets
 * from the fields, so they can be thrown away and made again without losing a setting.
 */
#include "vault_ui/editor/password_generator_panel.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app_core/services/providers.h"
#include "design_system/controls/password_display.h"
#include "design_system/controls/selection_controls.h"
#include "design_system/controls/velto_accessibility.h"
#include "design_system/controls/velto_icon_button.h"
#include "design_system/controls/velto_input.h"
#include "design_system/controls/velto_label.h"
#include "design_system/controls/velto_pressable.h"
#include "design_system/icons/velto_icons.h"
#include "design_system/theme/velto_environment.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/shell/layout_mode.h"
#include "vault_ui/utils/labels.h"

namespace tessaro::ui {

namespace {

// The sliders and the clamps in the setters share these inclusive limits, so a slider offers no
// length that setStepped() would cut back.
constexpr int kLengthMin = 8, kLengthMax = 64;
constexpr int kWordsMin = 3, kWordsMax = 8;
constexpr int kPinMin = 4, kPinMax = 10;

// The line is the widget's own background: a plain child widget fills itself with the palette's
// Window colour only while autoFillBackground is set, so both are needed.
QWidget* hairline(QWidget* parent) {
    auto* line = new QWidget(parent);
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette p = line->palette();
    p.setColor(QPalette::Window, velto(parent).hairline);
    line->setPalette(p);
    return line;
}

// A separator choice: a small rounded chip, accent-tinted while selected.
class SeparatorChip : public VeltoPressable {
public:
    SeparatorChip(QString label, bool selected, bool touch, std::function<void()> onTap,
                  QWidget* parent)
        : VeltoPressable(parent),
          _label(std::move(label)),
          _selected(selected),
          _touch(touch),
          _onTap(std::move(onTap)) {
        setAccessibleName(_label);
        veltoSetAccessibleRole(this, QAccessible::RadioButton);
        veltoSetAccessibleChecked(this, selected);
        // A virtual call made in the base constructor would not reach this class's
        // isInteractive(), so interactivity is refreshed here.
        refreshInteractivity();
    }
    bool isInteractive() const override { return true; }
    // Marks the chip without calling _onTap, so the panel can write its state back here without
    // starting another round.
    void setSelected(bool selected) {
        _selected = selected;
        veltoSetAccessibleChecked(this, selected);
        update();
    }
    // The size hint depends on the form, so the layout has to be told; update() alone would
    // repaint the chip at its old size.
    void setTouch(bool touch) {
        _touch = touch;
        updateGeometry();
        update();
    }
    QSize sizeHint() const override {
        const int h = _touch ? 32 : 24;
        // The label's width plus 16, with a floor for each form: a label 7 pixels wide gives 23,
        // so the chip is 26 wide, or 40 in the touch form.
        const int w = std::max(_touch ? 40 : 26, fontMetrics().horizontalAdvance(_label) + 16);
        return {w, h};
    }

protected:
    void onTap() override {
        if (_onTap)
            _onTap();
    }
    void paintEvent(QPaintEvent*) override {
        const VeltoColorScheme& c = velto(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Half a pixel inwards keeps the whole one-pixel border inside the widget; centred on the
        // edge, half of it would be cut off.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QColor fill = _selected ? c.accentSoft : c.surface;
        if (!_selected && isHovered())
            fill = c.surfaceMuted;
        p.setPen(QPen(_selected ? c.accent : c.border, 1));
        p.setBrush(fill);
        p.drawRoundedRect(r, 6, 6);
        QFont f = VeltoTextStyle{}.withMono(true).withSize(_touch ? 14 : 12.5).font();
        p.setFont(f);
        p.setPen(_selected ? c.accent : c.textPrimary);
        p.drawText(rect(), Qt::AlignCenter, _label);
    }

private:
    QString _label;
    bool _selected;
    bool _touch;
    std::function<void()> _onTap;
};

// An option of the phone form: a pill with its label on one line, tinted while on; announced as
// a toggle button.
class OptionPill : public VeltoPressable {
public:
    OptionPill(QString label, std::function<void()> onTap, QWidget* parent)
        : VeltoPressable(parent), _label(std::move(label)), _onTap(std::move(onTap)) {
        setAccessibleName(_label);
        veltoSetAccessibleRole(this, QAccessible::CheckBox);
        setFixedHeight(36);
        refreshInteractivity();
    }
    bool isInteractive() const override { return true; }
    // A tap does not come here by itself: it runs _onTap, and the resulting state returns through
    // GeneratorOptionChoices::refresh().
    void setOn(bool on) {
        _on = on;
        veltoSetAccessibleChecked(this, on);
        update();
    }
    bool isOn() const { return _on; }
    // The width that shows the whole label in the weight it has when on.
    int naturalWidth() const {
        // Weight 600 is what paintEvent() uses while the pill is on, so a pill that fits when off
        // still fits once it is turned on. The extra 24 is more than the 12 that paintEvent()
        // keeps free before it elides.
        VeltoTextStyle s = VeltoText::rowSubtitle(velto(this));
        s.weight = 600;
        return QFontMetrics(s.font()).horizontalAdvance(_label) + 24;
    }

protected:
    void onTap() override {
        if (_onTap)
            _onTap();
    }
    void paintEvent(QPaintEvent*) override {
        const VeltoColorScheme& c = velto(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(_on ? c.accent : c.border, 1));
        p.setBrush(_on ? c.accentSoft : (isPressed() ? c.surfaceMuted : c.surface));
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
        VeltoTextStyle s = VeltoText::rowSubtitle(c).withColor(_on ? c.accent : c.textPrimary);
        s.weight = _on ? 600 : 500;
        p.setFont(s.font());
        p.setPen(s.color);
        // rects() can make room by dropping columns only down to one; a single pill may still be
        // narrower than its label, and then the text is shortened here.
        p.drawText(rect().adjusted(6, 0, -6, 0), Qt::AlignCenter,
                   QFontMetrics(s.font()).elidedText(_label, Qt::ElideRight, width() - 12));
    }

private:
    QString _label;
    std::function<void()> _onTap;
    bool _on = false;
};

}  // namespace

// The five separator chips.
class GeneratorSeparatorChips : public QWidget {
public:
    // A tap only reports the chip's value. The selection moves when the panel has stored the
    // separator and calls setValue() from refreshControls().
    GeneratorSeparatorChips(const QString& noneLabel, const QString& value, bool touch,
                            std::function<void(const QString&)> onChanged, QWidget* parent)
        : QWidget(parent) {
        auto* h = new QHBoxLayout(this);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(6);
        const QList<QPair<QString, QString>> chips = {
            {".", "·"}, {"-", "-"}, {"_", "_"}, {" ", "␣"}, {"", noneLabel}};
        for (int i = 0; i < chips.size(); ++i) {
            // Copied for each chip, because the callback outlives both the loop and the list it
            // reads.
            const QString v = chips[i].first;
            auto* chip = new SeparatorChip(
                chips[i].second, v == value, touch,
                [onChanged, v] {
                    if (onChanged)
                        onChanged(v);
                },
                this);
            chip->setObjectName(QStringLiteral("generatorSeparator_%1").arg(i));
            h->addWidget(chip);
            _chips.append({v, chip});
        }
        h->addStretch(1);
    }
    // The listed values differ from one another, so at most one chip matches; a value outside the
    // list leaves none selected.
    void setValue(const QString& value) {
        for (auto& [v, chip] : _chips)
            chip->setSelected(v == value);
    }
    void setTouch(bool touch) {
        for (auto& [v, chip] : _chips)
            chip->setTouch(touch);
    }

private:
    QList<QPair<QString, SeparatorChip*>> _chips;
};

// The options of one row: small checkboxes in a wrapping row, 12 apart (two per line while the
// row is narrower than 360), or, in the phone layout, equal-width pills side by side, 8 apart.
class GeneratorOptionChoices : public QWidget {
public:
    // `value` reads the option from its owner and `set` asks the owner to change it, which the
    // owner may refuse. `name` becomes the checkbox's object name, and with "Pill" added the
    // pill's.
    struct Choice {
        QString name;
        QString label;
        std::function<bool()> value;
        std::function<void(bool)> set;
    };
    // Makes both forms of every choice up front, so a change of layout only swaps which set is
    // visible. A new pill starts as off whatever its option says; refresh() has to run before the
    // pills show the state, and build() sees to that through refreshControls().
    GeneratorOptionChoices(QList<Choice> choices, bool touch, QWidget* parent)
        : QWidget(parent), _choices(std::move(choices)), _touch(touch) {
        for (const Choice& c : _choices) {
            auto* box = new VeltoCheckbox(
                c.value(), [set = c.set](bool on) { set(on); }, c.label, VeltoCheckboxSize::sm,
                this);
            box->setObjectName(c.name);
            _boxes.append(box);
            // Unlike the checkbox, a pill's tap brings no new value, so it asks for the opposite
            // of what the option holds at that moment.
            auto* pill = new OptionPill(
                c.label, [c] { c.set(!c.value()); }, this);
            pill->setObjectName(c.name + QStringLiteral("Pill"));
            _pills.append(pill);
        }
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        setTouch(touch);
    }
    // Calls place() directly because a change of form need not resize the widget, and without a
    // resize event the children would keep the rectangles of the other form.
    void setTouch(bool touch) {
        _touch = touch;
        for (auto* b : _boxes)
            b->setVisible(!touch);
        for (auto* p : _pills)
            p->setVisible(touch);
        updateGeometry();
        place();
    }
    // Reads the options back instead of relying on what was tapped: when setCharClass() refuses to
    // turn off the last class, this shows it as on again.
    void refresh() {
        for (qsizetype i = 0; i < _choices.size(); ++i) {
            const bool on = _choices[i].value();
            _boxes[i]->setValue(on);
            _pills[i]->setOn(on);
        }
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        int bottom = 0;
        // QRect::bottom() is the last pixel row inside the rectangle, hence the + 1: a second line
        // of pills starts at 44 and is 36 high, so bottom() is 79 and the height 80. Without
        // choices the height is 0.
        for (const QRect& r : rects(width))
            bottom = std::max(bottom, r.bottom() + 1);
        return bottom;
    }
    QSize sizeHint() const override {
        // The hint follows the current width but assumes at least 240, so a widget that has not
        // been laid out yet does not ask for the height of a very narrow one.
        const int w = std::max(width(), 240);
        return {w, heightForWidth(w)};
    }
    // At least one line of options; the height at the width given comes from heightForWidth
    // (measured at the narrowest width, the options of one line each would make every row
    // around them that tall at any width).
    QSize minimumSizeHint() const override { return {80, heightForWidth(QWIDGETSIZE_MAX / 2)}; }

protected:
    void resizeEvent(QResizeEvent*) override { place(); }

private:
    // The one place where positions are worked out: heightForWidth() measures with it and place()
    // applies it, so the height asked for matches the lines laid out. It returns one rectangle per
    // choice in the order of _choices, and place() relies on that index.
    QList<QRect> rects(int width) const {
        QList<QRect> out;
        const qsizetype n = _choices.size();
        if (n == 0)
            return out;
        if (_touch) {
            // Side by side where every label fits its pill, else in rows of fewer pills.
            int needed = 0;
            for (const OptionPill* p : _pills)
                needed = std::max(needed, p->naturalWidth());
            // Begins with all pills on one line and drops a column until the widest label fits.
            // With four pills, needed 80 and width 340, (340 - 24) / 4 = 79 is too small and (340
            // - 16) / 3 = 108 fits: three pills on the first line, the fourth at y 44. At one
            // column it stops, whether the label fits or not.
            qsizetype columns = n;
            while (columns > 1 && (width - 8 * (columns - 1)) / columns < needed)
                --columns;
            // The floor of 1 keeps the rectangles valid when the widget has no width yet.
            const int w = std::max(1, int((width - 8 * (columns - 1)) / columns));
            for (qsizetype i = 0; i < n; ++i)
                out.append(QRect(int(i % columns) * (w + 8), int(i / columns) * (36 + 8), w, 36));
            return out;
        }
        const bool halves = width < 360;
        int x = 0, y = 0, line = 0;
        for (VeltoCheckbox* b : _boxes) {
            const QSize hint = b->sizeHint();
            // Below 360 two boxes share a line: at width 300 each is 144 wide, the second runs
            // from 156 to exactly 300, and the third would start at 312 and so wraps. From 360 on
            // a box takes its own width.
            const int w = halves ? std::max(1, width / 2 - 6) : hint.width();
            // Testing x > 0 lets a box that is wider than the whole row stay on its line;
            // otherwise an empty line would be left above it.
            if (x > 0 && x + w > width) {
                x = 0;
                y += line + 6;
                line = 0;
            }
            out.append(QRect(x, y, w, hint.height()));
            x += w + 12;
            line = std::max(line, hint.height());
        }
        return out;
    }
    void place() {
        const QList<QRect> r = rects(width());
        for (qsizetype i = 0; i < r.size(); ++i) {
            // Both sets get the rectangles although one is hidden. They are measured for the form
            // in _touch, which is why setTouch() writes _touch before it places.
            _boxes[i]->setGeometry(r[i]);
            _pills[i]->setGeometry(r[i]);
        }
    }

    // _boxes and _pills run parallel to this list, one entry per choice at the same index;
    // refresh() and place() depend on it.
    QList<Choice> _choices;
    bool _touch;
    QList<VeltoCheckbox*> _boxes;
    QList<OptionPill*> _pills;
};

namespace {

// A row that flips its option when tapped anywhere (the switch inside takes its own taps).
class TappableRow : public VeltoPressable {
public:
    TappableRow(std::function<void()> onTap, QWidget* parent)
        : VeltoPressable(parent), _onTap(std::move(onTap)) {
        refreshInteractivity(false);
    }
    bool isInteractive() const override { return static_cast<bool>(_onTap); }

protected:
    void onTap() override {
        if (_onTap)
            _onTap();
    }
    // The row draws nothing itself; what is seen comes from the label and the control inside it.
    void paintEvent(QPaintEvent*) override {}

private:
    std::function<void()> _onTap;
};

// A labelled row: the label column (fixed width) and the control; with `onTap` a tap anywhere
// on it acts.
QWidget* optionRow(const QString& label, QWidget* control, int labelWidth, VeltoLabel** labelOut,
                   QWidget* parent, int vpad, std::function<void()> onTap = {}) {
    // The callback is moved into the row here and must not be used further down. Without one a
    // plain widget is enough.
    QWidget* row = onTap ? new TappableRow(std::move(onTap), parent) : new QWidget(parent);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, vpad, 0, vpad);
    h->setSpacing(10);
    auto* l = new VeltoLabel(
        label,
        [](const VeltoColorScheme& c) {
            VeltoTextStyle s = VeltoText::rowSubtitle(c).withColor(c.textPrimary);
            s.tabularFigures = true;  // "20 characters": the figures do not jump
            return s;
        },
        row);
    l->setFixedWidth(labelWidth);
    // Lets a click on the text through to the row, so that the label is part of the area that
    // flips the option.
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
    h->addWidget(l, 0, Qt::AlignVCenter);
    if (control)
        h->addWidget(control, 1, Qt::AlignVCenter);
    else
        h->addStretch(1);
    // For rows whose text changes with the state: the slider rows pass an empty label, keep this
    // pointer, and refreshControls() writes the text.
    if (labelOut)
        *labelOut = l;
    return row;
}

}  // namespace

PasswordGeneratorPanel::PasswordGeneratorPanel(state::ProviderContainer& ref, Options options,
                                               QWidget* parent)
    : QWidget(parent), _ref(ref), _options(std::move(options)) {
    setObjectName(QStringLiteral("passwordGeneratorPanel"));
    setAutoFillBackground(false);
    // An initial mode that is not offered gives way to the first one offered, and with no modes at
    // all to random.
    _mode = _options.modes.contains(_options.initialMode)
                ? _options.initialMode
                : (_options.modes.isEmpty() ? GeneratorMode::random : _options.modes.first());
    const bool seeded = _options.initialValue && !_options.initialValue->isEmpty();
    if (seeded)
        _value = *_options.initialValue;
    // This layout has to exist before build(), which adds the new body to it; a rebuild after a
    // language change uses the same layout again.
    auto* fill = new QVBoxLayout(this);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->setSpacing(0);
    build();
    // Waits for the event loop, so onGenerated is not called while the owner is still constructing
    // the panel. A value passed in by the caller is only scored, since generating would replace
    // it.
    QTimer::singleShot(0, this, [this, seeded, alive = _alive] {
        if (!*alive)
            return;
        if (seeded)
            (void)evaluate(_value);
        else
            (void)regenerate();
    });
}

// Coroutines that are still waiting hold their own reference to this flag. It outlives the panel
// and tells them to leave its members alone.
PasswordGeneratorPanel::~PasswordGeneratorPanel() {
    *_alive = false;
}

bool PasswordGeneratorPanel::touch() const {
    return layoutModeOf(this) == LayoutMode::mobile;
}

// Runs on every resize, so it returns early unless the layout mode has really changed. Before
// build() there are no choices to switch, and build() sets the form itself.
void PasswordGeneratorPanel::followLayout() {
    const bool t = touch();
    if (t == _touchForm || !_classChoices)
        return;
    _touchForm = t;
    _classChoices->setTouch(t);
    _phraseChoices->setTouch(t);
    _separatorChips->setTouch(t);
    // The strength meter is created for one form, so it has to be made again for the other.
    showValue();
}

void PasswordGeneratorPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    followLayout();
}

// The mode is asked for again on show, because the surroundings may have changed while the panel
// was hidden and no resize need follow.
void PasswordGeneratorPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    followLayout();
}

void PasswordGeneratorPanel::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The texts are written once, in the window's language: on a change (which arrives while
    // every widget of the window is visited) the controls are made again from the state, so
    // the value, the mode and every option stay as they were.
    if (event->type() != QEvent::LanguageChange || _rebuildPending || !_body)
        return;
    // Several language events before the timer fires lead to one rebuild. The flag is cleared at
    // the start of the rebuild, so a later change can ask for another.
    _rebuildPending = true;
    // With the panel as context object, Qt drops the call if the panel is destroyed first.
    QTimer::singleShot(0, this, [this] {
        _rebuildPending = false;
        if (!AppLocalizations::maybeOf(this))
            return;
        // The old body leaves the layout and the panel's children at once, so a lookup by object
        // name cannot find it beside the new one, while its deletion waits for the event loop.
        // Having no parent by then, it depends on deleteLater() to be freed. Until build() has
        // run, the member pointers still name its widgets.
        QWidget* old = _body;
        old->hide();
        layout()->removeWidget(old);
        old->setParent(nullptr);
        old->deleteLater();
        build();
    });
}

PasswordGenOptions PasswordGeneratorPanel::randomOptions() const {
    PasswordGenOptions o;
    o.length = _length;
    o.lower = _lower;
    o.upper = _upper;
    o.digits = _digits;
    o.symbols = _symbols;
    o.avoidAmbiguous = _avoidAmbiguous;
    // Custom characters are sent only while the option is on and the text holds more than white
    // space; the text itself goes out untrimmed. The class flags are filled in either way.
    if (_useCustom && !_customText.trimmed().isEmpty())
        o.customSymbols = _customText;
    return o;
}

PassphraseGenOptions PasswordGeneratorPanel::passphraseOptions() const {
    // The values are passed by position, so this order has to follow PassphraseGenOptions.
    return {_words, _separator, _capitalize, _includeNumber};
}

// A PIN is a random password made of digits alone. Each flag is written out, so neither the
// defaults nor the choices made for the random mode have a say.
PasswordGenOptions PasswordGeneratorPanel::pinOptions() const {
    PasswordGenOptions o;
    o.length = _pinLength;
    o.lower = false;
    o.upper = false;
    o.digits = true;
    o.symbols = false;
    o.avoidAmbiguous = false;
    return o;
}

// A QCoro task runs at once up to its first real wait, so mode and options are read at the moment
// of the call, and a later change needs a call of its own. The callers drop the task, so a failure
// has to be dealt with in here.
QCoro::Task<void> PasswordGeneratorPanel::regenerate() {
    std::shared_ptr<bool> alive = _alive;
    // Numbers the requests so that the newest wins. If a slider moves to 21 and then to 22 as
    // requests 1 and 2, _generation is 2, and the answer to request 1 is dropped even when it
    // arrives last.
    const int request = ++_generation;
    GeneratedPassword answer;
    try {
        auto service = _ref.read(passwordGeneratorServiceProvider);
        if (_mode == GeneratorMode::passphrase) {
            auto call = service->generatePassphrase(passphraseOptions());
            answer = co_await call;
        } else {
            auto call =
                service->generate(_mode == GeneratorMode::pin ? pinOptions() : randomOptions());
            answer = co_await call;
        }
    } catch (...) {
        co_return;  // the previous value stays; the user can try again
    }
    // The order matters: the local `alive` can be read after the panel is gone, _generation
    // cannot.
    if (!*alive || request != _generation)
        co_return;
    _value = answer.value;
    // Holds the score within 0 to 4 whatever the service answers, as showValue() passes it on to
    // the meter and to strengthHint().
    _score = std::clamp(answer.score, 0, 4);
    showValue();
    // Comes last, when the fields and the widgets already hold the new value. evaluate() has no
    // such call, so a value the panel was opened with is not reported back.
    if (_options.onGenerated)
        _options.onGenerated(_value);
}

// Scores a text without replacing _value. The parameter is taken by value, so the coroutine keeps
// its own copy across the wait.
QCoro::Task<void> PasswordGeneratorPanel::evaluate(QString text) {
    std::shared_ptr<bool> alive = _alive;
    int score = 0;
    try {
        auto call = _ref.read(passwordGeneratorServiceProvider)->evaluateScore(text);
        score = co_await call;
    } catch (...) {
        co_return;
    }
    if (!*alive)
        co_return;
    _score = std::clamp(score, 0, 4);
    showValue();
}

// `field` has to be the member that the option builders read, because it is written before
// regenerate() collects the options.
void PasswordGeneratorPanel::setStepped(int& field, qreal value, int min, int max) {
    // A slider reports every position; only a new whole number asks for a value.
    const int v = std::clamp(int(std::lround(value)), min, max);
    // From 20, a position of 20.4 rounds to 20 and ends here, while 20.6 rounds to 21 and asks for
    // a new value.
    if (v == field)
        return;
    field = v;
    refreshControls();
    (void)regenerate();
}

// For options that may be on or off freely. The field is written first because both calls below
// read it; character classes go through setCharClass(), which can refuse.
void PasswordGeneratorPanel::setOption(bool& field, bool on) {
    field = on;
    refreshControls();
    (void)regenerate();
}

// The rows switch at once, but the value of the previous mode stays on show until the new one
// arrives, or remains if the service fails.
void PasswordGeneratorPanel::setMode(GeneratorMode mode) {
    _mode = mode;
    refreshControls();
    (void)regenerate();
}

void PasswordGeneratorPanel::setLength(qreal value) {
    setStepped(_length, value, kLengthMin, kLengthMax);
}

// Keeps at least one of the four classes on, so that the random mode does not lose its last class
// of characters.
void PasswordGeneratorPanel::setCharClass(CharClass which, bool on) {
    bool* flag = which == CharClass::symbols  ? &_symbols
                 : which == CharClass::digits ? &_digits
                 : which == CharClass::upper  ? &_upper
                                              : &_lower;
    // Counted before the change: with only digits on the count is 1 and turning them off is
    // refused; with digits and symbols on it is 2, and one of them may go.
    const int onCount = int(_symbols) + int(_digits) + int(_upper) + int(_lower);
    if (!on && onCount <= 1) {
        refreshControls();  // the last class stays on
        return;
    }
    *flag = on;
    refreshControls();
    (void)regenerate();
}

void PasswordGeneratorPanel::setAmbiguous(bool on) {
    setOption(_avoidAmbiguous, on);
}

void PasswordGeneratorPanel::setCustom(bool on) {
    _useCustom = on;
    refreshControls();
    // Turning the option on with fewer than 2 characters keeps the shown value and leaves the next
    // request to setCustomText(). Turning it off asks at once, to get a value without the custom
    // characters.
    if (!on || _customText.trimmed().size() >= 2)
        (void)regenerate();
}

// Follows the typing. The controls need no refresh, as the input itself shows the text; while it
// is shorter than 2 characters after trimming, the last value stays.
void PasswordGeneratorPanel::setCustomText(const QString& text) {
    _customText = text;
    if (_customText.trimmed().size() >= 2)
        (void)regenerate();
}

void PasswordGeneratorPanel::setWords(qreal value) {
    setStepped(_words, value, kWordsMin, kWordsMax);
}

void PasswordGeneratorPanel::setSeparator(const QString& separator) {
    _separator = separator;
    refreshControls();
    (void)regenerate();
}

void PasswordGeneratorPanel::setCapitalize(bool on) {
    setOption(_capitalize, on);
}

void PasswordGeneratorPanel::setIncludeNumber(bool on) {
    setOption(_includeNumber, on);
}

void PasswordGeneratorPanel::setPinLength(qreal value) {
    setStepped(_pinLength, value, kPinMin, kPinMax);
}

// Writes _value and _score to the widgets. It also depends on _touchForm, so that has to be set
// before the call.
void PasswordGeneratorPanel::showValue() {
    _valueText->setText(_value);
    _valueText->setVisible(!_value.isEmpty());
    _dash->setVisible(_value.isEmpty());
    const AppLocalizations& l = AppLocalizations::of(this);
    // Deleted at once rather than later: a deleted widget leaves its layout, so the holder does
    // not lay out two meters for a moment.
    qDeleteAll(_meterHolder->findChildren<PasswordStrengthMeter*>(Qt::FindDirectChildrenOnly));
    PasswordStrengthMeter* meter =
        _touchForm ? new PasswordStrengthMeter(_score, strengthHint(l, _score),
                                               strengthHint(l, _score), false, _meterHolder)
                   : new PasswordStrengthMeter(_score, std::nullopt, {}, false, _meterHolder);
    meter->setObjectName(QStringLiteral("generatorStrength"));
    _meterHolder->layout()->addWidget(meter);
}

// Writes the fields to the controls and asks for no new value. Setters call it before
// regenerate(), and setCharClass() also after a refusal, so that the fields decide what is shown.
void PasswordGeneratorPanel::refreshControls() {
    const AppLocalizations& l = AppLocalizations::of(this);
    _modeRows->setCurrentIndex(int(_mode));
    // Every mode's rows take the height of the tallest mode's (switching modes keeps the
    // panel's height); the width of a hidden mode's rows is not asked for, so a wide row of one
    // mode never widens the panel in another.
    for (int i = 0; i < _modeRows->count(); ++i) {
        const auto across = i == int(_mode) ? QSizePolicy::Preferred : QSizePolicy::Ignored;
        _modeRows->widget(i)->setSizePolicy(across, QSizePolicy::Preferred);
    }
    _modeRows->updateGeometry();
    _modeSegment->setSelected(QVariant::fromValue(int(_mode)));
    _lengthLabel->setText(QString::number(_length) + l.pick(" characters", " 个字符"));
    _wordsLabel->setText(QString::number(_words) + l.pick(" words", " 个单词"));
    _pinLabel->setText(QString::number(_pinLength) + l.pick(" digits", " 位"));
    _classChoices->refresh();
    _ambiguousToggle->setValue(_avoidAmbiguous);
    _customToggle->setValue(_useCustom);
    _customBox->setVisible(_useCustom);
    _phraseChoices->refresh();
    _separatorChips->setValue(_separator);
}

// Makes the whole body and points the widget members at it, from the constructor and again after a
// language change. The panel's layout must exist and an earlier body must already be out of it.
// Nothing is generated here: the current _value and _score are shown as they are.
void PasswordGeneratorPanel::build() {
    const AppLocalizations& l = AppLocalizations::of(this);
    const bool compact = _options.compact;
    const qreal outputSize = compact ? 14 : 17;
    const int margin = compact ? 14 : 18;
    _body = new QWidget(this);
    _body->setObjectName(QStringLiteral("generatorBody"));
    auto* col = new QVBoxLayout(_body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    // Output: the value (or a dash) on at least two lines, Regenerate and, with a copy action,
    // Copy.
    auto* top = new QWidget(_body);
    auto* tv = new QVBoxLayout(top);
    tv->setContentsMargins(margin, margin, margin, 12);
    tv->setSpacing(10);
    auto* output = new QWidget(top);
    auto* oh = new QHBoxLayout(output);
    oh->setContentsMargins(0, 0, 0, 0);
    oh->setSpacing(6);
    auto* valueBox = new QWidget(output);
    // Room for two lines even when the value takes one, so the settings below do not move as it
    // changes: 17 * 1.35 * 2 = 45.9 gives 46, and the compact size of 14 gives 38.
    valueBox->setMinimumHeight(int(std::ceil(outputSize * 1.35 * 2)));
    auto* vb = new QVBoxLayout(valueBox);
    vb->setContentsMargins(0, 0, 0, 0);
    _valueText = new ColoredPasswordText(_value, outputSize, 500, 0.6, 2, true, valueBox);
    _valueText->setObjectName(QStringLiteral("generatorValue"));
    _dash = new VeltoLabel(
        QStringLiteral("—"),
        [outputSize](const VeltoColorScheme& c) {
            return VeltoText::rowTitle(c)
                .withMono(true)
                .withSize(outputSize)
                .withColor(c.textTertiary);
        },
        valueBox);
    vb->addWidget(_valueText);
    vb->addWidget(_dash);
    vb->addStretch(1);
    oh->addWidget(valueBox, 1);
    auto* again = new VeltoIconButton(
        VeltoIcons::refresh, [this] { (void)regenerate(); }, l.pick("Regenerate", "重新生成"), 28,
        output);
    again->setObjectName(QStringLiteral("generatorRegenerate"));
    oh->addWidget(again, 0, Qt::AlignTop);
    // The button exists only if a copy action was set when the body was built. The tap reads
    // _value at that moment, so it copies what is shown then.
    if (_options.onCopy) {
        auto* copy = new VeltoIconButton(
            VeltoIcons::copy,
            [this] {
                if (_options.onCopy)
                    _options.onCopy(_value);
            },
            l.pick("Copy", "复制"), 28, output);
        copy->setObjectName(QStringLiteral("generatorCopy"));
        oh->addWidget(copy, 0, Qt::AlignTop);
    }
    tv->addWidget(output);
    // Empty until showValue() puts the meter in as a direct child, which is also where it looks
    // for the one to delete.
    _meterHolder = new QWidget(top);
    auto* mh = new QVBoxLayout(_meterHolder);
    mh->setContentsMargins(0, 0, 0, 0);
    tv->addWidget(_meterHolder);
    col->addWidget(top);

    // Settings: the mode switch over the rows of every mode, stacked so that switching modes
    // keeps the panel's height.
    auto* settings = new QWidget(_body);
    settings->setObjectName(QStringLiteral("generatorSettings"));
    // The compact form sets its settings apart on the muted fill; otherwise the card the panel
    // sits on shows through (its rounded corners stay whole).
    if (compact) {
        settings->setAutoFillBackground(true);
        QPalette sp = settings->palette();
        sp.setColor(QPalette::Window, velto(this).surfaceMuted);
        settings->setPalette(sp);
    }
    auto* sv = new QVBoxLayout(settings);
    sv->setContentsMargins(0, 0, 0, 0);
    sv->setSpacing(0);
    sv->addWidget(hairline(settings));
    auto* modeBox = new QWidget(settings);
    auto* mb = new QVBoxLayout(modeBox);
    mb->setContentsMargins(margin, 10, margin, 10);
    // A segment carries the mode as a number, which the callback turns back into a GeneratorMode
    // and refreshControls() uses to mark the selected one.
    QList<QPair<int, QString>> segments;
    for (GeneratorMode m : _options.modes)
        segments.append({int(m), m == GeneratorMode::random       ? l.pick("Random", "随机密码")
                                 : m == GeneratorMode::passphrase ? l.pick("Passphrase", "口令短语")
                                                                  : l.pick("PIN", "PIN 数字")});
    auto* seg = new VeltoSegmented<int>(
        segments, int(_mode),
        [this](int m) {
            // The segment is rebuilt by its own tap; the rows follow after it.
            QTimer::singleShot(0, this, [this, m] { setMode(GeneratorMode(m)); });
        },
        modeBox);
    seg->setObjectName(QStringLiteral("generatorMode"));
    seg->setAccessibleName(l.pick("Mode", "模式"));
    _modeSegment = seg;
    mb->addWidget(seg);
    sv->addWidget(modeBox);
    sv->addWidget(hairline(settings));
    _modeRows = new QStackedWidget(settings);
    // refreshControls() picks the page by int(_mode), so the order in which the pages are added
    // has to match the numbers of GeneratorMode. All three are built even if a mode is not
    // offered, which keeps the indexes fixed and the member pointers set.
    _modeRows->addWidget(buildRandomRows(_modeRows));
    _modeRows->addWidget(buildPassphraseRows(_modeRows));
    _modeRows->addWidget(buildPinRows(_modeRows));
    sv->addWidget(_modeRows);
    col->addWidget(settings, 1);
    layout()->addWidget(_body);
    // The choices and chips were made in the form without touch and take the real one here. This
    // comes before showValue(), which chooses the meter by _touchForm, and after the pages, whose
    // widgets refreshControls() writes to.
    _touchForm = touch();
    _classChoices->setTouch(_touchForm);
    _phraseChoices->setTouch(_touchForm);
    _separatorChips->setTouch(_touchForm);
    refreshControls();
    showValue();
}

QWidget* PasswordGeneratorPanel::buildRandomRows(QWidget* parent) {
    const AppLocalizations& l = AppLocalizations::of(parent);
    const bool compact = _options.compact;
    const int margin = compact ? 14 : 18;
    const int labelWidth = compact ? 84 : 110;
    const int vpad = compact ? 6 : 9;
    auto* box = new QWidget(parent);
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(margin, 4, margin, 10);
    v->setSpacing(0);
    // 64 - 8 = 56 divisions, so one step of the slider is one character.
    auto* slider = new VeltoSlider(
        _length, kLengthMin, kLengthMax, kLengthMax - kLengthMin, [this](qreal x) { setLength(x); },
        6, 2, box);
    slider->setObjectName(QStringLiteral("generatorLength"));
    v->addWidget(optionRow({}, slider, labelWidth, &_lengthLabel, box, vpad));
    v->addWidget(hairline(box));
    using CC = CharClass;
    // Reads go straight to the field, while writes pass through setCharClass(), which may refuse
    // them. The pointer is to a member of the panel and stays valid as long as the panel lives.
    const auto classChoice = [this](CC which, const char* name, QString label) {
        bool* flag = which == CC::symbols  ? &_symbols
                     : which == CC::digits ? &_digits
                     : which == CC::upper  ? &_upper
                                           : &_lower;
        return GeneratorOptionChoices::Choice{QString::fromLatin1(name), std::move(label),
                                              [flag] { return *flag; },
                                              [this, which](bool on) { setCharClass(which, on); }};
    };
    _classChoices = new GeneratorOptionChoices(
        {classChoice(CC::symbols, "generatorSymbols", l.pick("Symbols", "符号")),
         classChoice(CC::digits, "generatorDigits", l.pick("Digits", "数字")),
         classChoice(CC::upper, "generatorUpper", l.pick("Uppercase", "大写")),
         classChoice(CC::lower, "generatorLower", l.pick("Lowercase", "小写"))},
        false, box);
    auto* options = _classChoices;
    v->addWidget(optionRow(l.pick("Options", "选项"), options, labelWidth, nullptr, box, vpad));
    v->addWidget(hairline(box));
    _ambiguousToggle = new VeltoToggle(
        _avoidAmbiguous, [this](bool on) { setAmbiguous(on); }, true, box);
    _ambiguousToggle->setObjectName(QStringLiteral("generatorAmbiguous"));
    _ambiguousToggle->setAccessibleName(l.pick("Avoid ambiguous", "避免易混"));
    auto* ambRow = new QWidget(box);
    auto* ah = new QHBoxLayout(ambRow);
    ah->setContentsMargins(0, 0, 0, 0);
    ah->addStretch(1);
    ah->addWidget(_ambiguousToggle);
    // The toggle needs little room, so the label gets twice the usual width: 220, or 168 in the
    // compact form. The tap flips the field as it stands at that moment, through the same setter
    // the toggle uses.
    v->addWidget(optionRow(l.pick("Avoid ambiguous", "避免易混"), ambRow, labelWidth * 2, nullptr,
                           box, vpad, [this] { setAmbiguous(!_avoidAmbiguous); }));
    v->addWidget(hairline(box));
    _customToggle = new VeltoToggle(
        _useCustom, [this](bool on) { setCustom(on); }, true, box);
    _customToggle->setObjectName(QStringLiteral("generatorCustom"));
    _customToggle->setAccessibleName(l.pick("Custom charset", "自定义字符集"));
    auto* cusRow = new QWidget(box);
    auto* ch = new QHBoxLayout(cusRow);
    ch->setContentsMargins(0, 0, 0, 0);
    ch->addStretch(1);
    ch->addWidget(_customToggle);
    v->addWidget(optionRow(l.pick("Custom charset", "自定义字符集"), cusRow, labelWidth * 2,
                           nullptr, box, vpad, [this] { setCustom(!_useCustom); }));
    // Made even while the option is off; refreshControls() shows or hides it, so no rebuild is
    // needed when the option is flipped.
    _customBox = new QWidget(box);
    auto* cb = new QVBoxLayout(_customBox);
    cb->setContentsMargins(0, 2, 0, 4);
    cb->setSpacing(4);
    cb->addWidget(new VeltoLabel(
        l.pick("Charset (ASCII, ≥ 2 unique after dedup)", "字符集(ASCII,去重后 ≥ 2)"),
        &VeltoText::caption, _customBox));
    VeltoInputOptions io;
    // Brings the typed characters back after a rebuild, when the input is a new widget.
    io.initialValue = _customText;
    io.hint = QStringLiteral("abc123!@#");
    io.onChanged = [this](const QString& t) { setCustomText(t); };
    auto* input = new VeltoInput(io, _customBox);
    input->setObjectName(QStringLiteral("generatorCharset"));
    input->setAccessibleName(l.pick("Custom charset", "自定义字符集"));
    cb->addWidget(input);
    v->addWidget(_customBox);
    v->addStretch(1);
    return box;
}

QWidget* PasswordGeneratorPanel::buildPassphraseRows(QWidget* parent) {
    const AppLocalizations& l = AppLocalizations::of(parent);
    const bool compact = _options.compact;
    const int margin = compact ? 14 : 18;
    const int labelWidth = compact ? 84 : 110;
    const int vpad = compact ? 6 : 9;
    auto* box = new QWidget(parent);
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(margin, 4, margin, 10);
    v->setSpacing(0);
    // 8 - 3 = 5 divisions, one per word.
    auto* slider = new VeltoSlider(
        _words, kWordsMin, kWordsMax, kWordsMax - kWordsMin, [this](qreal x) { setWords(x); }, 6, 2,
        box);
    slider->setObjectName(QStringLiteral("generatorWords"));
    v->addWidget(optionRow({}, slider, labelWidth, &_wordsLabel, box, vpad));
    v->addWidget(hairline(box));
    _separatorChips = new GeneratorSeparatorChips(
        l.pick("none", "无"), _separator, false, [this](const QString& v) { setSeparator(v); },
        box);
    v->addWidget(
        optionRow(l.pick("Separator", "分隔符"), _separatorChips, labelWidth, nullptr, box, vpad));
    v->addWidget(hairline(box));
    // Both options may be off together, so their setters have no check like the one for the
    // character classes.
    _phraseChoices = new GeneratorOptionChoices(
        {{QStringLiteral("generatorCapitalize"), l.pick("Capitalize", "首字母大写"),
          [this] { return _capitalize; }, [this](bool on) { setCapitalize(on); }},
         {QStringLiteral("generatorIncludeNumber"), l.pick("Include number", "包含数字"),
          [this] { return _includeNumber; }, [this](bool on) { setIncludeNumber(on); }}},
        false, box);
    auto* options = _phraseChoices;
    v->addWidget(optionRow(l.pick("Options", "选项"), options, labelWidth, nullptr, box, vpad));
    // The pages share the height of the tallest one; the stretch takes up the rest, so the rows of
    // a shorter page stay at the top.
    v->addStretch(1);
    return box;
}

// A PIN has only its length to choose, as pinOptions() fixes the characters. The slider has 10 - 4
// = 6 divisions, one per digit, and its label stays empty until refreshControls() writes the
// count.
QWidget* PasswordGeneratorPanel::buildPinRows(QWidget* parent) {
    const bool compact = _options.compact;
    const int margin = compact ? 14 : 18;
    auto* box = new QWidget(parent);
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(margin, 4, margin, 10);
    auto* slider = new VeltoSlider(
        _pinLength, kPinMin, kPinMax, kPinMax - kPinMin, [this](qreal x) { setPinLength(x); }, 6, 2,
        box);
    slider->setObjectName(QStringLiteral("generatorPinLength"));
    v->addWidget(optionRow({}, slider, compact ? 84 : 110, &_pinLabel, box, compact ? 6 : 9));
    v->addStretch(1);
    return box;
}

}  // namespace tessaro::ui
