/*
 * Builds text fields around a QLineEdit or a QPlainTextEdit, with the frame, icon, suffix and
 * focus ring drawn or placed by hand. The controller holds the text: typing goes from the editor
 * to the controller and on to the callbacks, while a change made on the controller is copied into
 * the editor without calling them. An event filter on the editor tracks focus, which switches
 * fill, border, ring and, for obscured text, the secure input hooks. The search bar wraps one such
 * field and swaps its clear button in and out.
 */
#include "design_system/controls/velto_input.h"

#include <QApplication>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QTextBlock>
#include <QTextCursor>
#include <QValidator>

#include <cmath>

#include "design_system/controls/password_display.h"
#include "design_system/controls/velto_decoration_layer.h"
#include "design_system/controls/velto_icon_button.h"
#include "design_system/controls/velto_scroll_bar.h"
#include "design_system/theme/velto_environment.h"
#include "design_system/utils/velto_shadow.h"

namespace {

constexpr const char* kSecureHooks = "_veltoSecureInputHooks";

SecureInputBridge::Hooks& applicationHooks() {
    static SecureInputBridge::Hooks hooks;
    return hooks;
}

// The hooks of one window live as long as the window.
class HooksHolder : public QObject {
public:
    HooksHolder(QWidget* window, SecureInputBridge::Hooks h)
        : QObject(window), hooks(std::move(h)) {
        setObjectName(kSecureHooks);
    }
    SecureInputBridge::Hooks hooks;
};

const SecureInputBridge::Hooks* hooksFor(const QWidget* from) {
    if (from != nullptr) {
        if (auto* holder =
                from->window()->findChild<HooksHolder*>(kSecureHooks, Qt::FindDirectChildrenOnly)) {
            // A window's set replaces the application's as a whole: an empty function in it means
            // no call, not a fall back to the application's.
            return &holder->hooks;
        }
    }
    return &applicationHooks();
}

// Obscured text shows "•"; the rest of the look comes from the application style.
class BulletStyle : public QProxyStyle {
public:
    BulletStyle() : QProxyStyle(nullptr) {}
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* ret) const override {
        if (hint == SH_LineEdit_PasswordCharacter)
            return 0x2022;
        // No delay: a typed character is masked at once instead of showing for a moment.
        if (hint == SH_LineEdit_PasswordMaskDelay)
            return 0;
        return QProxyStyle::styleHint(hint, option, widget, ret);
    }
};

QStyle* bulletStyle() {
    static BulletStyle* style = [] {
        auto* s = new BulletStyle;
        // QWidget::setStyle does not take ownership, so one instance serves the single-line fields
        // and belongs to the application, which must exist before the first call.
        s->setParent(qApp);
        return s;
    }();
    return style;
}

// A suffix's size: its hint, held inside its own minimum and maximum, so a widget of fixed size
// without a hint of its own (an invalid hint) keeps that size instead of vanishing.
QSize suffixSize(const QWidget* suffix) {
    // Fixed at 28 by 28 with a hint of (-1, -1), expandedTo raises the size to 28 by 28 and
    // boundedTo leaves it there.
    return suffix->sizeHint().expandedTo(suffix->minimumSize()).boundedTo(suffix->maximumSize());
}

}  // namespace

// ---- VeltoTextController

VeltoTextController::VeltoTextController(QString text, QObject* parent)
    : QObject(parent), _text(std::move(text)) {}

void VeltoTextController::setText(const QString& text) {
    if (text == _text)
        return;
    _text = text;
    emit textChanged(text);
}

// ---- SecureInputBridge

void SecureInputBridge::install(QWidget* scope, Hooks hooks) {
    if (scope == nullptr) {
        applicationHooks() = std::move(hooks);
        return;
    }
    QWidget* window = scope->window();
    // The old holder goes first, so a window has one set and a lookup cannot find the replaced
    // one. Deleting null, on the first install, does nothing.
    delete window->findChild<HooksHolder*>(kSecureHooks, Qt::FindDirectChildrenOnly);
    new HooksHolder(window, std::move(hooks));
}

void SecureInputBridge::enable(const QWidget* from) {
    if (const Hooks* h = hooksFor(from); h->enable)
        h->enable();
}

void SecureInputBridge::disable(const QWidget* from) {
    if (const Hooks* h = hooksFor(from); h->disable)
        h->disable();
}

// ---- VeltoInput

VeltoInput::VeltoInput(VeltoInputOptions options, QWidget* parent)
    : QWidget(parent), _options(std::move(options)) {
    setAttribute(Qt::WA_NoSystemBackground);
    // A controller passed in stays the caller's, and initialValue is then ignored; one made here
    // is a child of the field and goes with it.
    _controller = _options.controller;
    if (_controller == nullptr) {
        _controller = new VeltoTextController(_options.initialValue.value_or(QString()), this);
        _ownsController = true;
    }
    if (isMultiLine()) {
        _multi = new QPlainTextEdit(this);
        _multi->setFrameShape(QFrame::NoFrame);
        _multi->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        useVeltoScrollBar(_multi);
        _multi->viewport()->setAutoFillBackground(false);
        _multi->setPlainText(_controller->text());
        _multi->document()->setDocumentMargin(0);
        connect(_multi, &QPlainTextEdit::textChanged, this, [this] {
            // QPlainTextEdit also emits textChanged when code sets the text, so this stops a
            // controller change from coming back as typing.
            if (_syncing)
                return;
            const QString t = _multi->toPlainText();
            _syncing = true;
            _controller->setText(t);
            _syncing = false;
            if (_options.onChanged)
                _options.onChanged(t);
            emit textEdited(t);
        });
    } else {
        _line = new QLineEdit(this);
        _line->setFrame(false);
        _line->setText(_controller->text());
        _line->setStyle(bulletStyle());
        _line->setTextMargins(0, 0, 0, 0);
        // With a validator set, QLineEdit emits returnPressed only for input it accepts, so
        // onSubmitted waits for that too.
        if (_options.inputFormatter != nullptr)
            _line->setValidator(_options.inputFormatter);
        connect(_line, &QLineEdit::textEdited, this, [this](const QString& t) {
            _syncing = true;
            _controller->setText(t);
            // Released before the callback: an onChanged that sets a different text on the
            // controller, say trimmed or upper case, then still gets it into the editor.
            _syncing = false;
            if (_options.onChanged)
                _options.onChanged(t);
            emit textEdited(t);
        });
        connect(_line, &QLineEdit::returnPressed, this, [this] {
            const QString t = _line->text();
            if (_options.onSubmitted)
                _options.onSubmitted(t);
            emit submitted(t);
        });
        connect(_line, &QLineEdit::textChanged, this, [this] {
            applyEditorFont();
            applyColoring();
        });
        connect(_line, &QLineEdit::cursorPositionChanged, this, [this] { applyColoring(); });
    }
    connect(_controller, &VeltoTextController::textChanged, this, [this](const QString& t) {
        if (_syncing)
            return;
        _syncing = true;
        // setText would put the cursor at the end and clear the undo history, so it is called only
        // when the text differs.
        if (_line != nullptr && _line->text() != t)
            _line->setText(t);
        if (_multi != nullptr && _multi->toPlainText() != t)
            _multi->setPlainText(t);
        _syncing = false;
    });
    QWidget* ed = editor();
    ed->installEventFilter(this);
    ed->setAutoFillBackground(false);
    // Focus asked of the field goes to the editor, where eventFilter sees it.
    setFocusProxy(ed);
    if (_options.suffix != nullptr)
        setSuffix(_options.suffix);

    Qt::InputMethodHints hints = Qt::ImhNone;
    if (!_options.autocorrect || _options.obscure)
        hints |= Qt::ImhNoPredictiveText;
    if (_options.obscure)
        hints |= Qt::ImhHiddenText | Qt::ImhSensitiveData;
    if (_options.textCapitalization == VeltoTextCapitalization::none)
        hints |= Qt::ImhNoAutoUppercase;
    if (_options.textCapitalization == VeltoTextCapitalization::characters)
        hints |= Qt::ImhPreferUppercase;
    switch (_options.keyboardType.value_or(isMultiLine() ? VeltoKeyboardType::multiline
                                                         : VeltoKeyboardType::text)) {
        case VeltoKeyboardType::emailAddress:
            hints |= Qt::ImhEmailCharactersOnly;
            break;
        case VeltoKeyboardType::url:
            hints |= Qt::ImhUrlCharactersOnly;
            break;
        case VeltoKeyboardType::number:
            hints |= Qt::ImhPreferNumbers;
            break;
        default:
            break;
    }
    ed->setInputMethodHints(hints);
    if (_options.hint)
        setHint(*_options.hint);

    _ring = new VeltoDecorationLayer(this, 4, [this](QPainter* p, const QRectF& box) {
        if (showsFocusRing()) {
            paintVeltoShadow(p, box, veltoFieldRadius(box.height()),
                             {veltoWithAlpha(velto(this).accent, 0.14), 0, {}, 2});
        }
    });
    setSizePolicy(QSizePolicy::Expanding,
                  isMultiLine() ? QSizePolicy::Minimum : QSizePolicy::Fixed);
    applyStyle();
}

VeltoInput::~VeltoInput() {
    // A field destroyed while it holds secure entry gives it back here, so enable does not stay
    // without its disable.
    if (_secureEngaged) {
        _secureEngaged = false;
        SecureInputBridge::disable(this);
    }
}

QWidget* VeltoInput::editor() const {
    return _line != nullptr ? static_cast<QWidget*>(_line) : static_cast<QWidget*>(_multi);
}

QString VeltoInput::text() const {
    return _controller->text();
}

void VeltoInput::setText(const QString& text) {
    _controller->setText(text);
}

bool VeltoInput::isReadOnly() const {
    // A field with neither a caller's controller nor onChanged is read-only, so passing just an
    // initialValue gives a display field.
    return _options.readOnly || (_options.controller == nullptr && !_options.onChanged);
}

void VeltoInput::setObscure(bool obscure) {
    // Secure keyboard entry follows focus changes only, not this switch.
    _options.obscure = obscure;
    applyStyle();
}

void VeltoInput::setError(bool error) {
    _options.error = error;
    update();
    // The ring is a separate sibling widget, so update() on the field does not repaint it.
    _ring->update();
}

void VeltoInput::setSuffix(QWidget* suffix) {
    // The replaced suffix is hidden, not deleted, and remains a child of the field, so the same
    // widget can be put back later.
    if (_suffix && _suffix != suffix)
        _suffix->hide();
    _options.suffix = suffix;
    _suffix = suffix;
    if (suffix != nullptr) {
        suffix->setParent(this);
        suffix->show();
    }
    layoutParts();
}

void VeltoInput::setHint(const QString& hint) {
    _options.hint = hint;
    if (_line != nullptr) {
        _line->setPlaceholderText(hint);
        applyEditorFont();
    }
    if (_multi != nullptr)
        _multi->setPlaceholderText(hint);
}

void VeltoInput::setColoredPassword(ColoredPasswordController* coloring) {
    _coloring = coloring;
    if (coloring != nullptr) {
        connect(coloring, &ColoredPasswordController::enabledChanged, this,
                [this] { applyColoring(); });
    }
    applyColoring();
}

// Colours the text without changing it: an input method event with no text carries the formats. An
// empty list, sent when there is no coloring or the text is obscured, clears those of an earlier
// call.
void VeltoInput::applyColoring() {
    if (_line == nullptr)
        return;
    QList<QInputMethodEvent::Attribute> attributes;
    if (_coloring && !_options.obscure) {
        // Formats of a line edit are given relative to the cursor.
        const int cursor = _line->cursorPosition();
        for (const QTextLayout::FormatRange& r :
             _coloring->formatsFor(_line->text(), velto(this))) {
            // With the cursor at 5, a range starting at character 2 is sent as start -3.
            attributes.append(
                {QInputMethodEvent::TextFormat, r.start - cursor, r.length, r.format});
        }
    }
    QInputMethodEvent event(QString(), attributes);
    QCoreApplication::sendEvent(_line, &event);
}

// Bare and large together give 20 at weight 600; every other mix takes 15 when large and 13.5 when
// not. Height stays unset for a monospace field unless it is bare, so applyStyle checks it before
// use.
VeltoTextStyle VeltoInput::textStyle() const {
    const VeltoColorScheme& c = velto(this);
    VeltoTextStyle s;
    s.mono = _options.monospace;
    s.size = 13;
    s.weight = 400;
    s.letterSpacing = _options.monospace ? 0.5 : -0.1;
    if (!_options.monospace)
        s.height = 1.5;
    if (_options.bare && _options.large) {
        s.size = 20;
        s.weight = 600;
        s.height = 1.25;
        s.letterSpacing = -0.3;
    } else {
        s.size = _options.large ? 15 : 13.5;
        if (_options.bare)
            s.height = 1.4;
        s.letterSpacing = _options.monospace ? 0.5 : -0.1;
    }
    s.color = c.textPrimary;
    return s;
}

VeltoTextStyle VeltoInput::placeholderStyle() const {
    VeltoTextStyle s = textStyle();
    s.mono = false;
    s.color = velto(this).textTertiary;
    s.letterSpacing = -0.1;
    s.height = 1.5;
    return s;
}

// Derives the editor's look and behaviour from _options and the theme, so it can run again after a
// theme switch or setObscure. The palette goes on the editor: set on the field, it would raise
// PaletteChange and bring changeEvent back here.
void VeltoInput::applyStyle() {
    const VeltoColorScheme& c = velto(this);
    QWidget* ed = editor();
    const VeltoTextStyle style = textStyle();
    applyEditorFont();
    QPalette pal = veltoTheme(this).palette();
    pal.setColor(QPalette::Text, style.color);
    pal.setColor(QPalette::PlaceholderText, c.textTertiary);
    // The field paints the fill itself, and a transparent editor lets it show through.
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Window, Qt::transparent);
    ed->setPalette(pal);
    const bool readOnly = isReadOnly();
    // Obscured text that cannot be edited takes neither the mouse nor focus by click or Tab.
    const bool unselectable = readOnly && _options.obscure;
    if (_line != nullptr) {
        _line->setEchoMode(_options.obscure ? QLineEdit::Password : QLineEdit::Normal);
        _line->setReadOnly(readOnly);
    }
    if (_multi != nullptr) {
        _multi->setReadOnly(readOnly);
        if (style.height) {
            // Line height as a multiple of the size.
            QTextCursor cursor(_multi->document());
            cursor.select(QTextCursor::Document);
            QTextBlockFormat format;
            format.setLineHeight(*style.height * 100, QTextBlockFormat::ProportionalHeight);
            cursor.mergeBlockFormat(format);
        }
    }
    ed->setAttribute(Qt::WA_TransparentForMouseEvents, unselectable);
    ed->setFocusPolicy(unselectable ? Qt::NoFocus : Qt::StrongFocus);
    applyColoring();
    // Comes after the font is set, since the height of a one-line editor is taken from its
    // metrics.
    layoutParts();
    updateGeometry();
    update();
}

// A one-line field draws its placeholder in its own font: while it is empty it takes the
// placeholder's face, so a monospace field's hint reads in the text face like every other hint.
void VeltoInput::applyEditorFont() {
    QWidget* ed = editor();
    const QFont font =
        _line != nullptr && _line->text().isEmpty() && !_options.hint.value_or(QString()).isEmpty()
            ? placeholderStyle().font()
            : textStyle().font();
    // Runs on each text change of a one-line field; an equal font is left alone to spare the
    // editor a font change and relayout.
    if (!(ed->font() == font))
        ed->setFont(font);
}

QColor VeltoInput::currentFill() const {
    const VeltoColorScheme& c = velto(this);
    return _focused ? c.surface : c.fill;
}

QColor VeltoInput::currentBorder() const {
    const VeltoColorScheme& c = velto(this);
    // Error comes before focus, so a field in error keeps the danger border while it is edited.
    if (_options.error)
        return c.danger;
    if (_focused)
        return c.accent;
    return Qt::transparent;
}

qreal VeltoInput::currentBorderWidth() const {
    return _focused ? 1.2 : 1.0;
}

bool VeltoInput::showsFocusRing() const {
    return !_options.bare && _focused && !_options.error;
}

QSize VeltoInput::sizeHint() const {
    if (_options.bare) {
        const qreal lh = textStyle().lineHeight();
        const int lines = isMultiLine() ? std::max(_options.minLines.value_or(1), 1) : 1;
        int h = int(std::ceil(lh * lines));
        if (_suffix)
            h = std::max(h, suffixSize(_suffix).height());
        return {200, h};
    }
    if (isMultiLine()) {
        const qreal lh = textStyle().lineHeight();
        const int lines = std::max(_options.minLines.value_or(1), 1);
        // 16 is the inset of 8 above and below from layoutParts. At a line height of 20, six lines
        // give 136, while three give 76 and are raised to 88.
        return {240, std::max(88, int(std::ceil(lh * lines + 16)))};
    }
    return {240, _options.large ? 44 : 38};
}

QSize VeltoInput::minimumSizeHint() const {
    return {60, sizeHint().height()};
}

void VeltoInput::layoutParts() {
    QWidget* ed = editor();
    if (ed == nullptr)
        return;
    const bool multi = isMultiLine();
    const int h = height();
    int left = 0;
    int right = width();
    int top = 0;
    int bottom = h;
    const int suffixGap = _options.bare ? 8 : 6;
    if (!_options.bare) {
        // 33 with an icon: inset 10, icon 15, gap 8. paintEvent centres the icon at 17.5, so the
        // two must change together.
        left = _options.leadingIcon ? 10 + 15 + 8 : 12;
        right = width() - ((_suffix ? 6 : 12) + int(veltoFieldInsetExtra));
        if (multi) {
            top = 8;
            bottom = h - 8;
        }
    }
    if (_suffix) {
        const QSize s = suffixSize(_suffix);
        const int sy = multi ? top : (h - s.height()) / 2;
        _suffix->setGeometry(right - s.width(), sy, s.width(), s.height());
        // The text area ends before the suffix: one 28 wide takes 34 from a framed field and 36
        // from a bare one.
        right -= s.width() + suffixGap;
    }
    if (multi) {
        ed->setGeometry(left, top, std::max(0, right - left), std::max(0, bottom - top));
    } else {
        const int eh = std::min(h, int(std::ceil(QFontMetricsF(ed->font()).height())) + 4);
        // A line edit insets its text by 2; move it out so the text starts at the inset.
        constexpr int kLineEditMargin = 2;
        // The width grows by the same 2, so the right edge stays put: from 12 to 200 becomes x 10,
        // width 190.
        ed->setGeometry(left - kLineEditMargin, (h - eh) / 2,
                        std::max(0, right - left + kLineEditMargin), eh);
    }
}

void VeltoInput::resizeEvent(QResizeEvent*) {
    layoutParts();
}

void VeltoInput::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) {
        applyStyle();  // a theme switch
    }
    QWidget::changeEvent(event);
}

void VeltoInput::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Focus is taken on the first show only; a field hidden and shown again leaves it where it is.
    if (_options.autofocus && !_autofocused) {
        _autofocused = true;
        editor()->setFocus(Qt::OtherFocusReason);
    }
}

void VeltoInput::focusChanged(bool focused) {
    if (focused == _focused)
        return;
    _focused = focused;
    // _secureEngaged pairs enable with disable. Focus loss tests it and not obscure, so a field
    // uncovered by setObscure while focused still gives secure entry back.
    if (_options.obscure && focused && !_secureEngaged) {
        _secureEngaged = true;
        SecureInputBridge::enable(this);
    } else if (!focused && _secureEngaged) {
        _secureEngaged = false;
        SecureInputBridge::disable(this);
    }
    update();
    _ring->update();
}

bool VeltoInput::eventFilter(QObject* watched, QEvent* event) {
    if (watched == editor()) {
        if (event->type() == QEvent::FocusIn)
            focusChanged(true);
        if (event->type() == QEvent::FocusOut)
            focusChanged(false);
        if (_multi != nullptr && event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            // Ctrl+Enter submits a multi-line field, and returning true keeps the key from the
            // editor; plain Enter goes through and breaks the line.
            if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
                (key->modifiers() & Qt::ControlModifier)) {
                if (_options.onSubmitted)
                    _options.onSubmitted(text());
                emit submitted(text());
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void VeltoInput::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A bare field paints nothing itself, and layoutParts keeps no room for a leading icon in it.
    if (!_options.bare) {
        const qreal bw = currentBorderWidth();
        // A pen is centred on its path; half its width inwards, 0.6 for 1.2, keeps the stroke
        // inside the widget.
        const QRectF box = QRectF(rect()).adjusted(bw / 2, bw / 2, -bw / 2, -bw / 2);
        p.setBrush(currentFill());
        const QColor border = currentBorder();
        p.setPen(border.alpha() > 0 ? QPen(border, bw) : QPen(Qt::NoPen));
        p.drawRoundedRect(box, veltoFieldRadius(height()), veltoFieldRadius(height()));
        if (_options.leadingIcon) {
            const qreal cy = isMultiLine() ? 8 + textStyle().lineHeight() / 2 + 4 : height() / 2.0;
            paintVeltoIcon(&p, *_options.leadingIcon, {10 + 7.5, cy}, 15,
                           velto(this).textSecondary);
        }
    }
}

// ---- VeltoSearchBar

VeltoSearchBar::VeltoSearchBar(QString hint, VeltoTextController* controller,
                               std::function<void(const QString&)> onChanged, QWidget* parent)
    : QWidget(parent), _onChanged(std::move(onChanged)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    VeltoInputOptions options;
    options.controller = controller;
    options.hint = hint;
    options.leadingIcon = VeltoIcons::search;
    options.autocorrect = false;
    // Being set even without a caller's handler, this also keeps isReadOnly from locking the field
    // for lack of one.
    options.onChanged = [this](const QString& t) {
        if (_onChanged)
            _onChanged(t);
    };
    _input = new VeltoInput(options);
    layout->addWidget(_input);
    _clear = new VeltoIconButton(
        VeltoIcons::close,
        [this] {
            _input->controller()->clear();
            // A change made on the controller does not reach the field's onChanged, so the caller
            // is told here.
            if (_onChanged)
                _onChanged(QString());
            _input->editor()->setFocus(Qt::OtherFocusReason);
        },
        {}, 28);
    _clear->setAccessibleName(veltoText(this, QStringLiteral("Clear"), QStringLiteral("清除")));
    // Gives the button, created without a parent, to the input; with empty text, sync alone would
    // leave it without one.
    _input->setSuffix(_clear);
    connect(_input->controller(), &VeltoTextController::textChanged, this, [this] { sync(); });
    setFocusProxy(_input);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    sync();
}

void VeltoSearchBar::sync() {
    const bool hasText = !_input->text().isEmpty();
    // Without a suffix the text area runs on into the button's place.
    _input->setSuffix(hasText ? _clear : nullptr);
    _clear->setVisible(hasText);
}
