#pragma once

#include <QMargins>
#include <QWidget>

#include <functional>
#include <optional>

#include "design_system/controls/velto_pressable.h"
#include "design_system/icons/velto_icons.h"
#include "design_system/tokens/velto_color_scheme.h"

class QVariantAnimation;
class QGraphicsOpacityEffect;
class VeltoButton;
class VeltoTween;

// A rounded fill in one colour token of the scheme in force, and nothing else: the plain block
// behind a group of rows, a tile or a box, whatever the caller lays on it. It reads the token at
// each paint, so it follows a theme switch.
class VeltoSurface : public QWidget {
    Q_OBJECT
public:
    using ColorToken = QColor VeltoColorScheme::*;

    explicit VeltoSurface(ColorToken color = &VeltoColorScheme::surface, qreal radius = 12,
                          QWidget* parent = nullptr);

    QColor currentColor() const;
    qreal radius() const { return _radius; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    ColorToken _color;
    qreal _radius;
};

// The standard surface container: `surface`, corner radius 12, inner insets 18 (14 compact, or
// the given padding). With onTap it shows hover and press feedback and is one button.
class VeltoCard : public VeltoPressable {
    Q_OBJECT
public:
    explicit VeltoCard(QWidget* child, std::optional<QMargins> padding = std::nullopt,
                       bool compact = false, qreal radius = 12, std::function<void()> onTap = {},
                       QWidget* parent = nullptr);

    QWidget* child() const { return _child; }
    QMargins padding() const;
    bool isInteractive() const override { return static_cast<bool>(_onTap); }
    QColor currentBackground() const;
    // A 1 px border in the scheme's border colour around the fill (a surface standing on the
    // page's own background, such as a sheet of details).
    void setBordered(bool bordered);
    bool isBordered() const { return _bordered; }

protected:
    void onTap() override;
    void paintEvent(QPaintEvent*) override;

private:
    bool _bordered = false;
    QWidget* _child;
    std::optional<QMargins> _padding;
    bool _compact;
    qreal _radius;
    std::function<void()> _onTap;
};

// What a pane shows when it has nothing to list. The entrance (fade, a short slide up) plays once.
class VeltoEmptyState : public QWidget {
    Q_OBJECT
public:
    VeltoEmptyState(VeltoIcons icon, QString title, std::optional<QString> message = std::nullopt,
                    VeltoButton* action = nullptr, QWidget* parent = nullptr);

    void setTitle(const QString& title);  // never replays the entrance
    qreal entranceProgress() const;
    int entranceCount() const { return _entrances; }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeColumn();

    QWidget* _column;
    class VeltoLabel* _title;
    VeltoTween* _entrance;
    QGraphicsOpacityEffect* _fade;
    int _entrances = 0;
};

// A pulsing placeholder block. Without a width it takes the full available width.
class VeltoSkeleton : public QWidget {
    Q_OBJECT
public:
    VeltoSkeleton(std::optional<qreal> width, qreal height, qreal radius,
                  QWidget* parent = nullptr);
    QColor currentColor() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    std::optional<qreal> _width;
    qreal _height;
    qreal _radius;
    QVariantAnimation* _pulse;
};

// `lines` placeholder lines: full, full, 220, 180, 120, then 200 each.
class VeltoSkeletonLines : public QWidget {
    Q_OBJECT
public:
    explicit VeltoSkeletonLines(int lines, QWidget* parent = nullptr);
    static std::optional<qreal> lineWidth(int index);  // none: full width
};

// A placeholder list row: a 32 x 32 block and two lines of slightly varying widths.
class VeltoSkeletonListTile : public QWidget {
    Q_OBJECT
public:
    explicit VeltoSkeletonListTile(QWidget* parent = nullptr);
};
