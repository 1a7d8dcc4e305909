#pragma once

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

#include "design_system/icons/velto_icons.h"
#include "design_system/tokens/velto_text.h"

class QLineEdit;
class QPlainTextEdit;
class QValidator;
class VeltoDecorationLayer;
class VeltoIconButton;
class ColoredPasswordController;

// The text of an input, shared between the input and its owner (who may also set it).
class VeltoTextController : public QObject {
    Q_OBJECT
public:
    explicit VeltoTextController(QString text = {}, QObject* parent = nullptr);
    const QString& text() const { return _text; }
    void setText(const QString& text);
    void clear() { setText({}); }

signals:
    void textChanged(const QString& text);

private:
    QString _text;
};

// Connects obscured inputs to the system's secure keyboard entry. The main window installs the
// hooks for its own widgets (the App frame binds them to its secure-input service); a window
// without hooks (the quick access panel) simply never requests it.
struct SecureInputBridge {
    struct Hooks {
        std::function<void()> enable;
        std::function<void()> disable;
    };
    // Hooks for `scope`'s window, or for the whole application when `scope` is null.
    static void install(QWidget* scope, Hooks hooks);
    static void enable(const QWidget* from);
    static void disable(const QWidget* from);
};

enum class VeltoKeyboardType { text, emailAddress, url, number, multiline };
enum class VeltoTextCapitalization { none, sentences, words, characters };

struct VeltoInputOptions {
    VeltoTextController* controller = nullptr;  // the caller's; else the input owns one
    std::optional<QString> initialValue;
    std::optional<QString> hint;
    std::optional<VeltoIcons> leadingIcon;
    QWidget* suffix = nullptr;
    bool monospace = false;
    bool obscure = false;
    bool large = false;
    bool readOnly = false;
    bool error = false;
    std::function<void(const QString&)> onChanged;
    std::optional<VeltoKeyboardType> keyboardType;
    VeltoTextCapitalization textCapitalization = VeltoTextCapitalization::none;
    bool autocorrect = true;
    QStringList autofillHints;
    std::function<void(const QString&)> onSubmitted;
    int maxLines = 1;
    std::optional<int> minLines;
    bool autofocus = false;
    bool bare = false;  // no box: for inputs inside a field cell
    QValidator* inputFormatter = nullptr;
};

// The one text field of the application: a rounded box with an optional leading icon and
// trailing element, a focus ring, an error border, obscured entry for secrets, and a box-less
// form for field cells.
class VeltoInput : public QWidget {
    Q_OBJECT
public:
    explicit VeltoInput(VeltoInputOptions options = {}, QWidget* parent = nullptr);
    ~VeltoInput() override;

    QString text() const;
    void setText(const QString& text);
    VeltoTextController* controller() const { return _controller; }
    QWidget* editor() const;
    QLineEdit* lineEdit() const { return _line; }
    QPlainTextEdit* textEdit() const { return _multi; }

    void setObscure(bool obscure);
    void setError(bool error);
    void setSuffix(QWidget* suffix);
    void setHint(const QString& hint);
    void setColoredPassword(ColoredPasswordController* coloring);

    bool isReadOnly() const;
    bool isMultiLine() const { return _options.maxLines != 1; }
    bool isObscure() const { return _options.obscure; }
    bool hasError() const { return _options.error; }
    bool isFocused() const { return _focused; }
    bool secureEngaged() const { return _secureEngaged; }
    const VeltoInputOptions& options() const { return _options; }

    VeltoTextStyle textStyle() const;
    VeltoTextStyle placeholderStyle() const;
    // Colours of the box in its current state.
    QColor currentFill() const;
    QColor currentBorder() const;
    qreal currentBorderWidth() const;
    bool showsFocusRing() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void textEdited(const QString& text);
    void submitted(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void applyStyle();
    void applyEditorFont();
    void applyColoring();
    void layoutParts();
    void focusChanged(bool focused);

    VeltoInputOptions _options;
    VeltoTextController* _controller;
    bool _ownsController = false;
    QLineEdit* _line = nullptr;
    QPlainTextEdit* _multi = nullptr;
    QPointer<QWidget> _suffix;
    VeltoDecorationLayer* _ring;
    QPointer<ColoredPasswordController> _coloring;
    bool _focused = false;
    bool _secureEngaged = false;
    bool _syncing = false;
    bool _autofocused = false;
};

// A VeltoInput with the search icon and, while there is text, a clear button that empties the
// field, reports "" and keeps the focus in the field.
class VeltoSearchBar : public QWidget {
    Q_OBJECT
public:
    VeltoSearchBar(QString hint, VeltoTextController* controller = nullptr,
                   std::function<void(const QString&)> onChanged = {}, QWidget* parent = nullptr);
    VeltoInput* input() const { return _input; }
    VeltoIconButton* clearButton() const { return _clear; }

private:
    void sync();

    VeltoInput* _input;
    VeltoIconButton* _clear;
    std::function<void(const QString&)> _onChanged;
};
