#pragma once

#include <functional>
#include <optional>

#include "design_system/controls/velto_pressable.h"
#include "design_system/icons/velto_icons.h"
#include "design_system/tokens/velto_color_scheme.h"

class VeltoDecorationLayer;
class VeltoTween;

enum class VeltoButtonVariant { primary, secondary, ghost, soft };
enum class VeltoButtonSize { sm, md, lg };

struct VeltoButtonMetrics {
    qreal height;
    qreal inset;
    qreal fontSize;
    qreal gap;
};
VeltoButtonMetrics veltoButtonMetrics(VeltoButtonSize size);

// The resolved colours of one button. A non-destructive primary button paints its fixed gradient
// instead of `background` (gradient = true).
struct VeltoButtonVisual {
    QColor background, foreground, border, hoverBackground, pressedBackground;
    bool gradient = false;
};
VeltoButtonVisual veltoButtonVisual(const VeltoColorScheme& c, VeltoButtonVariant variant,
                                    bool destructive);
// The colour's opacity multiplied by `factor` and clamped to 0..maximum.
QColor veltoDeepenSoft(const QColor& color, qreal factor, qreal maximum);

struct VeltoButtonOptions {
    VeltoButtonVariant variant = VeltoButtonVariant::primary;
    VeltoButtonSize size = VeltoButtonSize::md;
    std::optional<VeltoIcons> leadingIcon;
    std::optional<VeltoIcons> trailingIcon;
    bool fullWidth = false;
    bool destructive = false;
    bool loading = false;
    bool disabled = false;
};

// The text button of every dialog, card and page. Interactive exactly when it has an action and
// is neither loading nor disabled; otherwise dimmed to 0.45, arrow cursor, no focus.
class VeltoButton : public VeltoPressable {
    Q_OBJECT
public:
    VeltoButton(QString label, std::function<void()> onPressed = {},
                VeltoButtonOptions options = {}, QWidget* parent = nullptr);

    void setLabel(const QString& label);
    void setOnPressed(std::function<void()> onPressed);
    void setOptions(const VeltoButtonOptions& options);
    void setLoading(bool loading);
    void setDisabled(bool disabled);

    const QString& label() const { return _label; }
    const VeltoButtonOptions& options() const { return _options; }
    bool isInteractive() const override;
    // What the button shows now (the state-resolved background; the gradient for primary).
    QColor currentBackground() const;
    bool showsDropShadow() const;
    bool showsFocusRing() const { return isFocused(); }
    qreal currentOpacity() const;
    qreal currentScale() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void onTap() override;
    void stateChanged() override;
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent* event) override;

private:
    qreal contentWidth() const;
    void paintDecoration(QPainter* p, const QRectF& box);
    void applyInteractivity();
    void applySizePolicy();

    QString _label;
    std::function<void()> _onPressed;
    VeltoButtonOptions _options;
    VeltoTween* _scale;
    VeltoTween* _opacity;
    VeltoTween* _spin;
    VeltoDecorationLayer* _decoration;
};
