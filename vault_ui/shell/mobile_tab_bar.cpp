/*
 * Builds the tab buttons from one constant table and paints the bar behind them. The bar holds the
 * current tab, the badge count and the callback, and the buttons read these through a back
 * pointer, so a state change is stored in the bar first and the buttons are refreshed after it. A
 * tap only calls the callback; the highlight moves when the owner calls setCurrent(). Labels are
 * picked from an English and Chinese pair each time they are needed.
 */
#include "vault_ui/shell/mobile_tab_bar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

#include "design_system/controls/toast_manager.h"
#include "design_system/controls/velto_accessibility.h"
#include "design_system/controls/velto_pressable.h"
#include "design_system/icons/velto_icons.h"
#include "design_system/theme/velto_environment.h"
#include "design_system/utils/velto_shadow.h"
#include "design_system/utils/velto_text_block.h"

namespace tessaro {

std::optional<QString> securityBadgeText(int count) {
    if (count < 1)
        return std::nullopt;
    // The cap keeps the text to three characters and so limits the pill, whose width follows the
    // text.
    if (count >= 100)
        return QStringLiteral("99+");
    return QString::number(count);
}

namespace {

// Both labels point to string literals, so copies of a spec stay valid for the life of the
// program.
struct TabSpec {
    MobileTab tab;
    const char* en;
    const char* zh;
    VeltoIcons icon;
    bool callToAction;
};

// The order here is the order on screen. MobileTab::search has no entry, so making it current
// highlights no tab.
constexpr TabSpec kTabs[] = {
    {MobileTab::home, "Home", "首页", VeltoIcons::home, false},
    {MobileTab::generator, "Generator", "生成器", VeltoIcons::password, false},
    {MobileTab::add, "Add", "添加", VeltoIcons::plus, true},
    {MobileTab::security, "Security", "安全", VeltoIcons::shieldTab, false},
    {MobileTab::settings, "Settings", "设置", VeltoIcons::settings, false},
};

}  // namespace

// Kept out of the unnamed namespace on purpose of linkage: the bar's friend declaration names
// tessaro::MobileTabButton, and a class inside the unnamed namespace would be a different one
// without access to the bar's private fields.
class MobileTabButton : public VeltoPressable {
public:
    MobileTabButton(VeltoMobileTabBar* bar, TabSpec spec)
        : VeltoPressable(bar), _bar(bar), _spec(spec) {
        // The object name comes from the English label, for example "tab.home", so it does not
        // change with the language.
        setObjectName(QStringLiteral("tab.") + QString::fromLatin1(spec.en).toLower());
        veltoSetAccessibleRole(this, QAccessible::Button);
        refreshInteractivity(false);
        if (spec.callToAction)
            setFixedWidth(44 + 24);
        // Reads the bar's current tab, so the bar must have set its fields before it creates its
        // buttons; its initializer list does that.
        refreshState();
    }
    bool isInteractive() const override { return true; }
    void refreshState() {
        const QString label =
            veltoText(this, QString::fromUtf8(_spec.en), QString::fromUtf8(_spec.zh));
        setAccessibleName(label);
        // The call-to-action opens something rather than being a place, so it gets no selected
        // state.
        if (!_spec.callToAction)
            veltoSetAccessibleSelected(this, _bar->_current == _spec.tab);
        update();
    }

protected:
    void onTap() override {
        // An empty callback is allowed. Tapping the tab that is already current is reported too.
        if (_bar->_onChange)
            _bar->_onChange(_spec.tab);
    }
    // The painted label follows the language by itself; the name read out is set here.
    void changeEvent(QEvent* event) override {
        VeltoPressable::changeEvent(event);
        if (event->type() == QEvent::LanguageChange)
            refreshState();
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const VeltoColorScheme& c = velto(this);
        if (_spec.callToAction) {
            // In a button 68 by 52 the box starts at (12, 4). This branch returns early, so no
            // label or badge is drawn for it.
            const QRectF box((width() - 44) / 2.0, (height() - 44) / 2.0, 44, 44);
            paintVeltoShadow(&p, box, 10,
                             VeltoShadow{veltoWithAlpha(c.accent, 0.28), 12, QPointF(0, 3), 0});
            p.setPen(Qt::NoPen);
            p.setBrush(isPressed() ? c.accentHover : c.accent);
            p.drawRoundedRect(box, 10, 10);
            paintVeltoIcon(&p, VeltoIcons::plus, box.center(), 22, Qt::white);
            return;
        }
        if (isPressed()) {
            p.setPen(Qt::NoPen);
            p.setBrush(c.fill);
            p.drawRoundedRect(QRectF(rect()).adjusted(2, 0, -2, 0), 8, 8);
        }
        const bool selected = _bar->_current == _spec.tab;
        const QColor color = selected ? c.accent : c.textSecondary;
        const qreal labelHeight = 14;
        // Icon 22, gap 2 and label 14 make 38; in a button 52 high the stack starts at 7, the icon
        // is centred at 18 and the label starts at 31.
        const qreal top = (height() - (22 + 2 + labelHeight)) / 2.0;
        const QPointF iconCenter(width() / 2.0, top + 11);
        paintVeltoIcon(&p, _spec.icon, iconCenter, 22, color);
        // The label shrinks to fit the tab.
        VeltoTextStyle s;
        s.size = 10.5;
        s.weight = 600;
        s.color = color;
        const QString label =
            veltoText(this, QString::fromUtf8(_spec.en), QString::fromUtf8(_spec.zh));
        VeltoTextBlock block(label, s);
        block.setWrap(false);
        const qreal available = width() - 4;
        // A label 84 wide in a space of 70 gets size 10.5 * 70 / 84 = 8.75. The test for a
        // positive width prevents a division by zero when the tab is narrower than 4 and the label
        // is empty.
        const qreal natural = block.naturalWidth();
        if (natural > available && natural > 0)
            block.setStyle(s.withSize(s.size * available / natural));
        block.setAlignment(Qt::AlignHCenter);
        block.draw(&p, QPointF(2, top + 22 + 2), available);
        if (_spec.tab == MobileTab::security) {
            if (const auto badge = securityBadgeText(_bar->_securityCount)) {
                VeltoTextStyle bs;
                bs.size = 9.5;
                bs.weight = 600;
                bs.color = Qt::white;
                VeltoTextBlock text(*badge, bs);
                text.setWrap(false);
                const qreal tw = text.naturalWidth();
                const qreal h = 16;
                // A minimum equal to the height makes a short number a circle; text 18 wide gives
                // a pill of 26. The right edge stays 19 right of the icon's centre, so a wider
                // pill grows to the left.
                const qreal w = std::max<qreal>(16, tw + 8);
                // Over the icon's top-right corner: 4 above it and 8 beyond its right edge.
                const QRectF pill(iconCenter.x() + 11 + 8 - w, iconCenter.y() - 11 - 4, w, h);
                // An outline in the bar's surface colour sets the pill apart from the icon beneath
                // it.
                p.setPen(QPen(c.surface, 1.5));
                p.setBrush(c.danger);
                p.drawRoundedRect(pill, h / 2, h / 2);
                const qreal th = text.layout(tw + 1).height;
                text.draw(&p, QPointF(pill.center().x() - tw / 2, pill.center().y() - th / 2),
                          tw + 1);
            }
        }
    }

private:
    VeltoMobileTabBar* _bar;
    TabSpec _spec;
};

VeltoMobileTabBar::VeltoMobileTabBar(MobileTab current, std::function<void(MobileTab)> onChange,
                                     int securityCount, QWidget* parent)
    : QWidget(parent),
      _current(current),
      _onChange(std::move(onChange)),
      _securityCount(securityCount) {
    setObjectName("mobileTabBar");
    veltoSetAccessibleRole(this, QAccessible::PageTabList);
    // Toasts float above the bar, not over its tabs.
    ToastManager::keepAbove(this);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 6, 12, 12);
    row->setSpacing(0);
    for (const TabSpec& spec : kTabs) {
        auto* button = new MobileTabButton(this, spec);
        _buttons.append(button);
        // Only the four plain tabs stretch. A bar 390 wide has 366 inside its margins; the action
        // takes 68, which leaves about 74 for each tab.
        row->addWidget(button, spec.callToAction ? 0 : 1);
    }
    // The fixed vertical policy holds the bar at the height from sizeHint().
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void VeltoMobileTabBar::setCurrent(MobileTab current) {
    if (current == _current)
        return;
    _current = current;
    // Every button is refreshed, because the old tab must drop its selected state as the new one
    // gains it. The cast holds because the constructor adds nothing but MobileTabButton objects to
    // the list.
    for (QWidget* b : _buttons)
        static_cast<MobileTabButton*>(b)->refreshState();
}

void VeltoMobileTabBar::setSecurityCount(int count) {
    if (count == _securityCount)
        return;
    _securityCount = count;
    // The count is read only while painting, so a repaint is enough.
    for (QWidget* b : _buttons)
        b->update();
}

QSize VeltoMobileTabBar::sizeHint() const {
    // The 6 and 12 repeat the row's top and bottom margins, leaving 52 for the buttons; change
    // them together.
    return {390, 6 + 52 + 12};
}

void VeltoMobileTabBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const VeltoColorScheme& c = velto(this);
    p.fillRect(rect(), c.surface);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(c.hairline, 0.5));
    p.drawLine(QPointF(0, 0.25), QPointF(width(), 0.25));
}

}  // namespace tessaro
