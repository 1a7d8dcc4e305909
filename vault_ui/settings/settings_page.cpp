/*
 * Builds the settings page from a list of row specs and keeps it in step with the providers the
 * specs are worked out from. A provider change asks for a deferred refresh, which computes the
 * specs again and writes the new texts into the existing rows, or replaces the whole frame when
 * groups or rows have come or gone. A tap on a row goes through one dispatcher that pushes a
 * route, opens a picker sheet or starts a coroutine. Those coroutines can outlast the page, so
 * they check a guarded pointer before using it after a wait. Picker choices and toggles write to
 * providers, whose change then updates the rows.
 */
#include "vault_ui/settings/settings_page.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>

#include "app_core/services/clipboard/clipboard_security_service.h"
#include "app_core/services/prefs/preferences_service.h"
#include "app_core/services/providers.h"
#include "app_core/services/settings_providers.h"
#include "design_system/controls/containers.h"
#include "design_system/controls/toast_manager.h"
#include "design_system/controls/velto_accessibility.h"
#include "design_system/controls/velto_label.h"
#include "design_system/icons/velto_mark.h"
#include "design_system/theme/velto_environment.h"
#include "design_system/tokens/velto_text.h"
#include "vault_ui/about/about_dialog.h"
#include "vault_ui/about/share_poster.h"
#include "vault_ui/browse/notice_banners.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/settings/change_master_password_dialog.h"
#include "vault_ui/settings/integration_dialogs.h"
#include "vault_ui/settings/settings_blocks.h"
#include "vault_ui/shell/detached.h"
#include "vault_ui/shell/layout_mode.h"
#include "vault_ui/shell/navigation.h"
#include "vault_ui/utils/friendly_error.h"
#include "vault_ui/utils/mobile_sheet.h"
#include "vault_ui/utils/phone_approval_dialog.h"

namespace tessaro::ui {

namespace {

// The notice banner with 18 below it, taking no room while the banner has nothing to say.
class BannerSlot final : public QWidget {
public:
    // The starting state comes from isHidden, the banner's own flag. isVisible would be false for
    // any banner whose page is not on screen yet, and the slot would start out closed.
    explicit BannerSlot(QWidget* banner) : _banner(banner) {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 18);
        column->addWidget(banner);
        banner->installEventFilter(this);
        setVisible(!banner->isHidden());
    }

protected:
    // ShowToParent and HideToParent arrive when the banner's own flag changes, even while its
    // parent is hidden. A plain Show event would not reach a banner inside a hidden slot, so the
    // slot could never open again. Returning false lets the banner handle the event as usual.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == _banner &&
            (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent))
            setVisible(event->type() == QEvent::ShowToParent);
        return false;
    }

private:
    QWidget* _banner;
};

// The desktop title bar: the settings icon and the page's title over a hairline.
class TitleBar final : public QWidget {
public:
    explicit TitleBar(const QString& title) {
        setFixedHeight(50);
        auto* row = new QHBoxLayout(this);
        // The 1 at the bottom keeps the contents off the hairline, which paintEvent draws in the
        // last pixel row: y = 49 for the fixed height of 50.
        row->setContentsMargins(24, 0, 24, 1);
        row->setSpacing(10);
        auto* icon = new VeltoIcon(VeltoIcons::settings, 15);
        icon->setColorFn([](const VeltoColorScheme& c) { return c.textSecondary; });
        row->addWidget(icon, 0, Qt::AlignVCenter);
        auto* label =
            new VeltoLabel(title, [](const VeltoColorScheme& c) { return VeltoText::navTitle(c); });
        label->setObjectName(QStringLiteral("settingsTitle"));
        row->addWidget(label, 1, Qt::AlignVCenter);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(QRect(0, height() - 1, width(), 1), velto(this).hairline);
    }
};

// Reduces the specs to group titles and the order of their actions. refresh compares two of these
// to tell whether the existing widgets still fit. Subtitles, values and toggle states are left out
// because they can be written into a row in place.
QList<QPair<QString, QList<SettingsAction>>> shapeOf(const QList<SettingsGroupSpec>& specs) {
    QList<QPair<QString, QList<SettingsAction>>> out;
    for (const auto& g : specs) {
        QList<SettingsAction> actions;
        for (const auto& r : g.rows)
            actions << r.action;
        out.append({g.title, actions});
    }
    return out;
}

// Each kind takes only some of the spec's fields: an action row has no icon, a toggle is built
// without a subtitle, and only a text row takes a value and a highlight. A text row without a
// value gets an empty string.
SettingsRow* makeRow(const SettingsRowSpec& spec, std::function<void()> onTap) {
    switch (spec.kind) {
        case SettingsRow::Kind::action:
            return SettingsRow::action(spec.title, std::move(onTap), spec.sub);
        case SettingsRow::Kind::text:
            return SettingsRow::text(spec.icon, spec.title, std::move(onTap),
                                     spec.value.value_or(QString()), spec.sub, spec.highlight);
        case SettingsRow::Kind::toggle:
            return SettingsRow::toggle(spec.icon, spec.title, std::move(onTap), spec.toggle);
        case SettingsRow::Kind::chevron:
            return SettingsRow::chevron(spec.icon, spec.title, std::move(onTap), spec.sub);
    }
    return nullptr;
}

}  // namespace

// ---- account header

SettingsAccountHeader::SettingsAccountHeader(state::ProviderContainer& ref, QWidget* parent)
    : QWidget(parent), _ref(ref) {
    setObjectName(QStringLiteral("settingsAccountHeader"));
    auto* inner = new QWidget;
    auto* row = new QHBoxLayout(inner);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(new TessaroLogo(44), 0, Qt::AlignVCenter);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(2);
    _title = new VeltoLabel(QString(),
                            [](const VeltoColorScheme& c) { return VeltoText::cardTitle(c); });
    _title->setObjectName(QStringLiteral("settingsAccountTitle"));
    _title->setMaxLines(1);
    lines->addWidget(_title);
    _subline = new VeltoLabel(QString(),
                              [](const VeltoColorScheme& c) { return VeltoText::rowSubtitle(c); });
    _subline->setObjectName(QStringLiteral("settingsAccountSubline"));
    _subline->setAttribute(Qt::WA_Hover);
    // Routes the label's hover events to eventFilter, which starts and stops the timer set up
    // below.
    _subline->installEventFilter(this);
    lines->addWidget(_subline);
    row->addLayout(lines, 1);
    auto* card = new VeltoCard(inner);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(card);
    veltoSetAccessibleRole(this, QAccessible::StaticText);
    // Single shot, so one hover shows the tooltip at most once, 500 ms after the pointer enters.
    // The text is read when the timer fires: a refresh during the wait shows its newer text, and
    // an empty one shows nothing. The underMouse check covers a pointer that has moved off by
    // then.
    _hoverTimer = new QTimer(this);
    _hoverTimer->setSingleShot(true);
    _hoverTimer->setInterval(500);
    connect(_hoverTimer, &QTimer::timeout, this, [this] {
        if (!_tooltip.isEmpty() && _subline->underMouse())
            QToolTip::showText(QCursor::pos(), _tooltip, _subline);
    });
    // Both sources lead to the same refresh: the vault info gives the title and the tooltip, the
    // vault service gives the item count.
    const auto again = [this](const auto&) { refresh(); };
    ref.listen(vaultInfoProvider, this, again);
    ref.listen(vaultServiceProvider, this, again);
    // The labels were created empty, so they are filled once here rather than at the first change.
    refresh();
}

QString SettingsAccountHeader::titleText() const {
    return _title->text();
}

QString SettingsAccountHeader::sublineText() const {
    return _subline->text();
}

void SettingsAccountHeader::refresh() {
    // When no localizations are found from the header itself, they are looked up from its parent,
    // so the header has to be created with one.
    const AppLocalizations* l10n = AppLocalizations::maybeOf(this);
    if (!l10n)
        l10n = &AppLocalizations::of(parentWidget());
    const auto info = _ref.read(vaultInfoProvider);
    const std::optional<VaultInfo> loaded = info.valueIfData();
    // Pending means loading with no earlier value at hand. A reload that still carries the
    // previous value does not count, so the subline does not fall back to its loading text each
    // time the info is read again.
    const bool pending = info.isLoading() && !info.value();
    _title->setText(accountHeaderTitle(*l10n, loaded));
    _subline->setText(
        accountHeaderSubline(*l10n, pending, _ref.notifier(vaultServiceProvider)->total()));
    // Without loaded info the tooltip is empty, which also keeps the hover timer from showing
    // anything.
    _tooltip = loaded ? accountHeaderTooltip(*l10n, *loaded) : QString();
    setAccessibleName(l10n->pick("Vaults", "保险库"));
}

bool SettingsAccountHeader::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _subline) {
        switch (event->type()) {
            case QEvent::Enter:
                _hoverTimer->start();
                break;
            case QEvent::Leave:
                _hoverTimer->stop();
                // Leaving has to cover both cases: the timer still waiting, and the tooltip
                // already on screen.
                QToolTip::hideText();
                break;
            case QEvent::ToolTip:
                return true;  // shown by the timer, after half a second
            default:
                break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---- page

SettingsPage::SettingsPage(state::ProviderContainer& ref, QWidget* parent)
    : QWidget(parent), _ref(ref) {
    setObjectName(QStringLiteral("page.SettingsPage"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // One handler serves all the providers below. It only schedules, so several changes in a row
    // end in a single update. A value newly read in facts() needs a listener here too, or its row
    // goes stale until something else changes.
    const auto again = [this](const auto&) { scheduleRefresh(); };
    ref.listen(themeModeProvider, this, again);
    ref.listen(localeProvider, this, again);
    ref.listen(autoLockTimeoutProvider, this, again);
    ref.listen(masterPasswordIntervalProvider, this, again);
    ref.listen(clipboardClearSecondsProvider, this, again);
    ref.listen(hotkeyChoiceProvider, this, again);
    ref.listen(registeredHotkeyLabelProvider, this, again);
    ref.listen(launchAtLoginProvider, this, again);
    ref.listen(crashReportsEnabledProvider, this, again);
    ref.listen(hasSensitiveClipboardProvider, this, again);
    ref.listen(biometricCapabilityProvider, this, again);
    ref.listen(syncStatusProvider, this, again);
    ref.listen(appVersionProvider, this, again);
    ref.listen(updateStateProvider, this, again);
    // The page has no size of its own yet, so the layout mode is asked of the parent; resizeEvent
    // corrects it later. It must be set before rebuild, which uses it for both the facts and the
    // choice of frame.
    _mobile = parent && layoutModeOf(parent) == LayoutMode::mobile;
    rebuild();
}

// Takes a snapshot of the watched values. For the asynchronous ones valueIfData gives none until
// there is data, and the specs read that as not known yet.
SettingsFacts SettingsPage::facts() const {
    SettingsFacts f;
    f.theme = _ref.read(themeModeProvider);
    f.locale = _ref.read(localeProvider);
    f.autoLock = _ref.read(autoLockTimeoutProvider);
    f.masterInterval = _ref.read(masterPasswordIntervalProvider);
    f.clipboardSeconds = _ref.read(clipboardClearSecondsProvider);
    f.hotkey = _ref.read(hotkeyChoiceProvider);
    f.registeredHotkey = _ref.read(registeredHotkeyLabelProvider);
    f.launchAtLogin = _ref.read(launchAtLoginProvider);
    f.crashReports = _ref.read(crashReportsEnabledProvider);
    f.sensitiveClipboard = _ref.read(hasSensitiveClipboardProvider);
    f.biometric = _ref.read(biometricCapabilityProvider).valueIfData();
    f.sync = _ref.read(syncStatusProvider).valueIfData();
    f.version = _ref.read(appVersionProvider).valueIfData();
    f.pendingUpdate = pendingUpdateVersion(_ref.read(updateStateProvider));
    f.mobile = _mobile;
    return f;
}

// Gives null for an action that has no row in the current groups. The pointer is good only until
// the next rebuild, which replaces the rows, so look it up again instead of keeping it.
SettingsRow* SettingsPage::row(SettingsAction action) const {
    return _rows.value(int(action), nullptr);
}

// Gathers requests into one deferred update. If three providers change before the event loop runs
// again, the first call starts the timer and the other two return early, so one refresh covers all
// three.
void SettingsPage::scheduleRefresh(bool rebuildAll) {
    // Must come before the early return: a rebuild asked for while a plain refresh is already
    // waiting would otherwise be lost.
    _rebuildPending = _rebuildPending || rebuildAll;
    if (_refreshPending)
        return;
    _refreshPending = true;
    // After the change that asked for it: a row may be the sender of that change.
    QTimer::singleShot(0, this, [this] {
        // Cleared before the work starts, so a change caused by the update itself can schedule
        // another one.
        _refreshPending = false;
        if (std::exchange(_rebuildPending, false))
            rebuild();
        else
            refresh();
    });
}

// Updates the rows in place where it can, which keeps the widgets and the scroll position. It does
// nothing until localizations can be found.
void SettingsPage::refresh() {
    const AppLocalizations* l10n = AppLocalizations::maybeOf(this);
    if (!l10n)
        return;
    const auto specs = settingsGroups(*l10n, facts(), QDateTime::currentDateTime());
    // Rows or groups were added, removed, renamed or reordered, so the widgets no longer match.
    // rebuild works out its own specs, and those computed here are dropped.
    if (shapeOf(specs) != shapeOf(_specs)) {
        rebuild();
        return;
    }
    for (const auto& g : specs) {
        for (const auto& r : g.rows) {
            SettingsRow* w = row(r.action);
            if (!w)
                continue;
            w->setTitle(r.title);
            w->setSub(r.sub);
            if (r.kind == SettingsRow::Kind::text)
                w->setValue(r.value, r.highlight);
            if (r.kind == SettingsRow::Kind::toggle)
                w->setToggleValue(r.toggle);
        }
    }
    // Stored so that the next shape comparison runs against what the rows now show.
    _specs = specs;
}

// Replaces the whole frame and refills _rows and _groups. It is needed when the shape, the layout
// mode or the language changes, since the page title and the closing lines are not part of the
// specs and refresh does not touch them.
void SettingsPage::rebuild() {
    const AppLocalizations* l10n = AppLocalizations::maybeOf(this);
    if (!l10n && parentWidget())
        l10n = AppLocalizations::maybeOf(parentWidget());
    // Leaves the page without a frame for now. _specs stays empty, so a later refresh that gets
    // any groups sees a different shape and builds the page then.
    if (!l10n)
        return;
    _specs = settingsGroups(*l10n, facts(), QDateTime::currentDateTime());
    // Remembers how far the old frame was scrolled so that the new one can open at the same place.
    int scrolled = 0;
    if (_frame) {
        if (auto* scroll = _frame->findChild<QScrollArea*>())
            scrolled = scroll->verticalScrollBar()->value();
        // Deletion waits for the event loop, because an old widget may still be handling an event.
        // Hiding it first takes it out of view and out of the layout's space, so the old and new
        // frames never show side by side.
        _frame->hide();
        _frame->deleteLater();
        _frame = nullptr;
    }
    // These point into the old frame. They have to be emptied before buildContent, which fills
    // them with the new rows.
    _rows.clear();
    _groups.clear();
    QWidget* content = buildContent(_specs);
    const QString title = l10n->pick("Settings", "设置");
    if (_mobile) {
        _frame = new MobileLargeTitlePage(title, content, QMargins(28, 24, 28, 32));
    } else {
        _frame = new QWidget;
        auto* column = new QVBoxLayout(_frame);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        column->addWidget(new TitleBar(title));
        auto* scroll = settingsScrollArea(content, 720, QMargins(28, 24, 28, 32));
        scroll->setObjectName(QStringLiteral("settingsScroll"));
        column->addWidget(scroll, 1);
    }
    _frame->setObjectName(QStringLiteral("settingsFrame"));
    layout()->addWidget(_frame);
    if (scrolled > 0) {
        if (auto* scroll = _frame->findChild<QScrollArea*>()) {
            // The new scroll bar has no range until the content is laid out, and setValue clamps
            // to the range: restoring 340 at once would end at 0. With the scroll area as the
            // timer's context, the call is dropped if another rebuild deletes the area first.
            QTimer::singleShot(
                0, scroll, [scroll, scrolled] { scroll->verticalScrollBar()->setValue(scrolled); });
        }
    }
}

QWidget* SettingsPage::buildContent(const QList<SettingsGroupSpec>& specs) {
    const AppLocalizations& l10n = AppLocalizations::maybeOf(this)
                                       ? AppLocalizations::of(this)
                                       : AppLocalizations::of(parentWidget());
    // Parented to the page only to begin with; it moves under the frame that rebuild puts it in.
    auto* content = new QWidget(this);
    content->setObjectName(QStringLiteral("settingsContent"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _header = new SettingsAccountHeader(_ref, this);
    column->addWidget(_header);
    column->addSpacing(18);
    auto* banner = new AppNoticeBanner(_ref, true, this);
    banner->setObjectName(QStringLiteral("settingsNoticeBanner"));
    column->addWidget(new BannerSlot(banner));
    for (int i = 0; i < specs.size(); ++i) {
        if (i > 0)
            column->addSpacing(18);
        QList<QWidget*> rows;
        for (const SettingsRowSpec& spec : specs[i].rows) {
            const SettingsAction action = spec.action;
            // The action is captured by value because spec refers into a list that refresh and
            // rebuild replace, while the row's handler lives on.
            SettingsRow* r = makeRow(spec, [this, action] { runAction(action); });
            r->setObjectName(settingsActionName(action));
            // Keyed by the action's number, so an action should appear in one row only: a second
            // insert would replace the first, and refresh would update just the later row.
            _rows.insert(int(action), r);
            rows << r;
        }
        auto* group = new SettingsGroup(specs[i].title, rows);
        _groups << group;
        column->addWidget(group);
    }
    column->addSpacing(24);
    auto* product = new VeltoLabel(l10n.pick("Tessaro", "泰萨罗"),
                                   [](const VeltoColorScheme& c) { return VeltoText::caption(c); });
    product->setAlignment(Qt::AlignHCenter);
    column->addWidget(product);
    column->addSpacing(4);
    auto* promise = new VeltoLabel(l10n.pick("All data is encrypted before it leaves your device",
                                             "所有数据在离开设备前就已加密"),
                                   [](const VeltoColorScheme& c) { return VeltoText::caption(c); });
    promise->setAlignment(Qt::AlignHCenter);
    column->addWidget(promise);
    return content;
}

void SettingsPage::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), velto(this).background);
}

void SettingsPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const bool mobile = layoutModeOf(this) == LayoutMode::mobile;
    if (mobile != _mobile) {
        // Stored at once, so further resize events within the same mode ask for nothing more.
        _mobile = mobile;
        // A full rebuild, because the two modes use different frames and refresh would change only
        // the rows. It is deferred, so the widgets are not replaced in the middle of a resize.
        scheduleRefresh(true);
    }
}

void SettingsPage::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        scheduleRefresh(true);
}

void SettingsPage::toast(const QString& message) {
    ToastManager::show(this, message, {});
}

// Actions with a route are handled first, by a push on the navigation provider, and never reach
// the switch. A new action therefore needs either a route or a case here; with neither, a tap does
// nothing. Coroutines are started through runDetached, so the tap handler does not wait for them.
void SettingsPage::runAction(SettingsAction action) {
    if (const auto route = settingsActionRoute(action)) {
        _ref.read(navigationProvider)->push(*route);
        return;
    }
    switch (action) {
        case SettingsAction::changeMasterPassword:
            runDetached(showChangeMasterPasswordDialog());
            return;
        case SettingsAction::toggleBiometric:
            runDetached(toggleBiometric());
            return;
        case SettingsAction::pickMasterInterval:
        case SettingsAction::pickAutoLock:
        case SettingsAction::pickClipboardSeconds:
        case SettingsAction::pickHotkey:
        case SettingsAction::pickTheme:
        case SettingsAction::pickLocale:
            openPicker(action);
            return;
        case SettingsAction::lockNow:
            runDetached(lockNow());
            return;
        case SettingsAction::clearClipboard:
            runDetached(clearClipboardNow());
            return;
        case SettingsAction::showCliSetup:
            runDetached(showCliSetup());
            return;
        case SettingsAction::toggleLaunchAtLogin:
            toggleLaunchAtLogin();
            return;
        case SettingsAction::showShortcuts:
            runDetached(showShortcutsDialog(hotkeyChoiceGlyph(_ref.read(hotkeyChoiceProvider))));
            return;
        case SettingsAction::showAbout:
            runDetached(showAbout());
            return;
        case SettingsAction::toggleCrashReports:
            toggleCrashReports();
            return;
        case SettingsAction::replayTour:
            runDetached(replayTour());
            return;
        case SettingsAction::showPoster:
            runDetached(showSharePosterDialog(this, _ref));
            return;
        case SettingsAction::setUpPhoneApproval:
            runDetached(showPhoneApprovalSetup(this, _ref));
            return;
        default:
            return;
    }
}

// Opens the sheet for one of the six picker actions and returns its overlay, or null for any other
// action. Each case pairs the options with a function that writes the chosen number back to the
// provider they were read from.
MobileSheetOverlay* SettingsPage::openPicker(SettingsAction picker) {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    QList<PickerOption> options;
    // Takes a PickerOption's value: an enum index, cast back in each case, or plain seconds.
    // Choosing 90 seconds calls write(90), which sets the clipboard provider to 90. The writers
    // capture the container and not the page.
    std::function<void(int)> write;
    state::ProviderContainer& ref = _ref;
    switch (picker) {
        case SettingsAction::pickLocale:
            options = localeOptions(ref.read(localeProvider));
            write = [&ref](int v) { ref.set(localeProvider, AppLocale(v)); };
            break;
        case SettingsAction::pickTheme:
            options = themeOptions(l10n, ref.read(themeModeProvider));
            write = [&ref](int v) { ref.set(themeModeProvider, ThemeMode(v)); };
            break;
        case SettingsAction::pickHotkey:
            options = hotkeyOptions(l10n, ref.read(hotkeyChoiceProvider));
            write = [&ref](int v) { ref.set(hotkeyChoiceProvider, HotkeyChoice(v)); };
            break;
        case SettingsAction::pickClipboardSeconds:
            options = clipboardOptions(l10n, ref.read(clipboardClearSecondsProvider));
            write = [&ref](int v) { ref.set(clipboardClearSecondsProvider, v); };
            break;
        case SettingsAction::pickAutoLock:
            options = autoLockOptions(l10n, ref.read(autoLockTimeoutProvider));
            write = [&ref](int v) { ref.set(autoLockTimeoutProvider, AutoLockTimeout(v)); };
            break;
        case SettingsAction::pickMasterInterval:
            options = masterIntervalOptions(l10n, ref.read(masterPasswordIntervalProvider));
            write = [&ref](int v) {
                ref.set(masterPasswordIntervalProvider, MasterPasswordInterval(v));
            };
            break;
        default:
            return nullptr;
    }
    auto* content = new QWidget;
    // mid(12) drops the 12 characters of "settingsRow:", so "settingsRow:autoLock" becomes
    // "settingsPicker:autoLock".
    content->setObjectName(QStringLiteral("settingsPicker:") + settingsActionName(picker).mid(12));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(0);
    // The rows are built before the overlay exists, so their handlers share this holder, which is
    // filled once the sheet is open. The QPointer inside turns null when the overlay is destroyed,
    // so a late tap does not call into a deleted sheet.
    auto holder = std::make_shared<QPointer<MobileSheetOverlay>>();
    for (const PickerOption& o : options) {
        const int value = o.value;
        auto* r = new PickerRow(o.label, o.subtitle, o.selected, [write, value, holder] {
            // The setting is written before the sheet finishes, so whoever waits for the result
            // finds the provider already updated.
            write(value);
            if (*holder)
                (*holder)->finish(QVariant(value));
        });
        r->setObjectName(QStringLiteral("pickerRow:") + QString::number(value));
        column->addWidget(r);
    }
    MobileSheetOptions sheet;
    sheet.maxHeightFactor = 0.7;
    auto* overlay = openMobileSheet(this, content, sheet);
    *holder = overlay;
    return overlay;
}

// Switches biometric unlock to the opposite of its current state. The checks run in order:
// hardware first, then enrollment, then whether to disable or enable. The first one that fails
// ends the call with a toast and changes nothing.
QCoro::Task<void> SettingsPage::toggleBiometric() {
    QPointer<SettingsPage> self(this);
    state::ProviderContainer& ref = _ref;
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto service = ref.read(biometricServiceProvider);
    std::optional<BiometricCapability> capability =
        ref.read(biometricCapabilityProvider).valueIfData();
    // Nothing loaded yet, so the service is asked directly. The page may close during that wait,
    // and the toasts below need it.
    if (!capability) {
        auto asking = service->capability();
        capability = co_await asking;
        if (!self)
            co_return;
    }
    if (!capability->hardwareAvailable) {
        toast(l10n.pick("Biometrics are not supported on this device", "本设备不支持生物识别"));
        co_return;
    }
    if (!capability->enrolled) {
        toast(l10n.pick("Enroll Touch ID in System Settings first, then come back to enable.",
                        "请先在系统设置里录入 Touch ID,再回来启用。"));
        co_return;
    }
    if (capability->enabledForVault) {
        auto disabling = service->disable();
        co_await disabling;
        if (self)
            toast(l10n.pick("Touch ID unlock disabled", "已关闭Touch ID 解锁"));
    } else {
        auto enabling = service->enable();
        const bool enabled = co_await enabling;
        if (self)
            toast(enabled ? l10n.pick("Touch ID unlock enabled", "已启用 Touch ID 解锁")
                          : l10n.pick("Could not enable, please try again", "启用失败,请重试"));
    }
    // Runs after disabling and after enabling, failed attempts included, so that the capability is
    // read afresh and the toggle shows the real state. It goes through the container, so it does
    // not need the page to be there still.
    ref.invalidate(biometricCapabilityProvider);
}

// Clears only what the clipboard service still owns. A false result means that something else has
// been copied since, and the toast says so instead of claiming a clear.
QCoro::Task<void> SettingsPage::clearClipboardNow() {
    QPointer<SettingsPage> self(this);
    auto clipboard = _ref.notifier(clipboardSecurityServiceProvider);
    auto clearing = clipboard->clearIfStillOwned();
    const bool cleared = co_await clearing;
    if (!self)
        co_return;
    const AppLocalizations& l10n = AppLocalizations::of(this);
    toast(cleared ? l10n.pick("Clipboard cleared", "剪贴板已清除")
                  : l10n.pick("Clipboard was already replaced — nothing to clear",
                              "剪贴板已被覆盖,无需清除"));
}

QCoro::Task<void> SettingsPage::lockNow() {
    QPointer<SettingsPage> self(this);
    state::ProviderContainer& ref = _ref;
    // Keeps an exception from lock() until after the try block, so that the check for a closed
    // page comes before either outcome is acted on.
    std::exception_ptr failure;
    try {
        auto auth = ref.notifier(authServiceProvider);
        auto locking = auth->lock();
        co_await locking;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        // The vault is still open: say so instead of looking locked.
        ToastOptions danger;
        danger.tone = ToastTone::danger;
        danger.icon = VeltoIcons::alert;
        ToastManager::show(
            this, friendlyError(failure, {.context = QStringLiteral("lock"), .ctx = this}), danger);
        co_return;
    }
    // Reached only once lock() has completed without an exception, so the app is not marked locked
    // while the vault is still open.
    ref.set(isUnlockedProvider, false);
}

// An unknown state counts as off: none becomes false through value_or, so the first tap asks for
// true.
void SettingsPage::toggleLaunchAtLogin() {
    // The app frame hands the new value to the host and puts back what the host reports.
    _ref.set(launchAtLoginProvider,
             std::optional<bool>(!_ref.read(launchAtLoginProvider).value_or(false)));
}

// The provider is set first, so the row follows at once, and the choice is then stored in the
// background if there is a preferences service.
void SettingsPage::toggleCrashReports() {
    const bool on = !_ref.read(crashReportsEnabledProvider);
    _ref.set(crashReportsEnabledProvider, on);
    if (auto prefs = _ref.read(preferencesServiceProvider))
        runDetached(prefs->setCrashReportsEnabled(on));
}

// Both seen flags are reset, one after the other, before the tour is requested, so whatever reacts
// to the request finds them already cleared.
QCoro::Task<void> SettingsPage::replayTour() {
    state::ProviderContainer& ref = _ref;
    auto prefs = ref.read(preferencesServiceProvider);
    auto home = prefs->setTourHomeSeen(false);
    co_await home;
    auto ai = prefs->setTourAiSeen(false);
    co_await ai;
    ref.set(pendingQuickActionProvider, std::optional<QString>(QStringLiteral("tour")));
}

QCoro::Task<void> SettingsPage::showChangeMasterPasswordDialog() {
    // The window and the translated text are both taken before the wait, because the page may be
    // gone when the dialog closes.
    QPointer<QWidget> window = this->window();
    const QString done = AppLocalizations::of(this).pick(
        "Master password changed — please unlock with the new "
        "password",
        "主密码已修改 — 请用新密码重新解锁");
    auto* dialog = ChangeMasterPasswordDialog::open(this, _ref);
    auto closing = dialog->result();
    const std::optional<QVariant> result = co_await closing;
    // The vault locks with the change and the page goes with it: the toast is the window's.
    if (result && result->toBool() && window)
        ToastManager::show(window, done, {});
}

// Waits for the version to load before opening the dialog. The page is the dialog's parent, so
// nothing opens if it has closed in the meantime.
QCoro::Task<void> SettingsPage::showAbout() {
    QPointer<SettingsPage> self(this);
    state::ProviderContainer& ref = _ref;
    auto versioning = ref.future(appVersionProvider);
    const QString version = co_await versioning;
    if (!self)
        co_return;
    auto showing = showAboutDialog(this, ref, version);
    co_await showing;
}

// The glyph is taken by value, so the coroutine holds its own copy across the wait. The task ends
// when the dialog closes, and its result is not used.
QCoro::Task<void> SettingsPage::showShortcutsDialog(QString glyph) {
    auto* dialog = openShortcutsDialog(this, glyph);
    auto closing = dialog->result();
    co_await closing;
}

QCoro::Task<void> SettingsPage::showCliSetup() {
    auto* dialog = openCliSetupDialog(this, _ref);
    auto closing = dialog->result();
    co_await closing;
}

}  // namespace tessaro::ui
