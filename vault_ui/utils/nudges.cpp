/*
 * Asks the user, through one shared card dialog, to turn on reminders or biometric unlock, and
 * paints the small pictures those dialogs show. Both nudges are coroutines that run their cheap
 * checks first, open the dialog, wait for its answer and only then call the platform service. What
 * the user answered, or when a nudge was shown, is kept in the preferences and decides whether the
 * next call may ask again. The calling widget can disappear during a wait, so it is held by a
 * QPointer and tested again before it is next used. The function that opens the notification
 * settings has to be registered beforehand, otherwise only a log line is written.
 */
#include "vault_ui/utils/nudges.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "app_core/platform/debug_log.h"
#include "app_core/services/prefs/preferences_service.h"
#include "app_core/services/providers.h"
#include "app_core/services/settings_providers.h"
#include "design_system/controls/toast_manager.h"
#include "design_system/controls/velto_button.h"
#include "design_system/controls/velto_dialog_frame.h"
#include "design_system/controls/velto_label.h"
#include "design_system/controls/velto_overlay.h"
#include "design_system/controls/velto_tap_target.h"
#include "design_system/theme/velto_environment.h"
#include "design_system/utils/velto_shadow.h"
#include "design_system/utils/velto_text_block.h"
#include "vault_ui/l10n/app_localizations.h"

namespace tessaro::ui {

namespace {

// 14 × 24 × 3600 × 1000 = 1,209,600,000. The value fits in 32 bits, but it is compared with a
// difference of millisecond clock values, which needs 64.
constexpr qint64 kBiometricNudgeGapMs = 1'209'600'000;  // 14 days
// A refusal that comes back sooner than this is taken as given without a prompt, because a person
// needs longer to read and answer one.
constexpr qint64 kInstantRefusalMs = 800;

// Setter and caller share the one function object through this reference. As a local static it is
// built on first use, so registering an opener does not depend on the order in which globals are
// initialised.
std::function<void()>& notificationSettingsOpener() {
    static std::function<void()> opener;
    return opener;
}

// The card of the guide dialog: rounded, clipped, the illustration panel on top.
class GuideCard : public QWidget {
public:
    // Used twice: as the fixed height of the illustration's widget and as the height of the tinted
    // band painted behind it. Both must stay equal or the picture no longer stands on the band's
    // lower edge.
    static constexpr int kPanelHeight = 148;
    GuideCard() { setObjectName("guideDialog"); }

    QSize sizeHint() const override {
        const int w = 320;
        return {w, heightForWidth(w)};
    }
    bool hasHeightForWidth() const override { return true; }
    // The height follows from the wrapped texts, so it is measured at a width held within 280 to
    // 340: a proposal of 400 is measured at 340, one of 200 at 280. Without a layout there is
    // nothing to measure and the answer is 0.
    int heightForWidth(int w) const override {
        return layout() != nullptr ? layout()->totalHeightForWidth(std::clamp(w, 280, 340)) : 0;
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const VeltoTheme& theme = veltoTheme(this);
        // Moved in by half a pixel because a pen of width 1 is centred on its path: at a width of
        // 320 the path runs from 0.5 to 319.5 and the line covers 0 to 320, so no side is cut off.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath shape;
        shape.addRoundedRect(box, theme.dialog.radius, theme.dialog.radius);
        p.fillPath(shape, theme.dialog.background);
        // The band is a plain rectangle, so it is clipped to the rounded shape to keep its corners
        // inside the card. The clip is undone before the border, whose outer half would otherwise
        // be lost, and the border comes last so the band does not cover it.
        p.save();
        p.setClipPath(shape);
        p.fillRect(QRectF(0, 0, width(), kPanelHeight), theme.colors->surfaceMuted);
        p.restore();
        p.setPen(QPen(theme.dialog.border, 1));
        p.setBrush(Qt::NoBrush);
        p.drawPath(shape);
    }
};

// A text block that wraps at its width and centres its lines.
VeltoLabel* centred(const QString& text, VeltoLabel::StyleFn style, const char* name) {
    auto* label = new VeltoLabel(text, std::move(style));
    label->setAlignment(Qt::AlignHCenter);
    label->setObjectName(name);
    return label;
}

}  // namespace

// Builds and returns the overlay without waiting. The primary button finishes it with true, the
// secondary button and the foot link with false. The illustration is placed in the card's layout
// and so becomes its child; pass a fresh widget for each dialog.
VeltoOverlay* openGuideDialog(QWidget* context, const QString& message,
                              const QString& secondaryLabel, const QString& primaryLabel,
                              QWidget* illustration, const QString& title,
                              std::optional<GuideFootLink> footLink) {
    auto* overlay = new VeltoOverlay(context, QColor::fromRgba(0x8A000000));
    // The button callbacks hold this instead of the raw pointer: it turns null when the overlay is
    // destroyed, and a late click then does nothing.
    QPointer<VeltoOverlay> guard(overlay);
    auto* card = new GuideCard;
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* panel = new QWidget;
    panel->setFixedHeight(GuideCard::kPanelHeight);
    auto* panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    // The stretch takes the free height above, which pushes the illustration down onto the panel's
    // bottom edge. The settings picture relies on this, as its card is drawn open-ended at the
    // bottom.
    panelLayout->addStretch(1);
    illustration->setAccessibleName(QString());  // decoration only
    panelLayout->addWidget(illustration, 0, Qt::AlignHCenter | Qt::AlignBottom);
    column->addWidget(panel);

    auto* text = new QWidget;
    auto* textColumn = new QVBoxLayout(text);
    textColumn->setContentsMargins(24, 22, 24, footLink ? 4 : 14);
    textColumn->setSpacing(0);
    textColumn->addWidget(centred(
        title,
        [](const VeltoColorScheme& c) {
            VeltoTextStyle s;
            s.size = 15;
            s.weight = 600;
            s.color = c.textPrimary;
            return s;
        },
        "guideTitle"));
    textColumn->addSpacing(8);
    textColumn->addWidget(centred(
        message,
        [](const VeltoColorScheme& c) {
            VeltoTextStyle s;
            s.size = 13;
            s.height = 1.5;
            s.color = c.textSecondary;
            return s;
        },
        "guideMessage"));
    if (footLink) {
        textColumn->addSpacing(10);
        VeltoTextStyle linkStyle;
        linkStyle.size = 11;
        // Copied out because the parameter is gone once this function returns, while the link is
        // clicked later.
        auto action = footLink->onFootLink;
        auto* link = new VeltoTextLink(
            footLink->label,
            [guard, action] {
                // The action runs before the dialog finishes, so its effect is under way when the
                // waiting caller resumes with false. The guard is tested after it because the
                // action itself might have removed the overlay.
                if (action)
                    action();
                if (guard)
                    guard->finish(QVariant(false));
            },
            linkStyle, velto(context).textTertiary);
        link->setObjectName("guideFootLink");
        textColumn->addWidget(link, 0, Qt::AlignHCenter);
    }
    column->addWidget(text);

    VeltoButtonOptions primary;
    primary.variant = VeltoButtonVariant::primary;
    auto* yes = new VeltoButton(
        primaryLabel,
        [guard] {
            if (guard)
                guard->finish(QVariant(true));
        },
        primary);
    yes->setObjectName("guidePrimary");
    VeltoButtonOptions ghost;
    ghost.variant = VeltoButtonVariant::ghost;
    auto* no = new VeltoButton(
        secondaryLabel,
        [guard] {
            if (guard)
                guard->finish(QVariant(false));
        },
        ghost);
    no->setObjectName("guideSecondary");
    auto* actions = new QWidget;
    auto* actionsLayout = new QVBoxLayout(actions);
    actionsLayout->setContentsMargins(24, 8, 24, 20);
    actionsLayout->addWidget(new VeltoButtonBar({yes, no}));
    column->addWidget(actions);

    card->setAccessibleName(title);
    overlay->setCard(card);
    return overlay;
}

// The texts are taken by value since a coroutine's frame copies its parameters; references could
// dangle after the first suspension. The result has three states: true for the primary button,
// false for the secondary button or foot link, and nullopt when the overlay closed without a
// value.
QCoro::Task<std::optional<bool>> showGuideDialog(QWidget* context, QString message,
                                                 QString secondaryLabel, QString primaryLabel,
                                                 QWidget* illustration, QString title,
                                                 std::optional<GuideFootLink> footLink) {
    VeltoOverlay* overlay = openGuideDialog(context, message, secondaryLabel, primaryLabel,
                                            illustration, title, std::move(footLink));
    auto pending = overlay->result();
    const std::optional<QVariant> result = co_await pending;
    if (!result)
        co_return std::nullopt;
    co_return result->toBool();
}

// Answers whether reminders can go ahead, and asks only if it has to. A platform without support
// counts as allowed, so callers are not blocked there. The container is held by reference across
// every wait and must outlive the task.
QCoro::Task<bool> ensureNotificationPermission(QWidget* context, state::ProviderContainer& ref,
                                               bool userInitiated) {
    const QPointer<QWidget> view(context);
    auto notifier = ref.read(reminderNotifierProvider);
    if (!notifier->supported())
        co_return true;
    if (co_await notifier->hasPermission())
        co_return true;
    if (!view)
        co_return false;
    auto prefs = ref.read(preferencesServiceProvider);
    // An earlier "Not now" silences only the automatic nudge; a call the user started still opens
    // the dialog.
    if (!userInitiated && prefs->notifyNudgeDismissed())
        co_return false;

    const AppLocalizations& l10n = AppLocalizations::of(view);
    auto* picture =
        new NotifySettingsMock(l10n.pick("Notifications", QStringLiteral("通知")),
                               l10n.pick("Tessaro", QStringLiteral("泰萨罗")),
                               l10n.pick("Allow Notifications", QStringLiteral("允许通知")));
    // The dialog's texts are named first: g++ 12 can destroy a temporary made in the awaiting
    // expression a second time once the coroutine resumes.
    const QString message = l10n.pick(
        QStringLiteral("Get notified the morning it's due\nShows a count, never item names"),
        QStringLiteral("到期当天早上通知你\n只显示数量,不显示条目名"));
    const QString notNow = l10n.pick(QStringLiteral("Not now"), QStringLiteral("暂不"));
    const QString turnOn = l10n.pick(QStringLiteral("Turn on"), QStringLiteral("去开启"));
    const QString title =
        l10n.pick(QStringLiteral("Turn on reminders"), QStringLiteral("开启到期提醒"));
    const std::optional<GuideFootLink> noFootLink;
    const std::optional<bool> answer =
        co_await showGuideDialog(view, message, notNow, turnOn, picture, title, noFootLink);
    // Closing the dialog without a choice gives nullopt and is treated like "Not now": the refusal
    // is stored.
    if (!answer.value_or(false)) {
        co_await prefs->setNotifyNudgeDismissed(true);
        co_return false;
    }
    // Agreeing wipes an older refusal before the system is asked. If the system then says no, a
    // later automatic call may still show the dialog.
    co_await prefs->setNotifyNudgeDismissed(false);
    auto clock = ref.read(clockProvider);
    // Start of the measurement for the check below. Asked at 10,000 and refused at 10,120 gives
    // 120 ms, below 800, so the settings open; refused at 13,000 gives 3,000 ms, a real answer to
    // a prompt, and nothing more happens.
    const qint64 askedAt = clock->nowMs();
    const bool granted = co_await notifier->ensurePermission();
    // Done for a refusal too, so that readers of the cached permission state look it up again.
    ref.invalidate(reminderPermissionProvider);
    if (granted)
        co_return true;
    // Refused without a prompt: the user said no before, so only the settings can change it.
    if (clock->nowMs() - askedAt < kInstantRefusalMs)
        openNotificationSettings();
    co_return false;
}

QCoro::Task<void> maybeNudgeBiometric(QWidget* context, state::ProviderContainer& ref) {
    const QPointer<QWidget> view(context);
    if (!ref.read(unlockedWithMasterPasswordProvider))
        co_return;
    // One master-password unlock gives at most one chance.
    ref.set(unlockedWithMasterPasswordProvider, false);
    auto biometrics = ref.read(biometricServiceProvider);
    BiometricCapability capability;
    try {
        capability = co_await biometrics->capability();
    } catch (...) {
        co_return;
    }
    auto prefs = ref.read(preferencesServiceProvider);
    auto clock = ref.read(clockProvider);
    const qint64 lastShown = prefs->biometricNudgeAt();
    // Any one of these ends the nudge. A stored time of 0 means it was never shown and skips the
    // gap test. Shown at 1,000,000,000, it stays quiet at 2,209,599,999 and may return at
    // 2,209,600,000, because a gap of exactly 14 days is no longer smaller. An unlock count of 3
    // is the first that passes.
    if (prefs->biometricNudgeNever() || capability.enabledForVault ||
        !capability.hardwareAvailable || !capability.enrolled || prefs->masterUnlockCount() < 3 ||
        (lastShown > 0 && clock->nowMs() - lastShown < kBiometricNudgeGapMs)) {
        co_return;
    }
    // The capability query may have taken a while, so the vault could have been locked or the view
    // closed since; no dialog may open over a locked vault.
    if (!view || !ref.read(isUnlockedProvider))
        co_return;
    // Stored before the dialog opens, so the 14 days start whatever the answer is, even if the
    // dialog is torn down without one.
    co_await prefs->setBiometricNudgeAt(clock->nowMs());
    if (!view)
        co_return;

    const AppLocalizations& l10n = AppLocalizations::of(view);
    const std::optional<GuideFootLink> never =
        GuideFootLink{l10n.pick(QStringLiteral("Don't ask again"), QStringLiteral("不再提醒")),
                      [prefs] { prefs->setBiometricNudgeNever(); }};
    const QString message = l10n.pick(
        QStringLiteral("No need to type your master password\nIt still works whenever you need it"),
        QStringLiteral("不用每次输主密码\n主密码仍然有效"));
    const QString later = l10n.pick(QStringLiteral("Later"), QStringLiteral("以后再说"));
    const QString turnOn = l10n.pick(QStringLiteral("Turn on"), QStringLiteral("立即开启"));
    const QString title =
        l10n.pick(QStringLiteral("Unlock with Touch ID"), QStringLiteral("用 Touch ID 解锁"));
    const std::optional<bool> answer =
        co_await showGuideDialog(view, message, later, turnOn, new BiometricMock, title, never);
    // The foot link also arrives here as false; its own action has already been run by the dialog.
    if (!answer.value_or(false) || !view)
        co_return;
    const bool enabled = co_await biometrics->enable();
    // Invalidated whether or not enabling worked, and before the view is tested, so the cached
    // capability is refreshed even if the screen has gone and no toast can be shown.
    ref.invalidate(biometricCapabilityProvider);
    if (!view)
        co_return;
    ToastOptions options;
    options.tone = enabled ? ToastTone::success : ToastTone::warning;
    if (!enabled)
        options.icon = VeltoIcons::alert;
    ToastManager::show(view,
                       enabled ? l10n.pick(QStringLiteral("Touch ID unlock enabled"),
                                           QStringLiteral("已启用 Touch ID 解锁"))
                               : l10n.pick(QStringLiteral("Could not enable, please try again"),
                                           QStringLiteral("启用失败,请重试")),
                       options);
}

QCoro::Task<bool> ensurePermission() {
    co_return true;
}

// Replaces the opener set before. Passing an empty function brings back the log message.
void setNotificationSettingsOpener(std::function<void()> opener) {
    notificationSettingsOpener() = std::move(opener);
}

void openNotificationSettings() {
    // An empty std::function tests false; calling it would throw std::bad_function_call, so this
    // test has to come first.
    if (notificationSettingsOpener()) {
        notificationSettingsOpener()();
        return;
    }
    platform::debugLog(QStringLiteral(
        "[Tessaro] notifications were refused earlier; they can be allowed again in the "
        "desktop's notification settings"));
}

// ---- illustrations ----

NotifySettingsMock::NotifySettingsMock(QString sectionTitle, QString appName, QString toggleLabel,
                                       QWidget* parent)
    : QWidget(parent),
      _sectionTitle(std::move(sectionTitle)),
      _appName(std::move(appName)),
      _toggleLabel(std::move(toggleLabel)) {
    setObjectName("notifySettingsMock");
    setFixedSize(sizeHint());
}

void NotifySettingsMock::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const VeltoColorScheme& c = velto(this);
    // The card stands on the panel's bottom edge, so only its top corners are rounded.
    const QRectF card((width() - 236) / 2.0, height() - 118, 236, 118);
    paintVeltoShadow(&p, card, 12, {QColor::fromRgba(0x1F000000), 16, {0, 4}, 0});
    QPainterPath shape;
    // Drawn from the bottom left clockwise. Each top corner is a curve with the square corner as
    // its control point, starting and ending 12 pixels away from it; closing the path adds the
    // straight bottom edge.
    shape.moveTo(card.bottomLeft());
    shape.lineTo(card.left(), card.top() + 12);
    shape.quadTo(card.topLeft(), QPointF(card.left() + 12, card.top()));
    shape.lineTo(card.right() - 12, card.top());
    shape.quadTo(card.topRight(), QPointF(card.right(), card.top() + 12));
    shape.lineTo(card.bottomRight());
    shape.closeSubpath();
    p.fillPath(shape, c.surface);

    // Draws one unwrapped line centred vertically in its box. The layout has to run first because
    // the position depends on its height: a 16 pixel block in a 40 pixel box starts 12 pixels
    // below the top.
    auto text = [&](const QString& s, qreal size, int weight, const QColor& color,
                    const QRectF& box, Qt::Alignment align) {
        VeltoTextStyle style;
        style.size = size;
        style.weight = weight;
        style.color = color;
        VeltoTextBlock block(s, style);
        block.setWrap(false);
        block.setAlignment(align);
        const qreal h = block.layout(box.width()).height;
        block.draw(&p, QPointF(box.left(), box.center().y() - h / 2), box.width());
    };
    // Header bar: back chevron and section title on the left, the app's name in the middle.
    const QRectF header(card.left(), card.top(), card.width(), 40);
    p.fillRect(QRectF(header.left(), header.bottom() - 0.5, header.width(), 0.5), c.hairline);
    paintVeltoIcon(&p, VeltoIcons::chevronLeft, {header.left() + 16, header.center().y()}, 14,
                   c.accent);
    text(_sectionTitle, 11, 400, c.accent, QRectF(header.left() + 26, header.top(), 70, 40),
         Qt::AlignLeft);
    // Equal insets of 70 on both sides keep the name in the card's middle: 236 - 140 leaves 96
    // pixels, from 70 to 166, around the centre at 118.
    text(_appName, 12, 600, c.textPrimary,
         QRectF(header.left() + 70, header.top(), header.width() - 140, 40), Qt::AlignHCenter);
    // One row: the toggle label and a switch drawn on.
    const QRectF row(card.left() + 14, header.bottom() + 14, card.width() - 28, 32);
    p.setPen(Qt::NoPen);
    p.setBrush(c.surfaceMuted);
    p.drawRoundedRect(row, 8, 8);
    text(_toggleLabel, 12, 500, c.textPrimary, row.adjusted(10, 0, -50, 0), Qt::AlignLeft);
    // The switch starts 44 pixels before the row's right edge and is 36 wide, which leaves 8 free.
    // The label's box above ends 50 before that edge, so 6 pixels separate the two.
    const QRectF track(row.right() - 44, row.center().y() - 10, 36, 20);
    p.setBrush(c.success);
    p.drawRoundedRect(track, 10, 10);
    p.setBrush(Qt::white);
    // The 16 pixel knob sits 2 pixels from the track's top, bottom and right end, which is the
    // "on" position. Change it together with the track's size.
    p.drawEllipse(QRectF(track.right() - 18, track.top() + 2, 16, 16));
}

BiometricMock::BiometricMock(VeltoIcons icon, QWidget* parent) : QWidget(parent), _icon(icon) {
    setObjectName("biometricMock");
    setFixedSize(sizeHint());
}

void BiometricMock::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const VeltoColorScheme& c = velto(this);
    // The 12 pixels kept free below the tile make room for the badge, which reaches 8 pixels past
    // the tile's corner plus 1.5 for half its outline.
    const QRectF tile((width() - 88) / 2.0, height() - 88 - 12, 88, 88);
    paintVeltoShadow(&p, tile, 22, {QColor::fromRgba(0x1A000000), 14, {0, 4}, 0});
    p.setPen(Qt::NoPen);
    p.setBrush(c.surface);
    p.drawRoundedRect(tile, 22, 22);
    paintVeltoIcon(&p, _icon, tile.center(), 48, c.accent);
    const QRectF badge(tile.right() - 20, tile.bottom() - 20, 28, 28);
    // The outline has the tile's own colour, so it reads as a gap between the badge and the icon
    // beneath it.
    p.setPen(QPen(c.surface, 3));
    p.setBrush(c.success);
    p.drawEllipse(badge);
    paintVeltoIcon(&p, VeltoIcons::check, badge.center(), 16, Qt::white);
}

}  // namespace tessaro::ui
