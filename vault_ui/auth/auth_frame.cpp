/*
 * Frames the auth pages: a page's content goes into a scroll area over a painted gradient, with an
 * optional back button floating above it. Blocks of that content can sit in a wrapper that fades
 * and lifts them into place after a delay. The window mode calls start a request to the host and
 * do not wait for it, so a page carries on whatever the host answers. Widgets take their colours
 * from the theme while painting, so a repaint is enough to pick up new ones.
 */
#include "vault_ui/auth/auth_frame.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "app_core/platform/host_channel.h"
#include "app_core/services/platform_providers.h"
#include "design_system/controls/velto_scroll_bar.h"
#include "design_system/icons/velto_icons.h"
#include "design_system/theme/velto_environment.h"
#include "design_system/theme/velto_theme.h"
#include "design_system/tokens/velto_layout_tokens.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/shell/navigation.h"
#include "vault_ui/shell/provider_scope.h"

namespace tessaro::ui {

// ---- window mode

QCoro::Task<void> AuthWindowMode::set(std::shared_ptr<platform::HostMessenger> host, QString mode) {
    // Host and mode are taken by value, so the coroutine keeps its own copies while it waits, even
    // when the calling page is gone. A null host ends the request here.
    if (!host)
        co_return;
    try {
        // Named before the await: g++ 12 can destroy a temporary made in the awaiting expression
        // a second time once the coroutine resumes.
        const QVariant args = QVariantMap{{QStringLiteral("mode"), mode}};
        const QString channel = QStringLiteral("local.tessaro.window");
        const QString method = QStringLiteral("setMode");
        co_await host->invoke(channel, method, args);
    } catch (...) {
        // Without the host's window channel the window keeps its size.
    }
}

// The returned task is dropped on purpose of not waiting: the coroutine runs on by itself, and
// set() lets no exception out.
void AuthWindowMode::enterTall(state::ProviderContainer& ref) {
    set(ref.read(hostMessengerProvider), QStringLiteral("vault"));
}

// With keepTall the host is not asked at all, so the window stays in whatever mode it has.
void AuthWindowMode::leaveTall(state::ProviderContainer& ref, bool keepTall) {
    if (!keepTall)
        set(ref.read(hostMessengerProvider), QStringLiteral("auth"));
}

// ---- scaffold

namespace {

constexpr int kContentWidth = 540;

}  // namespace

AuthScaffold::AuthScaffold(QWidget* content, bool backButton, QWidget* parent)
    : QWidget(parent), _content(content) {
    setObjectName(QStringLiteral("authScaffold"));
    _scroll = new QScrollArea(this);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    useVeltoScrollBar(_scroll);
    _scroll->viewport()->setAutoFillBackground(false);
    _scroll->setAutoFillBackground(false);
    _scroll->setStyleSheet(QString());
    // QScrollArea::setWidget switches on background filling for the widget it is given. The
    // transparent roles are inherited by that widget, so its fill adds nothing and the gradient
    // from paintEvent shows through.
    QPalette clear = _scroll->palette();
    clear.setColor(QPalette::Window, Qt::transparent);
    clear.setColor(QPalette::Base, Qt::transparent);
    _scroll->setPalette(clear);
    _scroll->viewport()->setPalette(clear);
    // The content in the middle, at most kContentWidth wide; it scrolls when taller than the page.
    auto* inner = new QWidget;
    inner->setAutoFillBackground(false);
    auto* rows = new QVBoxLayout(inner);
    // The back button spans 12 to 48 px from the top, so a top margin of 60 leaves 12 px free
    // below it before the content starts.
    rows->setContentsMargins(32, backButton ? 60 : 32, 32, 32);
    rows->setSpacing(0);
    rows->addStretch(1);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    // The 1:100:1 stretches give the content nearly the whole row until it reaches its maximum
    // width; the two side stretches then share the rest equally and keep it centred.
    row->addStretch(1);
    // A narrower limit set by the page wins: 420 stays 420, while a content without a limit of its
    // own gets 540.
    content->setMaximumWidth(std::min(content->maximumWidth(), kContentWidth));
    row->addWidget(content, 100);
    row->addStretch(1);
    rows->addLayout(row);
    rows->addStretch(1);
    _scroll->setWidgetResizable(true);
    _scroll->setWidget(inner);
    if (backButton) {
        const QString label = veltoText(this, QStringLiteral("Back"), QStringLiteral("返回"));
        auto* back = new AuthPaintedButton(
            QSize(36, 36),
            [](QPainter* p, const QRectF& r, const AuthPaintedButton& self) {
                const VeltoColorScheme& c = velto(&self);
                p->setRenderHint(QPainter::Antialiasing);
                // The half-pixel inset below puts this 1 px line on whole pixels instead of
                // blurring it over two.
                p->setPen(QPen(c.hairline, 1));
                p->setBrush(self.isHovered() ? c.hover : QColor(Qt::transparent));
                p->drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
                paintVeltoIcon(p, VeltoIcons::chevronLeft, r.center(), 18, c.textPrimary);
            },
            label,
            [this] {
                // The scope is looked up at the press, when the scaffold already sits in its
                // window. Without a scope the press does nothing.
                if (auto* scope = ProviderScope::find(this))
                    scope->read(navigationProvider)->pop();
            },
            this);
        back->setObjectName(QStringLiteral("authBackButton"));
        // Placed by hand and outside the scroll area, so it stays put while the content scrolls.
        back->move(12, 12);
        // Its name is read out and shown as a tip: written again in a new language.
        retranslateOnLanguageChange(back, [back] {
            const QString name = veltoText(back, QStringLiteral("Back"), QStringLiteral("返回"));
            back->setAccessibleName(name);
            back->setToolTip(name);
        });
        _back = back;
    }
}

// The scaffold has no layout, so the scroll area gets its size here. The button overlaps it and
// has to stay on top to receive clicks.
void AuthScaffold::resizeEvent(QResizeEvent*) {
    _scroll->setGeometry(rect());
    if (_back)
        _back->raise();
}

void AuthScaffold::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const VeltoTheme& theme = veltoTheme(this);
    const bool dark = theme.brightness == VeltoBrightness::dark;
    const QRectF r = rect();
    // The centre lies on the top edge, left of the middle. For a page of 1000 x 800 that is x =
    // 500 - 200 = 300, with a radius of 1.4 * 800 = 1120.
    const QPointF centre(r.center().x() - 0.4 * r.width() / 2, r.top());
    const qreal radius = 1.4 * std::min(r.width(), r.height());
    QRadialGradient base(centre, radius);
    base.setColorAt(0, dark ? QColor(0x142037) : QColor(0xEDF1F8));
    base.setColorAt(0.5, dark ? QColor(0x0B1220) : QColor(0xF8FAFC));
    base.setColorAt(1, dark ? QColor(0x060A14) : QColor(Qt::white));
    p.fillRect(r, base);
    // The mesh layers are painted over the opaque base, so they must come after it.
    for (const VeltoMeshGradient& mesh :
         VeltoGradients::welcomeMesh(*theme.colors, theme.brightness))
        p.fillRect(r, mesh.toGradient(r));
}

// ---- reveal

AuthReveal::AuthReveal(int delayMs, QWidget* child, int durationMs, qreal riseFraction,
                       QWidget* parent)
    : QWidget(parent), _child(child), _durationMs(durationMs), _rise(riseFraction) {
    child->setParent(this);
    // Without motion _progress keeps its initial 1 and no effect is installed, so the child
    // appears at once in its final place.
    if (!VeltoMotion::enabled()) {
        _revealed = true;
        return;
    }
    _progress = 0;
    _effect = new QGraphicsOpacityEffect(this);
    _effect->setOpacity(0);
    // The child now owns the effect; _effect is only a borrowed pointer.
    child->setGraphicsEffect(_effect);
    QPointer<AuthReveal> self(this);
    // With this as the context the timer does not fire once the widget is destroyed. A negative
    // delay counts as 0.
    QTimer::singleShot(std::max(0, delayMs), this, [self] {
        if (self)
            self->reveal();
    });
}

void AuthReveal::reveal() {
    _revealed = true;
    auto* animation = new QVariantAnimation(this);
    animation->setDuration(_durationMs);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        _progress = v.toReal();
        if (_effect)
            _effect->setOpacity(_progress);
        place();
    });
    connect(animation, &QVariantAnimation::finished, this, [this] {
        _progress = 1;
        // Removing the effect deletes it, so _effect is cleared right after. The finished block
        // then paints directly, without the detour through an offscreen image.
        _child->setGraphicsEffect(nullptr);
        _effect = nullptr;
        place();
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// A child without a layout has no size hint of its own; its minimum size stands in.
QSize AuthReveal::sizeHint() const {
    return _child->sizeHint().expandedTo(_child->minimumSize());
}
QSize AuthReveal::minimumSizeHint() const {
    return _child->minimumSizeHint().expandedTo(_child->minimumSize());
}
bool AuthReveal::hasHeightForWidth() const {
    return _child->hasHeightForWidth();
}
// Passes the child's wrapping on to the outer layout, so text that needs more lines in a narrow
// column gets the height for them.
int AuthReveal::heightForWidth(int width) const {
    return _child->hasHeightForWidth() ? _child->heightForWidth(width) : sizeHint().height();
}

void AuthReveal::resizeEvent(QResizeEvent*) {
    place();
}

// There is no layout here to react when the child's size hints change, so the request is passed up
// by hand; otherwise the surrounding column would keep the old size.
bool AuthReveal::event(QEvent* e) {
    if (e->type() == QEvent::LayoutRequest)
        updateGeometry();
    return QWidget::event(e);
}

void AuthReveal::place() {
    // Only the child moves, never this widget, so neighbouring blocks stay still. At a height of
    // 40 and a rise of 0.05 it starts 2 px low and ends at 0.
    const int shift = qRound((1 - _progress) * _rise * height());
    _child->setGeometry(0, shift, width(), height());
}

// ---- painted button

AuthIconDisc::AuthIconDisc(VeltoIcons icon, int diameter, qreal glyph, QWidget* parent)
    : QWidget(parent), _icon(icon), _glyph(glyph) {
    setFixedSize(diameter, diameter);
}

void AuthIconDisc::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const VeltoColorScheme& c = velto(this);
    p.setPen(Qt::NoPen);
    p.setBrush(c.accentSoft);
    p.drawEllipse(QRectF(rect()));
    paintVeltoIcon(&p, _icon, QRectF(rect()).center(), _glyph, c.accent);
}

AuthPaintedButton::AuthPaintedButton(QSize size, PaintFn paint, QString accessibleName,
                                     std::function<void()> onTap, QWidget* parent)
    : VeltoPressable(parent), _size(size), _paint(std::move(paint)), _onTap(std::move(onTap)) {
    setFixedSize(size);
    setAccessibleName(accessibleName);
    setToolTip(accessibleName);
    // Whether the button is interactive depends on _onTap and _enabled, so each change to either
    // is followed by this refresh.
    refreshInteractivity();
}

void AuthPaintedButton::setOnTap(std::function<void()> onTap) {
    _onTap = std::move(onTap);
    refreshInteractivity();
    update();
}

// Kept apart from the handler, so a page can block the button for a while and enable it again
// without passing the action once more.
void AuthPaintedButton::setInteractive(bool enabled) {
    _enabled = enabled;
    refreshInteractivity();
    update();
}

// The check also covers a missing handler: calling an empty std::function would throw.
void AuthPaintedButton::onTap() {
    if (isInteractive())
        _onTap();
}

void AuthPaintedButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Set before _paint runs, so it dims what the page's own drawing code puts down.
    if (!isInteractive())
        p.setOpacity(0.6);
    _paint(&p, QRectF(rect()), *this);
}

// The layout comes back without a parent; the caller has to install it or add it to another
// layout. Any earlier maximum width of the block is replaced.
QLayout* centredBlock(QWidget* block, int maxWidth) {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1);
    block->setMaximumWidth(maxWidth);
    row->addWidget(block, 100);
    row->addStretch(1);
    return row;
}

// The page must not have a layout yet, because a widget accepts only one.
AuthScaffold* fillWithScaffold(QWidget* page, QWidget* content, bool backButton) {
    auto* scaffold = new AuthScaffold(content, backButton, page);
    auto* fill = new QVBoxLayout(page);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(scaffold);
    return scaffold;
}

// ---- text

VeltoTextStyle authTitleStyle(const VeltoColorScheme& c) {
    VeltoTextStyle s = VeltoText::largeTitle(c);
    return s.withSize(26).withWeight(600).withColor(c.textPrimary);
}

VeltoTextStyle authBodyStyle(const VeltoColorScheme& c, qreal height) {
    return VeltoText::rowSubtitle(c).withHeight(height).withColor(c.textSecondary);
}

}  // namespace tessaro::ui
