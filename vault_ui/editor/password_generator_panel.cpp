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
#include "design_system/controls/velto_icon_button.h"
#include "design_system/controls/velto_input.h"
#include "design_system/controls/velto_label.h"
#include "design_system/controls/velto_pressable.h"
#include "design_system/icons/velto_icons.h"
#include "design_system/theme/velto_environment.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/utils/labels.h"

namespace tessaro::ui {

namespace {

constexpr int kLengthMin = 8, kLengthMax = 64;
constexpr int kWordsMin = 3, kWordsMax = 8;
constexpr int kPinMin = 4, kPinMax = 10;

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
        refreshInteractivity();
    }
    bool isInteractive() const override { return true; }
    void setSelected(bool selected) {
        _selected = selected;
        update();
    }
    QSize sizeHint() const override {
        const int h = _touch ? 32 : 24;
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

// A labelled row: the label column (fixed width) and the control.
QWidget* optionRow(const QString& label, QWidget* control, int labelWidth, VeltoLabel** labelOut,
                   QWidget* parent, int vpad) {
    auto* row = new QWidget(parent);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, vpad, 0, vpad);
    h->setSpacing(10);
    auto* l = new VeltoLabel(
        label,
        [](const VeltoColorScheme& c) {
            return VeltoText::rowSubtitle(c).withColor(c.textPrimary);
        },
        row);
    l->setFixedWidth(labelWidth);
    h->addWidget(l, 0, Qt::AlignVCenter);
    if (control)
        h->addWidget(control, 1, Qt::AlignVCenter);
    else
        h->addStretch(1);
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
    _mode = _options.modes.contains(_options.initialMode)
                ? _options.initialMode
                : (_options.modes.isEmpty() ? GeneratorMode::random : _options.modes.first());
    const bool seeded = _options.initialValue && !_options.initialValue->isEmpty();
    if (seeded)
        _value = *_options.initialValue;
    build();
    QTimer::singleShot(0, this, [this, seeded, alive = _alive] {
        if (!*alive)
            return;
        if (seeded)
            (void)evaluate(_value);
        else
            (void)regenerate();
    });
}

PasswordGeneratorPanel::~PasswordGeneratorPanel() {
    *_alive = false;
}

bool PasswordGeneratorPanel::touch() const {
    const QWidget* w = window();
    return w && w->width() < 600;
}

PasswordGenOptions PasswordGeneratorPanel::randomOptions() const {
    PasswordGenOptions o;
    o.length = _length;
    o.lower = _lower;
    o.upper = _upper;
    o.digits = _digits;
    o.symbols = _symbols;
    o.avoidAmbiguous = _avoidAmbiguous;
    if (_useCustom && !_customText.trimmed().isEmpty())
        o.customSymbols = _customText;
    return o;
}

PassphraseGenOptions PasswordGeneratorPanel::passphraseOptions() const {
    return {_words, _separator, _capitalize, _includeNumber};
}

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

QCoro::Task<void> PasswordGeneratorPanel::regenerate() {
    std::shared_ptr<bool> alive = _alive;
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
    if (!*alive || request != _generation)
        co_return;
    _value = answer.value;
    _score = std::clamp(answer.score, 0, 4);
    showValue();
    if (_options.onGenerated)
        _options.onGenerated(_value);
}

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

void PasswordGeneratorPanel::setStepped(int& field, qreal value, int min, int max) {
    // A slider reports every position; only a new whole number asks for a value.
    const int v = std::clamp(int(std::lround(value)), min, max);
    if (v == field)
        return;
    field = v;
    refreshControls();
    (void)regenerate();
}

void PasswordGeneratorPanel::setOption(bool& field, bool on) {
    field = on;
    refreshControls();
    (void)regenerate();
}

void PasswordGeneratorPanel::setMode(GeneratorMode mode) {
    _mode = mode;
    refreshControls();
    (void)regenerate();
}

void PasswordGeneratorPanel::setLength(qreal value) {
    setStepped(_length, value, kLengthMin, kLengthMax);
}

void PasswordGeneratorPanel::setCharClass(CharClass which, bool on) {
    bool* flag = which == CharClass::symbols  ? &_symbols
                 : which == CharClass::digits ? &_digits
                 : which == CharClass::upper  ? &_upper
                                              : &_lower;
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
    if (!on || _customText.trimmed().size() >= 2)
        (void)regenerate();
}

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

void PasswordGeneratorPanel::showValue() {
    _valueText->setText(_value);
    _valueText->setVisible(!_value.isEmpty());
    _dash->setVisible(_value.isEmpty());
    const AppLocalizations& l = AppLocalizations::of(this);
    qDeleteAll(_meterHolder->findChildren<PasswordStrengthMeter*>(Qt::FindDirectChildrenOnly));
    PasswordStrengthMeter* meter =
        touch() ? new PasswordStrengthMeter(_score, strengthHint(l, _score),
                                            strengthHint(l, _score), false, _meterHolder)
                : new PasswordStrengthMeter(_score, std::nullopt, {}, false, _meterHolder);
    meter->setObjectName(QStringLiteral("generatorStrength"));
    _meterHolder->layout()->addWidget(meter);
}

void PasswordGeneratorPanel::refreshControls() {
    const AppLocalizations& l = AppLocalizations::of(this);
    _modeRows->setCurrentIndex(int(_mode));
    _lengthLabel->setText(QString::number(_length) + l.pick(" characters", " 个字符"));
    _wordsLabel->setText(QString::number(_words) + l.pick(" words", " 个单词"));
    _pinLabel->setText(QString::number(_pinLength) + l.pick(" digits", " 位"));
    const bool flags[] = {_symbols, _digits, _upper, _lower};
    for (int i = 0; i < _classBoxes.size(); ++i)
        _classBoxes[i]->setValue(flags[i]);
    _ambiguousToggle->setValue(_avoidAmbiguous);
    _customToggle->setValue(_useCustom);
    _customBox->setVisible(_useCustom);
    _capitalizeBox->setValue(_capitalize);
    _numberBox->setValue(_includeNumber);
    const QStringList values = {".", "-", "_", " ", ""};
    const auto chips = _separatorChips->findChildren<SeparatorChip*>();
    for (int i = 0; i < chips.size() && i < values.size(); ++i)
        chips[i]->setSelected(values[i] == _separator);
}

void PasswordGeneratorPanel::build() {
    const AppLocalizations& l = AppLocalizations::of(this);
    const bool compact = _options.compact;
    const qreal outputSize = compact ? 14 : 17;
    const int margin = compact ? 14 : 18;
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    // Output: the value (or a dash) on at least two lines, Regenerate and, with a copy action,
    // Copy.
    auto* top = new QWidget(this);
    auto* tv = new QVBoxLayout(top);
    tv->setContentsMargins(margin, margin, margin, 12);
    tv->setSpacing(10);
    auto* output = new QWidget(top);
    auto* oh = new QHBoxLayout(output);
    oh->setContentsMargins(0, 0, 0, 0);
    oh->setSpacing(6);
    auto* valueBox = new QWidget(output);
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
    _meterHolder = new QWidget(top);
    auto* mh = new QVBoxLayout(_meterHolder);
    mh->setContentsMargins(0, 0, 0, 0);
    tv->addWidget(_meterHolder);
    col->addWidget(top);

    // Settings: the mode switch over the rows of every mode, stacked so that switching modes
    // keeps the panel's height.
    auto* settings = new QWidget(this);
    settings->setObjectName(QStringLiteral("generatorSettings"));
    settings->setAutoFillBackground(true);
    QPalette sp = settings->palette();
    sp.setColor(QPalette::Window, compact ? velto(this).surfaceMuted : velto(this).surface);
    settings->setPalette(sp);
    auto* sv = new QVBoxLayout(settings);
    sv->setContentsMargins(0, 0, 0, 0);
    sv->setSpacing(0);
    sv->addWidget(hairline(settings));
    auto* modeBox = new QWidget(settings);
    auto* mb = new QVBoxLayout(modeBox);
    mb->setContentsMargins(margin, 10, margin, 10);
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
    mb->addWidget(seg);
    sv->addWidget(modeBox);
    sv->addWidget(hairline(settings));
    _modeRows = new QStackedWidget(settings);
    _modeRows->addWidget(buildRandomRows(_modeRows));
    _modeRows->addWidget(buildPassphraseRows(_modeRows));
    _modeRows->addWidget(buildPinRows(_modeRows));
    sv->addWidget(_modeRows);
    col->addWidget(settings, 1);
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
    auto* slider = new VeltoSlider(
        _length, kLengthMin, kLengthMax, kLengthMax - kLengthMin, [this](qreal x) { setLength(x); },
        6, 2, box);
    slider->setObjectName(QStringLiteral("generatorLength"));
    v->addWidget(optionRow({}, slider, labelWidth, &_lengthLabel, box, vpad));
    v->addWidget(hairline(box));
    // The options stand two per line: the card is narrower than four labels side by side.
    auto* options = new QWidget(box);
    auto* oh = new QGridLayout(options);
    oh->setContentsMargins(0, 0, 0, 0);
    oh->setHorizontalSpacing(12);
    oh->setVerticalSpacing(6);
    const QList<QPair<CharClass, QString>> classes = {
        {CharClass::symbols, l.pick("Symbols", "符号")},
        {CharClass::digits, l.pick("Digits", "数字")},
        {CharClass::upper, l.pick("Uppercase", "大写")},
        {CharClass::lower, l.pick("Lowercase", "小写")}};
    for (const auto& [which, text] : classes) {
        auto* box2 = new VeltoCheckbox(
            true, [this, which = which](bool on) { setCharClass(which, on); }, text,
            VeltoCheckboxSize::sm, options);
        box2->setObjectName(QStringLiteral("generatorClass_%1").arg(int(which)));
        oh->addWidget(box2, int(_classBoxes.size()) / 2, int(_classBoxes.size()) % 2);
        _classBoxes << box2;
    }
    v->addWidget(optionRow(l.pick("Options", "选项"), options, labelWidth, nullptr, box, vpad));
    v->addWidget(hairline(box));
    _ambiguousToggle = new VeltoToggle(
        _avoidAmbiguous, [this](bool on) { setAmbiguous(on); }, true, box);
    _ambiguousToggle->setObjectName(QStringLiteral("generatorAmbiguous"));
    auto* ambRow = new QWidget(box);
    auto* ah = new QHBoxLayout(ambRow);
    ah->setContentsMargins(0, 0, 0, 0);
    ah->addStretch(1);
    ah->addWidget(_ambiguousToggle);
    v->addWidget(optionRow(l.pick("Avoid ambiguous", "避免易混"), ambRow, labelWidth * 2, nullptr,
                           box, vpad));
    v->addWidget(hairline(box));
    _customToggle = new VeltoToggle(
        _useCustom, [this](bool on) { setCustom(on); }, true, box);
    _customToggle->setObjectName(QStringLiteral("generatorCustom"));
    auto* cusRow = new QWidget(box);
    auto* ch = new QHBoxLayout(cusRow);
    ch->setContentsMargins(0, 0, 0, 0);
    ch->addStretch(1);
    ch->addWidget(_customToggle);
    v->addWidget(optionRow(l.pick("Custom charset", "自定义字符集"), cusRow, labelWidth * 2,
                           nullptr, box, vpad));
    _customBox = new QWidget(box);
    auto* cb = new QVBoxLayout(_customBox);
    cb->setContentsMargins(0, 2, 0, 4);
    cb->setSpacing(4);
    cb->addWidget(new VeltoLabel(
        l.pick("Charset (ASCII, ≥ 2 unique after dedup)", "字符集(ASCII,去重后 ≥ 2)"),
        &VeltoText::caption, _customBox));
    VeltoInputOptions io;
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
    auto* slider = new VeltoSlider(
        _words, kWordsMin, kWordsMax, kWordsMax - kWordsMin, [this](qreal x) { setWords(x); }, 6, 2,
        box);
    slider->setObjectName(QStringLiteral("generatorWords"));
    v->addWidget(optionRow({}, slider, labelWidth, &_wordsLabel, box, vpad));
    v->addWidget(hairline(box));
    _separatorChips = new QWidget(box);
    auto* sh = new QHBoxLayout(_separatorChips);
    sh->setContentsMargins(0, 0, 0, 0);
    sh->setSpacing(6);
    const QList<QPair<QString, QString>> chips = {
        {".", "·"}, {"-", "-"}, {"_", "_"}, {" ", "␣"}, {"", l.pick("none", "无")}};
    for (int i = 0; i < chips.size(); ++i) {
        const QString value = chips[i].first;
        auto* chip = new SeparatorChip(
            chips[i].second, value == _separator, touch(), [this, value] { setSeparator(value); },
            _separatorChips);
        chip->setObjectName(QStringLiteral("generatorSeparator_%1").arg(i));
        sh->addWidget(chip);
    }
    sh->addStretch(1);
    v->addWidget(
        optionRow(l.pick("Separator", "分隔符"), _separatorChips, labelWidth, nullptr, box, vpad));
    v->addWidget(hairline(box));
    auto* options = new QWidget(box);
    auto* oh = new QGridLayout(options);
    oh->setContentsMargins(0, 0, 0, 0);
    oh->setHorizontalSpacing(12);
    _capitalizeBox = new VeltoCheckbox(
        _capitalize, [this](bool on) { setCapitalize(on); }, l.pick("Capitalize", "首字母大写"),
        VeltoCheckboxSize::sm, options);
    _capitalizeBox->setObjectName(QStringLiteral("generatorCapitalize"));
    _numberBox = new VeltoCheckbox(
        _includeNumber, [this](bool on) { setIncludeNumber(on); },
        l.pick("Include number", "包含数字"), VeltoCheckboxSize::sm, options);
    _numberBox->setObjectName(QStringLiteral("generatorIncludeNumber"));
    oh->addWidget(_capitalizeBox, 0, 0);
    oh->addWidget(_numberBox, 0, 1);
    v->addWidget(optionRow(l.pick("Options", "选项"), options, labelWidth, nullptr, box, vpad));
    v->addStretch(1);
    return box;
}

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
