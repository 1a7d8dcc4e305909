/*
 * Builds a checklist card out of provider state. rebuild() reads the dismissed flag, the vault's
 * rows, the sync status and the biometric capability, turns them into steps through
 * getStartedSteps(), and makes the rows anew when the outcome differs from the one last built. The
 * constructor has those four providers call rebuild() on a change, so an owner need not refresh
 * the card. _shown and _steps hold the last outcome: painting follows _shown, and the early return
 * in rebuild() compares against both. Tapping a row pushes that step's route.
 */
#include "vault_ui/browse/get_started_card.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include "app_core/services/prefs/preferences_service.h"
#include "app_core/services/providers.h"
#include "app_core/services/settings_providers.h"
#include "design_system/controls/velto_icon_button.h"
#include "design_system/controls/velto_label.h"
#include "design_system/controls/velto_tap_target.h"
#include "design_system/icons/velto_icons.h"
#include "design_system/theme/velto_environment.h"
#include "design_system/tokens/velto_text.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/shell/navigation.h"

namespace tessaro::ui {

namespace {
// The open circle in front of a step.
class StepCircle final : public QWidget {
public:
    explicit StepCircle(QWidget* parent = nullptr) : QWidget(parent) { setFixedSize(16, 16); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(velto(this).border, 1.5));
        p.setBrush(Qt::NoBrush);
        // The inset is half the 1.5 pen, so the stroke stays inside the widget: the ellipse is
        // 14.5 wide and its outer edge runs from 0 to 16.
        p.drawEllipse(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75));
    }
};
}  // namespace

// The braces fill the fields by position: done, title, subtitle, route. The card uses the route
// both as the tap's target and as the end of the row's object name, so two steps with one route
// could not be told apart by name.
QList<GetStartedStep> getStartedSteps(const AppLocalizations& l10n, bool hasItems,
                                      bool syncConfigured, bool touchIdEnabled) {
    return {
        {hasItems, l10n.pick("Add or import passwords", "添加或导入密码"),
         l10n.pick("Import from 1Password, Bitwarden, Chrome and more",
                   "支持 1Password / Bitwarden / Chrome 等"),
         QStringLiteral("/settings/import-export")},
        {syncConfigured, l10n.pick("Turn on sync", "开启同步"),
         l10n.pick("Sync to your cloud drive or another device, in case a device is lost or breaks",
                   "同步到网盘或另一台设备,防设备丢失或损坏"),
         QStringLiteral("/settings/sync")},
        {touchIdEnabled, l10n.pick("Turn on Touch ID", "开启 Touch ID"),
         l10n.pick("Quick unlock — your master password is still the ultimate credential",
                   "快速解锁,主密码仍是终极凭据"),
         QStringLiteral("/settings")},
    };
}

// Only the English text has a singular, for exactly 1. The card asks for this text only when at
// least one step is done.
QString getStartedProgress(const AppLocalizations& l10n, int done) {
    return l10n.pick(done == 1 ? QStringLiteral("1 step done")
                               : QString::number(done) + QStringLiteral(" steps done"),
                     QStringLiteral("已完成 ") + QString::number(done) + QStringLiteral(" 项"));
}

GetStartedCard::GetStartedCard(state::ProviderContainer& ref, QWidget* parent)
    : QWidget(parent), _ref(ref) {
    setObjectName(QStringLiteral("getStartedCard"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(24, 20, 16, 16);
    // The callback ignores the values it is given, and rebuild() reads all four providers afresh,
    // so one callback serves them all.
    const auto again = [this](const auto&, const auto&) { rebuild(); };
    _ref.listen(getStartedDismissedProvider, this, again);
    _ref.listen(vaultServiceProvider, this, again);
    _ref.listen(syncStatusProvider, this, again);
    _ref.listen(biometricCapabilityProvider, this, again);
    // The first build, so that the card has its content and its visibility before any provider
    // changes.
    rebuild();
}

QSize GetStartedCard::sizeHint() const {
    // As wide as the pane allows, up to 420; as high as the rows need at that width.
    const int w = std::min(420, maximumWidth());
    // Wrapped subtitles make the height depend on the width. The fallback serves a layout without
    // such content, as that of a dismissed card, which is empty.
    return {w, layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(w)
                                             : QWidget::sizeHint().height()};
}

// Drawing follows _shown rather than the widget's visibility, so a card made visible by other code
// still paints no background while it has no rows.
void GetStartedCard::paintEvent(QPaintEvent*) {
    if (!_shown)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(velto(this).surface);
    p.drawRoundedRect(QRectF(rect()), 14, 14);
}

void GetStartedCard::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Its texts are the window's language; the change arrives while every widget of the window
    // is visited, so the rows are made again after it.
    if (event->type() != QEvent::LanguageChange)
        return;
    // With the card as context, Qt drops the call if the card is destroyed first. The cleared list
    // cannot equal the three steps made next, so rebuild() gets past its early return.
    QTimer::singleShot(0, this, [this] {
        _steps.clear();
        rebuild();
    });
}

void GetStartedCard::rebuild() {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const auto sync = _ref.read(syncStatusProvider);
    const auto bio = _ref.read(biometricCapabilityProvider);
    // Sync and biometrics count only once their state has data; hasData() is tested first because
    // value() is dereferenced right after it.
    const QList<GetStartedStep> steps = getStartedSteps(
        l10n, !_ref.read(vaultServiceProvider).isEmpty(),
        sync.hasData() && sync.value()->configured, bio.hasData() && bio.value()->enabledForVault);
    int done = 0;
    for (const auto& s : steps)
        done += s.done ? 1 : 0;
    // With passwords added but no sync and no Touch ID, done is 1 of 3, so the card shows two open
    // rows and "1 step done". At 3 of 3 it hides, dismissed or not.
    const bool shown = !_ref.read(getStartedDismissedProvider) && done < int(steps.size());
    // A provider may change without changing the checklist, as when a second item is added. The
    // rows are kept then. A hidden card has no content, so it never returns here and just hides
    // again below.
    if (shown == _shown && steps == _steps && _content)
        return;
    _shown = shown;
    _steps = steps;
    delete _content;
    _content = nullptr;
    setVisible(shown);
    if (!shown)
        return;
    _content = new QWidget(this);
    auto* col = new QVBoxLayout(_content);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto* header = new QHBoxLayout;
    header->addWidget(new VeltoLabel(l10n.pick("Get started with Tessaro", "开始使用泰萨罗"),
                                     &VeltoText::cardTitle),
                      1);
    state::ProviderContainer& ref = _ref;
    auto* close = new VeltoIconButton(
        VeltoIcons::close,
        [&ref] {
            ref.set(getStartedDismissedProvider, true);
            ref.read(preferencesServiceProvider)->setGetStartedDismissed();
        },
        l10n.pick("Dismiss the guide", "关闭引导"), 22);
    close->setObjectName(QStringLiteral("getStartedDismiss"));
    header->addWidget(close);
    col->addLayout(header);
    col->addSpacing(12);
    for (const GetStartedStep& step : steps) {
        // Done steps get no row; they appear only as the count under the open ones.
        if (step.done)
            continue;
        auto* row = new QWidget;
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(6, 10, 6, 10);
        line->setSpacing(10);
        line->addWidget(new StepCircle, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(new VeltoLabel(step.title, &VeltoText::rowTitle));
        auto* sub = new VeltoLabel(step.subtitle, [](const VeltoColorScheme& c) {
            return VeltoText::rowSubtitle(c).withSize(12).withWeight(400).withHeight(1.45);
        });
        sub->setWrap(true);
        texts->addWidget(sub);
        line->addLayout(texts, 1);
        auto* chevron = new VeltoIcon(VeltoIcons::chevronRight, 14);
        chevron->setColorFn([](const VeltoColorScheme& c) { return c.textTertiary; });
        line->addWidget(chevron);
        // Copied for the tap's callback, which runs long after the local list of steps is gone.
        const QString route = step.route;
        auto* tap =
            new VeltoTapTarget(row, step.title + QLatin1Char(',') + step.subtitle, [&ref, route] {
                // A failed look-up of the navigation or a failed push ends here, so the tap has no
                // effect and the exception does not travel into Qt's event handling.
                try {
                    ref.read(navigationProvider)->push(route);
                } catch (const std::exception&) {
                }
            });
        tap->setCursor(Qt::PointingHandCursor);
        tap->setObjectName(QStringLiteral("getStartedStep:") + route);
        col->addWidget(tap);
    }
    if (done > 0) {
        auto* progress = new QHBoxLayout;
        progress->setContentsMargins(6, 8, 6, 2);
        progress->setSpacing(8);
        auto* check = new VeltoIcon(VeltoIcons::check, 14);
        check->setColorFn([](const VeltoColorScheme& c) { return c.success; });
        progress->addWidget(check);
        auto* label = new VeltoLabel(getStartedProgress(l10n, done), [](const VeltoColorScheme& c) {
            return VeltoText::rowSubtitle(c)
                .withSize(12)
                .withWeight(400)
                .withHeight(1.45)
                .withColor(c.textTertiary);
        });
        label->setObjectName(QStringLiteral("getStartedProgress"));
        progress->addWidget(label, 1);
        col->addLayout(progress);
    }
    // Added last, when it is filled. A child created under a parent that is already visible stays
    // hidden by itself; adding it to the layout makes Qt show it.
    layout()->addWidget(_content);
    update();
}

}  // namespace tessaro::ui
