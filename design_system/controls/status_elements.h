#pragma once

#include <QWidget>

#include <functional>
#include <optional>

#include "design_system/controls/velto_pressable.h"
#include "design_system/icons/velto_icons.h"
#include "design_system/tokens/velto_tones.h"

class VeltoLabel;

// A pill label, optionally removable through a 14 x 14 close chip.
class VeltoBadge : public QWidget {
    Q_OBJECT
public:
    VeltoBadge(QString label, VeltoBadgeTone tone = VeltoBadgeTone::neutral,
               std::optional<VeltoIcons> icon = std::nullopt, bool small = false,
               std::function<void()> onRemove = {}, QWidget* parent = nullptr);

    QRectF closeChipRect() const;  // empty without onRemove
    bool isChipHovered() const { return _chipHovered; }
    qreal rightInset() const { return _onRemove ? 2 : 8; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    qreal textSize() const { return _small ? 10.5 : 11; }

    QString _label;
    VeltoBadgeTone _tone;
    std::optional<VeltoIcons> _icon;
    bool _small;
    std::function<void()> _onRemove;
    bool _chipHovered = false;
    bool _chipPressed = false;
};

// A tinted explanatory box; `compact` is the one-line form.
class HintCard : public QWidget {
    Q_OBJECT
public:
    HintCard(VeltoIcons icon, HintTone tone, std::optional<QString> title, QString body,
             bool compact = false, QWidget* parent = nullptr);

    // The one line of the compact form (title, " · ", body).
    QString compactText() const;
    bool hasTitleLabel() const;
    bool hasBodyLabel() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    HintTone _tone;
    std::optional<QString> _title;
    QString _body;
    bool _compact;
    VeltoLabel* _titleLabel = nullptr;
    VeltoLabel* _bodyLabel = nullptr;
    VeltoLabel* _lineLabel = nullptr;
};

// A statistic tile; with onTap it is one button ("label value") with hover and press feedback.
class StatCard : public VeltoPressable {
    Q_OBJECT
public:
    StatCard(QString label, QString value, VeltoIcons icon, StatTone tone = StatTone::neutral,
             std::optional<QString> caption = std::nullopt, QColor captionColor = {},
             std::function<void()> onTap = {}, QWidget* parent = nullptr);

    bool isInteractive() const override { return static_cast<bool>(_onTap); }
    QColor currentBackground() const;
    QColor valueColor() const;

protected:
    void onTap() override;
    void paintEvent(QPaintEvent*) override;

private:
    QString _value;
    VeltoIcons _icon;
    StatTone _tone;
    std::function<void()> _onTap;
    VeltoLabel* _valueLabel;
};

// A glowing dot with the sync state's label and, for the synced state, how long ago it ran.
class SyncStatusBadge : public QWidget {
    Q_OBJECT
public:
    SyncStatusBadge(VeltoSyncState state, QString label,
                    std::optional<QString> detail = std::nullopt, QWidget* parent = nullptr);
    void setState(VeltoSyncState state, const QString& label, std::optional<QString> detail);
    bool showsDetail() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    VeltoSyncState _state;
    QString _label;
    std::optional<QString> _detail;
};
