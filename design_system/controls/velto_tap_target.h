#pragma once

#include <functional>
#include <optional>

#include "design_system/controls/velto_pressable.h"
#include "design_system/tokens/velto_text.h"

// Turns any content into one announced target: a button named `semanticLabel`. With
// `handlesTap` it reacts to taps itself (on transparent parts too); otherwise the content or an
// enclosing element handles them and the target only supplies the announcement (then always
// announced as enabled).
class VeltoTapTarget : public VeltoPressable {
    Q_OBJECT
public:
    VeltoTapTarget(QWidget* child, QString semanticLabel = {}, std::function<void()> onTap = {},
                   bool handlesTap = true, QString tooltip = {}, QWidget* parent = nullptr);

    QWidget* child() const { return _child; }
    void setOnTap(std::function<void()> onTap);
    bool isInteractive() const override { return _handlesTap && static_cast<bool>(_onTap); }
    bool isAnnouncedEnabled() const { return static_cast<bool>(_onTap) || !_handlesTap; }

protected:
    void onTap() override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QWidget* _child;
    std::function<void()> _onTap;
    bool _handlesTap;
};

// An inline link in running text. Without an action it is dimmed to 0.4 and inert.
class VeltoTextLink : public VeltoPressable {
    Q_OBJECT
public:
    VeltoTextLink(QString label, std::function<void()> onTap = {},
                  std::optional<VeltoTextStyle> style = std::nullopt, QColor color = {},
                  QWidget* parent = nullptr);

    void setOnTap(std::function<void()> onTap);
    bool isInteractive() const override { return static_cast<bool>(_onTap); }
    VeltoTextStyle currentStyle() const;
    // Lines of a link that wraps (given less than its natural width) are aligned so.
    void setAlignment(Qt::Alignment alignment);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void onTap() override;
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QString _label;
    std::function<void()> _onTap;
    std::optional<VeltoTextStyle> _style;
    QColor _color;
    Qt::Alignment _alignment = Qt::AlignLeft;
};
