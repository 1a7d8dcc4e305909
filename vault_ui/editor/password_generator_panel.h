#pragma once

// The one generator control: a random password, a word passphrase or a PIN from the password
// generator service, shown with its strength, with the options of the chosen mode. Every change
// of an option asks for a new value at once; only the newest request's answer is shown, so
// answers that arrive out of order never overwrite a later one. Options are not kept: every
// panel starts from the defaults. A change of the window's language rewrites the panel's texts
// and keeps its value and options.

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app_core/models/service_records.h"
#include "app_core/state/state.h"

class QStackedWidget;
class VeltoLabel;
class VeltoSegmentedBase;
class VeltoSlider;
class VeltoToggle;
class VeltoInput;
class ColoredPasswordText;
class PasswordStrengthMeter;

namespace tessaro::ui {

class GeneratorOptionChoices;
class GeneratorSeparatorChips;

enum class GeneratorMode { random, passphrase, pin };

class PasswordGeneratorPanel : public QWidget {
    Q_OBJECT
public:
    struct Options {
        QList<GeneratorMode> modes = {GeneratorMode::random, GeneratorMode::passphrase,
                                      GeneratorMode::pin};
        GeneratorMode initialMode = GeneratorMode::random;
        // Shown (and scored) instead of a first generated value when not empty.
        std::optional<QString> initialValue;
        bool compact = false;
        std::function<void(const QString&)> onGenerated;  // every value the panel applies
        std::function<void(const QString&)> onCopy;       // shows the Copy button when given
    };
    PasswordGeneratorPanel(state::ProviderContainer& ref, Options options,
                           QWidget* parent = nullptr);
    ~PasswordGeneratorPanel() override;

    GeneratorMode mode() const { return _mode; }
    const QString& value() const { return _value; }
    int score() const { return _score; }
    int generation() const { return _generation; }

    // What the controls do (tests drive these as a tap or a drag would).
    void setMode(GeneratorMode mode);
    void setLength(qreal value);
    enum class CharClass { symbols, digits, upper, lower };
    void setCharClass(CharClass which, bool on);
    void setAmbiguous(bool on);
    void setCustom(bool on);
    void setCustomText(const QString& text);
    void setWords(qreal value);
    void setSeparator(const QString& separator);
    void setCapitalize(bool on);
    void setIncludeNumber(bool on);
    void setPinLength(qreal value);
    QCoro::Task<void> regenerate();

    // Whether the panel shows its phone form (option pills, larger chips, the strength sentence).
    bool touchForm() const { return _touchForm; }

    // The request the current mode sends.
    PasswordGenOptions randomOptions() const;
    PassphraseGenOptions passphraseOptions() const;
    PasswordGenOptions pinOptions() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QCoro::Task<void> evaluate(QString text);
    void setStepped(int& field, qreal value, int min, int max);
    void setOption(bool& field, bool on);
    // Makes every control anew from the state (at creation and in a new language).
    void build();
    QWidget* buildRandomRows(QWidget* parent);
    QWidget* buildPassphraseRows(QWidget* parent);
    QWidget* buildPinRows(QWidget* parent);
    void showValue();
    void refreshControls();
    bool touch() const;
    // Follows the window into or out of the phone layout.
    void followLayout();

    state::ProviderContainer& _ref;
    Options _options;
    GeneratorMode _mode = GeneratorMode::random;
    int _generation = 0;
    int _length = 20;
    bool _symbols = true, _digits = true, _upper = true, _lower = true;
    bool _avoidAmbiguous = false;
    bool _useCustom = false;
    QString _customText;
    int _words = 5;
    QString _separator = QStringLiteral(".");
    bool _capitalize = false;
    bool _includeNumber = true;
    int _pinLength = 6;
    QString _value;
    int _score = 0;

    QWidget* _body = nullptr;  // every control; replaced whole when the language changes
    bool _rebuildPending = false;
    ColoredPasswordText* _valueText = nullptr;
    VeltoLabel* _dash = nullptr;
    QWidget* _meterHolder = nullptr;
    VeltoSegmentedBase* _modeSegment = nullptr;
    QStackedWidget* _modeRows = nullptr;
    VeltoLabel* _lengthLabel = nullptr;
    VeltoLabel* _wordsLabel = nullptr;
    VeltoLabel* _pinLabel = nullptr;
    GeneratorOptionChoices* _classChoices = nullptr;
    VeltoToggle* _ambiguousToggle = nullptr;
    VeltoToggle* _customToggle = nullptr;
    QWidget* _customBox = nullptr;
    GeneratorOptionChoices* _phraseChoices = nullptr;
    GeneratorSeparatorChips* _separatorChips = nullptr;
    bool _touchForm = false;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace tessaro::ui
