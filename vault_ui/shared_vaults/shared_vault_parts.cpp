/*
 * Draws the small widgets that the shared-vault screens are put together from, and turns a role
 * into its shown name. Words and child widgets are settled in the constructors, while each
 * paintEvent asks for the colour scheme anew, so a repaint is enough to follow a change of theme.
 * The widgets keep no shared state and decide nothing about vaults or keys: chips and the
 * warning's button hand the user's choice to a callback, and the screen tells a chip or the
 * fingerprint box what to show next.
 */
#include "vault_ui/shared_vaults/shared_vault_parts.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "design_system/controls/toast_manager.h"
#include "design_system/controls/velto_button.h"
#include "design_system/controls/velto_icon_button.h"
#include "design_system/controls/velto_label.h"
#include "design_system/theme/velto_environment.h"
#include "design_system/tokens/velto_text.h"
#include "vault_ui/l10n/app_localizations.h"

namespace tessaro::ui {

namespace {

// The colour comes in by value, so the scheme's own entry keeps its opacity. The alpha is
// replaced, not multiplied: 0.12 gives a 12 % tint whatever the colour had before.
QColor withAlpha(QColor c, qreal a) {
    c.setAlphaF(a);
    return c;
}

}  // namespace

// The match is exact and case-sensitive: "owner" is translated, but "Owner" or an empty role falls
// through to the last line and is shown as it came.
QString sharedVaultRoleLabel(const AppLocalizations& l10n, const QString& role) {
    if (role == QLatin1String("owner"))
        return l10n.pick("Owner", "所有者");
    if (role == QLatin1String("admin"))
        return l10n.pick("Admin", "管理员");
    if (role == QLatin1String("member"))
        return l10n.pick("Member", "成员");
    return role;
}

// No parent is passed, so the caller has to place the label in a layout or give it an owner. The
// style is a function of the scheme, which keeps a fixed colour out of this code.
VeltoLabel* fieldLabel(const QString& text) {
    return new VeltoLabel(
        text, [](const VeltoColorScheme& c) { return VeltoFieldMetrics::labelStyle(c); });
}

// ---- fingerprint

FingerprintBox::FingerprintBox(QString fingerprint, QWidget* parent)
    : QWidget(parent), _fingerprint(std::move(fingerprint)) {
    setObjectName(QStringLiteral("fingerprintBox"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 8, 10);
    row->setSpacing(8);
    _text = new QLabel(_fingerprint, this);
    _text->setObjectName(QStringLiteral("fingerprintText"));
    // A QLabel guesses the format by default and would render text that looks like markup. Plain
    // text shows the fingerprint character for character, as it must be for comparing.
    _text->setTextFormat(Qt::PlainText);
    _text->setWordWrap(true);
    _text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QFont mono;
    // The families are tried in order and the first one installed is used; "monospace" is the
    // general fallback.
    mono.setFamilies({QStringLiteral("SF Mono"), QStringLiteral("JetBrains Mono"),
                      QStringLiteral("Menlo"), QStringLiteral("Consolas"),
                      QStringLiteral("monospace")});
    mono.setPixelSize(13);
    mono.setWeight(QFont::Normal);
    mono.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    _text->setFont(mono);
    // The stretch of 1 gives the text the width the button leaves over, and a long fingerprint
    // wraps inside it.
    row->addWidget(_text, 1);
    const AppLocalizations& l10n = AppLocalizations::of(this);
    // Capturing `this` holds because the button is a child of the box and is destroyed with it.
    auto* copyButton = new VeltoIconButton(
        VeltoIcons::copy, [this] { copy(); }, l10n.pick("Copy fingerprint", "复制安全指纹"), 28,
        this);
    copyButton->setObjectName(QStringLiteral("fingerprintCopy"));
    row->addWidget(copyButton, 0, Qt::AlignTop);
}

// The string is what copy() takes and the label is what the user reads, so both have to change
// together.
void FingerprintBox::setFingerprint(const QString& fingerprint) {
    _fingerprint = fingerprint;
    _text->setText(fingerprint);
}

// The whole stored fingerprint is copied, whatever part of the text is selected at the moment.
void FingerprintBox::copy() {
    QApplication::clipboard()->setText(_fingerprint);
    ToastManager::show(this,
                       AppLocalizations::of(this).pick("Fingerprint copied", "已复制安全指纹"));
}

void FingerprintBox::paintEvent(QPaintEvent*) {
    const VeltoColorScheme& c = velto(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(c.border, 1));
    p.setBrush(c.surfaceMuted);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    QPalette pal = _text->palette();
    // A changed palette makes the label repaint, so it is set only when the theme's colour
    // differs. Checking one role is enough, as both are set together.
    if (pal.color(QPalette::WindowText) != c.textPrimary) {
        pal.setColor(QPalette::WindowText, c.textPrimary);
        pal.setColor(QPalette::Text, c.textPrimary);
        _text->setPalette(pal);
    }
}

// ---- role chip

RoleChip::RoleChip(QString label, QString value, std::function<void(const QString&)> onTap,
                   QWidget* parent)
    : VeltoPressable(parent),
      _label(std::move(label)),
      _value(std::move(value)),
      _onTap(std::move(onTap)) {
    // The chip paints its text itself and has no child label, so a screen reader gets the words
    // from here.
    setAccessibleName(_label);
    setFixedHeight(30);
    // Done in the body, after the members are initialised: isInteractive() answers from _enabled,
    // which does not exist yet while the base class is being constructed.
    refreshInteractivity();
}

// The chips of a group do not know each other. The screen passes the group's value to every chip:
// after "admin", the chip whose value is "admin" is selected and the one with "member" is not.
void RoleChip::setGroupValue(const QString& groupValue) {
    _selected = groupValue == _value;
    setAccessibleDescription(_selected ? QStringLiteral("selected") : QString());
    update();
}

void RoleChip::setInteractive(bool enabled) {
    _enabled = enabled;
    refreshInteractivity();
}

// The 28 pixels are 14 on each side for the rounded ends: a label 40 wide asks for 68 by 30.
QSize RoleChip::sizeHint() const {
    const QFontMetrics fm(VeltoText::rowSubtitle(velto(this)).font());
    return {fm.horizontalAdvance(_label) + 28, 30};
}

// A tap only reports the value and does not select the chip; that takes a call of setGroupValue().
void RoleChip::onTap() {
    if (_onTap)
        _onTap(_value);
}

void RoleChip::paintEvent(QPaintEvent*) {
    const VeltoColorScheme& c = velto(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(_selected ? c.accent : c.border, 1));
    p.setBrush(_selected ? c.accentSoft : c.surface);
    // Half a pixel inwards puts the 1-pixel outline on pixel centres, so it is sharp and not cut
    // off. At height 30 the rectangle is 29 high and the radius 14.5, which makes the ends half
    // circles.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    const VeltoTextStyle s =
        VeltoText::rowSubtitle(c).withColor(_selected ? c.accent : c.textPrimary).withWeight(500);
    p.setFont(s.font());
    p.setPen(s.color);
    p.drawText(rect(), Qt::AlignCenter, _label);
}

// ---- role badge

RoleBadge::RoleBadge(QString role, QString label, QWidget* parent)
    : QWidget(parent), _role(std::move(role)), _label(std::move(label)) {
    setObjectName(QStringLiteral("roleBadge"));
    setAccessibleName(_label);
    // Fixed in both directions, so a layout keeps the badge at its sizeHint() and does not stretch
    // the tint.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

namespace {
// Shared by sizeHint() and paintEvent(), so the text is measured in the font it is drawn with. The
// colour is only a default, since painting replaces it with the role's.
VeltoTextStyle badgeStyle(const VeltoColorScheme& c) {
    VeltoTextStyle s;
    s.size = 11;
    s.weight = 600;
    s.color = c.textSecondary;
    return s;
}
QColor roleColor(const VeltoColorScheme& c, const QString& role) {
    if (role == QLatin1String("owner"))
        return c.accent;
    if (role == QLatin1String("admin"))
        return c.success;
    return c.textSecondary;
}
}  // namespace

QSize RoleBadge::sizeHint() const {
    const QFontMetrics fm(badgeStyle(velto(this)).font());
    // Adds 7 pixels left and right and 2 above and below: text 40 by 13 gives a badge of 54 by 17.
    return {fm.horizontalAdvance(text()) + 14, fm.height() + 4};
}

void RoleBadge::paintEvent(QPaintEvent*) {
    const VeltoColorScheme& c = velto(this);
    const QColor color = roleColor(c, _role);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(color, 0.12));
    p.drawRoundedRect(QRectF(rect()), 4, 4);
    const VeltoTextStyle s = badgeStyle(c).withColor(color);
    p.setFont(s.font());
    p.setPen(color);
    p.drawText(rect(), Qt::AlignCenter, text());
}

// ---- pin warning

TofuWarningBanner::TofuWarningBanner(const QString& accountId, std::function<void()> onAccept,
                                     QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("tofuWarning"));
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(8);
    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    // An empty widget that only keeps an 18 by 18 place in the layout. paintEvent() finds it by
    // its object name and draws the icon there, so the two names must stay the same.
    auto* icon = new QWidget;
    icon->setFixedSize(18, 18);
    icon->setObjectName(QStringLiteral("tofuIcon"));
    top->addWidget(icon, 0, Qt::AlignTop);
    auto* title = new VeltoLabel(
        l10n.pick("Warning: their public key doesn't match what's on file",
                  "警告:对方的公钥与本机记录不一致"),
        [](const VeltoColorScheme& c) { return VeltoText::cardTitle(c).withColor(c.danger); });
    title->setObjectName(QStringLiteral("tofuTitle"));
    top->addWidget(title, 1);
    column->addLayout(top);
    const QString body =
        l10n.isChinese()
            ? QStringLiteral("本机记录的 ") + accountId +
                  QStringLiteral(
                      " 是另一把公钥,这次取到的是新的。可能是:\n"
                      "  • 对方换了设备 / 重置了身份密钥(合法)\n"
                      "  • 同步层的身份文档被中间人替换(攻击)\n\n"
                      "请带外(电话 / 当面)与对方核对新的安全指纹。确认确实是换设备后,"
                      "点「接受新公钥」覆盖本机记录;否则请取消并联系对方。")
            : QStringLiteral("This device remembers a different public key for ") + accountId +
                  QStringLiteral(
                      ", and the one just fetched is new. That can mean:\n"
                      "  • They switched devices or reset their identity key (legitimate)\n"
                      "  • Their identity document on the sync layer was swapped by someone in "
                      "the middle (an attack)\n\n"
                      "Verify the new security fingerprint with them out of band, by phone or in "
                      "person. If it really was a device change, tap \"Accept the new key\" to "
                      "overwrite what's stored here; otherwise cancel and contact them.");
    auto* text = new VeltoLabel(body, [](const VeltoColorScheme& c) {
        return VeltoText::rowSubtitle(c).withColor(c.textPrimary);
    });
    text->setObjectName(QStringLiteral("tofuBody"));
    text->setWrap(true);
    column->addWidget(text);
    // The banner changes no pinned key and does not remove itself; both are left to onAccept and
    // the screen that passed it.
    _accept = new VeltoButton(
        l10n.pick("Accept the new key (they did switch devices)", "接受新公钥(对方确实换了设备)"),
        std::move(onAccept),
        {.variant = VeltoButtonVariant::secondary, .size = VeltoButtonSize::sm});
    _accept->setObjectName(QStringLiteral("tofuAccept"));
    column->addWidget(_accept, 0, Qt::AlignRight);
}

void TofuWarningBanner::paintEvent(QPaintEvent*) {
    const VeltoColorScheme& c = velto(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(withAlpha(c.danger, 0.45), 1));
    p.setBrush(withAlpha(c.danger, 0.10));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    // The layouts make the placeholder a direct child of the banner, so its geometry is already in
    // the coordinates painted in here.
    if (auto* icon = findChild<QWidget*>(QStringLiteral("tofuIcon")))
        paintVeltoIcon(&p, VeltoIcons::shieldAlert, QRectF(icon->geometry()).center(), 18,
                       c.danger);
}

// ---- tinted boxes

TintedBox::TintedBox(Kind kind, QWidget* content, std::optional<VeltoIcons> icon,
                     QColor VeltoColorScheme::*iconColor, QWidget* parent)
    : QWidget(parent), _kind(kind), _icon(icon), _iconColor(iconColor) {
    auto* l = new QHBoxLayout(this);
    // With an icon the content starts at 36: margin 12, icon 16, gap 8. Changing one of these
    // means changing the icon's position in paintEvent() too.
    l->setContentsMargins(icon ? 12 + 16 + 8 : 12, 10, 12, 10);
    l->addWidget(content);
}

void TintedBox::paintEvent(QPaintEvent*) {
    const VeltoColorScheme& c = velto(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (_kind == Kind::danger) {
        p.setPen(QPen(withAlpha(c.danger, 0.30), 1));
        p.setBrush(withAlpha(c.danger, 0.08));
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(c.surfaceMuted);
    }
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    // The centre (20, 19) puts the 16-pixel icon between x 12 and 28, just before the gap. The
    // colour is a pointer to a field of the scheme, read at each paint; null means the secondary
    // text colour.
    if (_icon)
        paintVeltoIcon(&p, *_icon, QPointF(12 + 8, 10 + 9), 16,
                       _iconColor ? c.*_iconColor : c.textSecondary);
}

}  // namespace tessaro::ui
