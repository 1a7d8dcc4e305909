#pragma once

#include <QColor>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <functional>

struct VeltoColorScheme;
class QPainter;

// One icon vocabulary for every screen, named by meaning. Each value is drawn from one glyph of
// the Material Design icon set (filled or outlined style), vendored under third_party/.
// Positions 55 (menu), 72 (logout), 75 (swapVert), 76 (filter), 78 (searchFilled) and
// 80 (settingsFilled) are in the set but unused by the screens.
enum class VeltoIcons {
    all,
    star,
    starFill,
    clock,
    breach,
    shield,
    shieldAlert,
    duplicate,
    weakKey,
    twofa,
    expire,
    login,
    note,
    card,
    bank,
    identity,
    membership,
    server,
    database,
    wifi,
    license,
    passport,
    driver,
    mail,
    reward,
    permit,
    social,
    password,
    sshKey,
    plus,
    search,
    eye,
    eyeOff,
    copy,
    paste,
    check,
    close,
    chevronRight,
    chevronLeft,
    chevronDown,
    chevronUp,
    edit,
    trash,
    external,
    settings,
    lock,
    unlock,
    fingerprint,
    faceId,
    sync,
    cloud,
    device,
    tag,
    attach,
    arrow,
    menu,
    home,
    refresh,
    info,
    alert,
    globe,
    history,
    bell,
    qr,
    camera,
    ai,
    importIcon,
    exportIcon,
    language,
    moon,
    browser,
    biometric,
    logout,
    dots,
    folder,
    swapVert,
    filter,
    favorite,
    searchFilled,
    shieldTab,
    settingsFilled,
    text,
    dragHandle,
};

inline constexpr int kVeltoIconCount = 83;

// "VeltoIcons." followed by the value's name.
QString veltoIconName(VeltoIcons icon);
// The resource path of the glyph's SVG file.
QString veltoIconResource(VeltoIcons icon);

// Paints `icon` centred in a square of `size` at `center`, in `color`.
void paintVeltoIcon(QPainter* painter, VeltoIcons icon, const QPointF& center, qreal size,
                    const QColor& color);

// A widget showing one icon; without a colour it takes the theme's icon colour (textSecondary).
class VeltoIcon : public QWidget {
    Q_OBJECT
public:
    explicit VeltoIcon(VeltoIcons icon, qreal size = 16, QColor color = {},
                       QWidget* parent = nullptr);
    void setIcon(VeltoIcons icon);
    void setColor(const QColor& color);
    // A colour that follows the token set in force (recoloured on a theme switch).
    void setColorFn(std::function<QColor(const VeltoColorScheme&)> color);
    VeltoIcons icon() const { return _icon; }
    QColor currentColor() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    VeltoIcons _icon;
    qreal _size;
    QColor _color;
    std::function<QColor(const VeltoColorScheme&)> _colorFn;
};
