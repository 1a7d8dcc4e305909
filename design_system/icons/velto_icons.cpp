/*
 * Turns an icon value into a coloured glyph on a painter. The value indexes a table of SVG files,
 * a renderer for that file is created on first use, and the rendered shape is tinted and cached as
 * an image at device resolution. The widget adds a choice of colour on top: a function of the
 * colour scheme first, then a fixed colour, then the theme's. Renderers and images are shared by
 * all callers in the process.
 */
#include "design_system/icons/velto_icons.h"

#include <QCache>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <array>
#include <cmath>
#include <map>
#include <memory>

#include "design_system/theme/velto_environment.h"

namespace {

struct Glyph {
    const char* name;
    const char* file;
};

// Rows are found by position, so they must stay in the enum's order: VeltoIcons::star is 1 and
// reads row 1. Inserting a value means adding its row at the same place and raising
// kVeltoIconCount. Too many rows fail to compile, but too few leave null pointers at the end.
constexpr std::array<Glyph, kVeltoIconCount> kGlyphs = {{
    {"all", "outlined/grid_view.svg"},
    {"star", "filled/star_outline.svg"},
    {"starFill", "filled/star.svg"},
    {"clock", "outlined/access_time.svg"},
    {"breach", "outlined/gpp_bad.svg"},
    {"shield", "outlined/verified_user.svg"},
    {"shieldAlert", "outlined/gpp_maybe.svg"},
    {"duplicate", "outlined/content_copy.svg"},
    {"weakKey", "outlined/key_off.svg"},
    {"twofa", "outlined/qr_code_2.svg"},
    {"expire", "outlined/timer.svg"},
    {"login", "outlined/login.svg"},
    {"note", "outlined/sticky_note_2.svg"},
    {"card", "outlined/credit_card.svg"},
    {"bank", "outlined/account_balance.svg"},
    {"identity", "filled/person_outline.svg"},
    {"membership", "outlined/badge.svg"},
    {"server", "outlined/dns.svg"},
    {"database", "outlined/storage.svg"},
    {"wifi", "outlined/wifi.svg"},
    {"license", "outlined/workspace_premium.svg"},
    {"passport", "outlined/airplane_ticket.svg"},
    {"driver", "outlined/drive_eta.svg"},
    {"mail", "filled/mail_outline.svg"},
    {"reward", "outlined/card_giftcard.svg"},
    {"permit", "outlined/assignment.svg"},
    {"social", "outlined/shield.svg"},
    {"password", "outlined/password.svg"},
    {"sshKey", "outlined/vpn_key.svg"},
    {"plus", "filled/add.svg"},
    {"search", "outlined/search.svg"},
    {"eye", "outlined/visibility.svg"},
    {"eyeOff", "outlined/visibility_off.svg"},
    {"copy", "outlined/content_copy.svg"},
    {"paste", "outlined/content_paste.svg"},
    {"check", "filled/check.svg"},
    {"close", "filled/close.svg"},
    {"chevronRight", "filled/chevron_right.svg"},
    {"chevronLeft", "filled/chevron_left.svg"},
    {"chevronDown", "filled/expand_more.svg"},
    {"chevronUp", "filled/expand_less.svg"},
    {"edit", "outlined/edit.svg"},
    {"trash", "filled/delete_outline.svg"},
    {"external", "filled/open_in_new.svg"},
    {"settings", "outlined/settings.svg"},
    {"lock", "outlined/lock.svg"},
    {"unlock", "outlined/lock_open.svg"},
    {"fingerprint", "filled/fingerprint.svg"},
    {"faceId", "outlined/face.svg"},
    {"sync", "filled/sync.svg"},
    {"cloud", "outlined/cloud.svg"},
    {"device", "outlined/devices.svg"},
    {"tag", "outlined/local_offer.svg"},
    {"attach", "outlined/attach_file.svg"},
    {"arrow", "filled/arrow_forward.svg"},
    {"menu", "filled/menu.svg"},
    {"home", "outlined/home.svg"},
    {"refresh", "filled/refresh.svg"},
    {"info", "outlined/info.svg"},
    {"alert", "outlined/warning_amber.svg"},
    {"globe", "outlined/public.svg"},
    {"history", "filled/history.svg"},
    {"bell", "outlined/notifications.svg"},
    {"qr", "filled/qr_code_2.svg"},
    {"camera", "outlined/photo_camera.svg"},
    {"ai", "outlined/auto_awesome.svg"},
    {"importIcon", "outlined/file_download.svg"},
    {"exportIcon", "outlined/file_upload.svg"},
    {"language", "filled/language.svg"},
    {"moon", "outlined/dark_mode.svg"},
    {"browser", "outlined/web.svg"},
    {"biometric", "filled/fingerprint.svg"},
    {"logout", "filled/logout.svg"},
    {"dots", "filled/more_horiz.svg"},
    {"folder", "outlined/folder.svg"},
    {"swapVert", "filled/swap_vert.svg"},
    {"filter", "outlined/filter_alt.svg"},
    {"favorite", "filled/favorite_border.svg"},
    {"searchFilled", "filled/search.svg"},
    {"shieldTab", "outlined/shield.svg"},
    {"settingsFilled", "filled/settings.svg"},
    {"text", "outlined/text_fields.svg"},
    {"dragHandle", "filled/drag_indicator.svg"},
}};

// The map owns the renderers and never drops one, so the returned pointer stays valid while the
// program runs. Each SVG is loaded once, however many sizes and colours are drawn from it.
QSvgRenderer* rendererFor(VeltoIcons icon) {
    static std::map<int, std::unique_ptr<QSvgRenderer>> renderers;
    auto& renderer = renderers[static_cast<int>(icon)];
    if (!renderer) {
        renderer = std::make_unique<QSvgRenderer>(veltoIconResource(icon));
    }
    return renderer.get();
}

// The glyph as an alpha mask tinted with `color`, cached per icon, pixel size and colour.
QImage tinted(VeltoIcons icon, int pixels, const QColor& color) {
    // Each insert has the default cost of 1, so the limit means 512 images of whatever size;
    // beyond that the least recently used go first.
    static QCache<QString, QImage> cache(512);
    // Star at 32 pixels in opaque 0x007AFF gives "1/32/ff007aff". The alpha is part of the key, so
    // translucent variants get their own entry.
    const QString key =
        QStringLiteral("%1/%2/%3").arg(int(icon)).arg(pixels).arg(color.rgba(), 0, 16);
    if (QImage* hit = cache.object(key)) {
        // Returned by value because a later insert may evict and delete the cached object; the
        // pixels are shared, so the copy is cheap.
        return *hit;
    }
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, and the tint below depends on the alpha outside the glyph
    // being zero.
    image.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the image is copied into the cache.
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        rendererFor(icon)->render(&p, QRectF(0, 0, pixels, pixels));
        // SourceIn replaces the glyph's own colours with the fill and multiplies the alphas: a
        // half-covered edge pixel in a half-transparent colour ends up about a quarter opaque.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(image.rect(), color);
    }
    // The cache takes ownership of this heap copy.
    cache.insert(key, new QImage(image));
    return image;
}

}  // namespace

QString veltoIconName(VeltoIcons icon) {
    return QStringLiteral("VeltoIcons.") + QLatin1String(kGlyphs[static_cast<int>(icon)].name);
}

QString veltoIconResource(VeltoIcons icon) {
    return QStringLiteral(":/velto/icons/") + QLatin1String(kGlyphs[static_cast<int>(icon)].file);
}

void paintVeltoIcon(QPainter* painter, VeltoIcons icon, const QPointF& center, qreal size,
                    const QColor& color) {
    if (size <= 0 || color.alpha() == 0) {
        return;
    }
    const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    // Renders at physical resolution to stay sharp: size 16 at a ratio of 1.5 gives 24 pixels. The
    // minimum of 1 avoids a null image for tiny sizes.
    const int pixels = std::max(1, int(std::lround(size * dpr)));
    QImage image = tinted(icon, pixels, color);
    // Detaches the local image from the shared pixels, so the cached entry keeps its own ratio.
    image.setDevicePixelRatio(dpr);
    const QRectF target(center.x() - size / 2, center.y() - size / 2, size, size);
    painter->save();
    // The target may fall between pixels, for example at 8.1 for size 19.8 centred on 18.
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(target, image);
    painter->restore();
}

VeltoIcon::VeltoIcon(VeltoIcons icon, qreal size, QColor color, QWidget* parent)
    : QWidget(parent), _icon(icon), _size(size), _color(color) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(sizeHint());
}

void VeltoIcon::setIcon(VeltoIcons icon) {
    _icon = icon;
    update();
}

void VeltoIcon::setColor(const QColor& color) {
    if (color == _color)
        return;
    _color = color;
    update();
}

// Once set, the function takes priority over any colour from setColor; an empty function hands
// control back to that colour.
void VeltoIcon::setColorFn(std::function<QColor(const VeltoColorScheme&)> color) {
    _colorFn = std::move(color);
    update();
}

// Evaluated at each paint rather than stored, so a repaint picks up the scheme then in force. A
// default-constructed QColor is invalid and so means "use the theme".
QColor VeltoIcon::currentColor() const {
    if (_colorFn)
        return _colorFn(velto(this));
    return _color.isValid() ? _color : veltoTheme(this).icon.color;
}

QSize VeltoIcon::sizeHint() const {
    const int edge = int(std::ceil(_size));
    return {edge, edge};
}

void VeltoIcon::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Converting to QRectF first gives the true centre: a 16 pixel widget yields 8, where
    // QRect::center() would yield 7.
    paintVeltoIcon(&p, _icon, QRectF(rect()).center(), _size, currentColor());
}
