#pragma once

// The small views the sync screens are built from: the sub-page bar, group headers, the method
// cards and action rows (each one button), a run's statistic, the health card's status dot, a
// tinted box with an icon and a line of text, and the expander row of an advanced section.

#include <QWidget>
#include <functional>
#include <optional>

#include "design_system/controls/velto_pressable.h"
#include "design_system/icons/velto_icons.h"
#include "design_system/tokens/velto_color_scheme.h"
#include "vault_ui/sync/sync_texts.h"

class QVBoxLayout;
class VeltoLabel;

namespace tessaro::ui {

// The bar above a settings sub-page: a back control (left chevron and the title) that leaves the
// route, and a hairline under it.
class SyncPageBar : public QWidget {
    Q_OBJECT
public:
    SyncPageBar(QString title, std::function<void()> onBack, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {320, 51}; }
    void setTitle(const QString& title);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QWidget* _back;
};

// A title and, under it, a subtitle (none when empty).
class SyncGroupHeader : public QWidget {
    Q_OBJECT
public:
    SyncGroupHeader(const QString& title, const QString& subtitle, QWidget* parent = nullptr);
};

// One method to choose: an icon in a tinted tile, title, subtitle and a chevron; one button
// announced as "title,subtitle", enabled only with a handler.
class SyncMethodCard : public VeltoPressable {
    Q_OBJECT
public:
    SyncMethodCard(VeltoIcons icon, const QString& title, const QString& subtitle,
                   std::function<void()> onTap, QWidget* parent = nullptr);
    bool isInteractive() const override { return static_cast<bool>(_onTap); }

protected:
    void onTap() override;
    void paintEvent(QPaintEvent*) override;

private:
    VeltoIcons _icon;
    std::function<void()> _onTap;
};

// One action of the health view: icon, title, the value right-aligned on one line, a chevron;
// the destructive one in the danger tone. One button announced as its title.
class SyncActionRow : public VeltoPressable {
    Q_OBJECT
public:
    SyncActionRow(VeltoIcons icon, const QString& title, std::optional<QString> value,
                  bool destructive, std::function<void()> onTap, QWidget* parent = nullptr);
    bool isInteractive() const override { return static_cast<bool>(_onTap); }
    QString value() const { return _value.value_or(QString()); }
    QSize sizeHint() const override;

protected:
    void onTap() override;
    void paintEvent(QPaintEvent*) override;

private:
    VeltoIcons _icon;
    QString _title;
    std::optional<QString> _value;
    bool _destructive;
    std::function<void()> _onTap;
};

// A run's figure: its label and then the value in tabular figures (warning colour on request).
class SyncStat : public QWidget {
    Q_OBJECT
public:
    SyncStat(const QString& label, int value, bool warning, QWidget* parent = nullptr);
    bool warns() const { return _warning; }

private:
    bool _warning;
};

// The health card's round dot in its tone.
class SyncStatusDot : public QWidget {
    Q_OBJECT
public:
    explicit SyncStatusDot(HealthTone tone, QWidget* parent = nullptr);
    HealthTone tone() const { return _tone; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    HealthTone _tone;
};

// A rounded box in a fill token with an icon and a wrapping line of text, both in `ink`.
class SyncNoticeBox : public QWidget {
    Q_OBJECT
public:
    using Token = QColor VeltoColorScheme::*;
    SyncNoticeBox(VeltoIcons icon, const QString& text, Token fill, Token ink,
                  QWidget* trailing = nullptr, QWidget* parent = nullptr);
    QString text() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Token _fill;
    VeltoLabel* _label;
};

// The expander row "Advanced" with a chevron that turns a quarter turn when open.
class SyncAdvancedToggle : public VeltoPressable {
    Q_OBJECT
public:
    SyncAdvancedToggle(const QString& label, bool open, std::function<void()> onToggle,
                       QWidget* parent = nullptr);
    bool isOpen() const { return _open; }
    bool isInteractive() const override { return true; }
    QSize sizeHint() const override;

protected:
    void onTap() override;
    void paintEvent(QPaintEvent*) override;

private:
    QString _label;
    bool _open;
    qreal _turn;
    std::function<void()> _onToggle;
};

// A column of rows separated by hairlines, on the card surface.
QWidget* syncRowsCard(const QList<QWidget*>& rows);

// Gives the keyboard back to the input named `name` under `root` once the rebuilt views are
// shown (a hidden widget cannot take the focus), with its cursor at `cursor`.
void restoreFocus(QWidget* root, const QString& name, int cursor);

// Removes and deletes every item of `layout` (widgets and nested layouts).
void clearLayout(QLayout* layout);

}  // namespace tessaro::ui
