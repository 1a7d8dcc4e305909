#pragma once

#include <QObject>
#include <QTextLayout>

#include <optional>

#include "design_system/controls/velto_label.h"
#include "design_system/theme/velto_clock.h"
#include "design_system/tokens/velto_color_scheme.h"

// A password drawn for reading back: digits in accent, ASCII letters in textPrimary, everything
// else (symbols, spaces, non-ASCII letters, emoji) in danger, in the monospaced face.
class ColoredPasswordText : public VeltoLabel {
    Q_OBJECT
public:
    ColoredPasswordText(QString text, qreal fontSize = 13, int fontWeight = 400,
                        qreal letterSpacing = 0.5, std::optional<int> maxLines = std::nullopt,
                        bool ellipsis = false, QWidget* parent = nullptr);
};

// Colours the text of an editable password field while enabled (attach with
// VeltoInput::setColoredPassword).
class ColoredPasswordController : public QObject {
    Q_OBJECT
public:
    explicit ColoredPasswordController(QObject* parent = nullptr);
    bool enabled() const { return _enabled; }
    // Notifies only when the value changes.
    void setEnabled(bool enabled);
    // The per-character formats of `text` (none while disabled or for an empty text).
    QList<QTextLayout::FormatRange> formatsFor(const QString& text,
                                               const VeltoColorScheme& c) const;

signals:
    void enabledChanged(bool enabled);

private:
    bool _enabled = true;
};

// A 0..4 strength score as a thin bar, or as a label with a coloured dot and a tooltip.
class PasswordStrengthMeter : public QWidget {
    Q_OBJECT
public:
    PasswordStrengthMeter(int score, std::optional<QString> label = std::nullopt, QString hint = {},
                          bool showDot = false, QWidget* parent = nullptr);

    int score() const { return _score; }  // clamped
    QColor scoreColor() const;
    // Fractions of the bar: coloured (score + 1) / 5, track (4 - score) / 5.
    int coloredFlex() const { return _score + 1; }
    int trackFlex() const { return 4 - _score; }
    bool tooltipShown() const { return _tooltipShown; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

    static QColor colorForScore(const VeltoColorScheme& c, int score);

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    int _score;
    std::optional<QString> _label;
    QString _hint;
    bool _showDot;
    std::unique_ptr<VeltoTimer> _tooltipTimer;
    bool _tooltipShown = false;
};
