/*
 * Maps an item category to an icon with two colours and paints it as a rounded tile. A fixed table
 * holds the light-theme colours, which are then adapted to the colour scheme in force. The widget
 * stores just the category key and resolves the tint on every paint, so no colour is kept between
 * paints. The painting function also works without the widget, on any painter.
 */
#include "design_system/icons/category_icon.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

#include "design_system/theme/velto_environment.h"

namespace {

// Built once, on the first call. Several categories have two keys, such as "bank_account" and
// "bank", with one row each, so a colour change has to be made in both rows.
const QHash<QString, CategoryTint>& tints() {
    static const QHash<QString, CategoryTint> table = [] {
        // Colours are 0xAARRGGBB. fromRgba keeps the alpha byte, which the backgrounds rely on:
        // 0x24 is 36/255, about 14 % opaque.
        auto t = [](VeltoIcons icon, quint32 bg, quint32 fg) {
            return CategoryTint{icon, QColor::fromRgba(bg), QColor::fromRgba(fg)};
        };
        QHash<QString, CategoryTint> m;
        m.insert("login", t(VeltoIcons::login, 0x1F007AFF, 0xFF007AFF));
        m.insert("password", t(VeltoIcons::password, 0x1A0F172A, 0xFF0F172A));
        m.insert("secure_note", t(VeltoIcons::note, 0x24F59E0B, 0xFFD97706));
        m.insert("note", t(VeltoIcons::note, 0x24F59E0B, 0xFFD97706));
        m.insert("credit_card", t(VeltoIcons::card, 0x248B5CF6, 0xFF7C3AED));
        m.insert("card", t(VeltoIcons::card, 0x248B5CF6, 0xFF7C3AED));
        m.insert("bank_account", t(VeltoIcons::bank, 0x2410B981, 0xFF0F766E));
        m.insert("bank", t(VeltoIcons::bank, 0x2410B981, 0xFF0F766E));
        m.insert("identity", t(VeltoIcons::identity, 0x24F472B6, 0xFFDB2777));
        m.insert("membership", t(VeltoIcons::membership, 0x2422C55E, 0xFF15803D));
        m.insert("server", t(VeltoIcons::server, 0x24007AFF, 0xFF0062CC));
        m.insert("ssh_key", t(VeltoIcons::sshKey, 0x2414B8A6, 0xFF0D9488));
        m.insert("database", t(VeltoIcons::database, 0x240EA5E9, 0xFF0369A1));
        m.insert("wifi", t(VeltoIcons::wifi, 0x246366F1, 0xFF4338CA));
        m.insert("software_license", t(VeltoIcons::license, 0x24EA580C, 0xFFC2410C));
        m.insert("license", t(VeltoIcons::license, 0x24EA580C, 0xFFC2410C));
        m.insert("passport", t(VeltoIcons::passport, 0x24DC2626, 0xFFB91C1C));
        m.insert("driver_license", t(VeltoIcons::driver, 0x2984CC16, 0xFF4D7C0F));
        m.insert("driver", t(VeltoIcons::driver, 0x2984CC16, 0xFF4D7C0F));
        m.insert("email_account", t(VeltoIcons::mail, 0x2406B6D4, 0xFF0E7490));
        m.insert("mail", t(VeltoIcons::mail, 0x2406B6D4, 0xFF0E7490));
        m.insert("reward_program", t(VeltoIcons::reward, 0x24D946EF, 0xFFA21CAF));
        m.insert("reward", t(VeltoIcons::reward, 0x24D946EF, 0xFFA21CAF));
        m.insert("permit", t(VeltoIcons::permit, 0x24787268, 0xFF57534E));
        m.insert("social", t(VeltoIcons::social, 0x246366F1, 0xFF4338CA));
        m.insert("api_token", t(VeltoIcons::qr, 0x240EA5E9, 0xFF0369A1));
        m.insert("custom_item", t(VeltoIcons::tag, 0x1A0F172A, 0xFF0F172A));
        m.insert("project", t(VeltoIcons::folder, 0x2414B8A6, 0xFF0F766E));
        return m;
    }();
    return table;
}

}  // namespace

CategoryTint resolveCategoryTint(const QString& category, const VeltoColorScheme& colors) {
    // Keys match exactly, so "Card" also ends up as "login". The "login" row must stay in the
    // table, as it is the fallback.
    CategoryTint tint = tints().value(category, tints().value("login"));
    // This foreground value marks a neutral category, here "password" and "custom_item". A new row
    // with the same foreground would also lose its own background. The test comes before the dark
    // branch, so neutral tiles take scheme colours in both themes.
    if (tint.foreground.rgba() == 0xFF0F172A) {
        return {tint.icon, colors.fill, colors.textSecondary};
    }
    if (colors.isDark()) {
        const QColor fg = veltoLerp(tint.foreground, QColor(Qt::white), 0.45);
        // The dark background is made from the lightened foreground, so the table's background
        // counts only in the light theme.
        return {tint.icon, veltoWithAlpha(fg, 0.18), fg};
    }
    return tint;
}

void paintCategoryIcon(QPainter* painter, const QRectF& rect, qreal radius,
                       const CategoryTint& tint) {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(tint.background);
    painter->drawRoundedRect(rect, radius, radius);
    painter->restore();
    // The icon takes 55 % of the tile's width, 19.8 for a 36 tile, and is painted after the
    // restore because it saves the painter state itself.
    paintVeltoIcon(painter, tint.icon, rect.center(), rect.width() * 0.55, tint.foreground);
}

CategoryIcon::CategoryIcon(QString category, qreal size, qreal radius, QWidget* parent)
    : QWidget(parent), _category(std::move(category)), _size(size), _radius(radius) {
    setFixedSize(sizeHint());
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void CategoryIcon::setCategory(const QString& category) {
    _category = category;
    update();
}

QSize CategoryIcon::sizeHint() const {
    // Rounds up so a fractional tile fits: 36.5 gives a 37 pixel widget, while painting still uses
    // 36.5.
    const int e = int(std::ceil(_size));
    return {e, e};
}

void CategoryIcon::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintCategoryIcon(&p, QRectF(0, 0, _size, _size), _radius,
                      resolveCategoryTint(_category, velto(this)));
}
