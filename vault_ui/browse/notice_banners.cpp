/*
 * Decides which notice each banner shows and what its tap and close button do. A banner listens to
 * providers and runs refresh() when one changes; refresh() reads them all afresh and hands
 * setSpec() a NoticeSpec or none, and setSpec() fills a single row of widgets and shows or hides
 * it. Closing a notice sets a provider, and that change leads back into refresh(). The AI set-up
 * strip is built differently: it has its own content and refresh() only switches its visibility.
 * In both designs setAllowed() can keep the widget hidden whatever the providers say.
 */
#include "vault_ui/browse/notice_banners.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include "app_core/platform/host_channel.h"
#include "app_core/services/ai_setup/mcp_setup_service.h"
#include "app_core/services/platform_providers.h"
#include "app_core/services/prefs/preferences_service.h"
#include "app_core/services/providers.h"
#include "app_core/services/settings_providers.h"
#include "app_core/services/web/app_config_notifier.h"
#include "design_system/controls/velto_icon_button.h"
#include "design_system/controls/velto_label.h"
#include "design_system/controls/velto_tap_target.h"
#include "design_system/theme/velto_environment.h"
#include "design_system/tokens/velto_text.h"
#include "vault_ui/ai/ai_rules_card.h"
#include "vault_ui/items/item_fields_view.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/shell/navigation.h"

#ifndef TESSARO_DOWNLOAD_PAGE
// A build can define its own page. It has to be a string literal, because openUpdate() passes it
// to QStringLiteral.
#define TESSARO_DOWNLOAD_PAGE "https://tessaro.app/download"
#endif

namespace tessaro::ui {

namespace {
// Used for both "check" and "installNow"; the host side has to register its handler under exactly
// this name.
const QString kUpdaterChannel = QStringLiteral("local.tessaro.updater");

// Only exceptions derived from std::exception are swallowed; a tap that finds no router then has
// no effect.
void navigate(state::ProviderContainer& ref, const QString& location, bool push) {
    try {
        auto nav = ref.read(navigationProvider);
        push ? nav->push(location) : nav->go(location);
    } catch (const std::exception&) {
        // No router in this UI instance (a page shown alone): nowhere to go.
    }
}

void openInBrowser(state::ProviderContainer& ref, const QString& url) {
    const QUrl u(url);
    // Only web links leave the application.
    if (u.scheme() == QLatin1String("http") || u.scheme() == QLatin1String("https"))
        ref.read(itemUrlOpenerProvider)(u);
}
}  // namespace

// Returns at most one notice, and the first match wins: version too old, then update ready, then
// announcement. With an outdated version and a downloaded update, only the first is shown. All
// input comes in as arguments, so the choice depends on nothing else and can be checked without
// any widget.
std::optional<NoticeSpec> chooseAppNotice(const AppLocalizations& l10n, const AppConfig& config,
                                          const std::optional<QString>& runningVersion,
                                          const UpdateState& update, bool updateReadyDismissed,
                                          const std::optional<QString>& dismissedAnnouncementId) {
    // An unknown or empty running version skips this test, so there is no warning while the
    // version is still loading.
    if (runningVersion && !runningVersion->isEmpty() && config.needsUpdate(*runningVersion)) {
        const QString min = config.minVersion.value_or(QString());
        NoticeSpec s;
        s.kind = NoticeSpec::Kind::minVersion;
        s.icon = VeltoIcons::sync;
        s.warning = true;
        s.text = l10n.pick(
            QStringLiteral("This version of Tessaro is too old: online features need version %1 "
                           "or later. Your passwords keep working.")
                .arg(min),
            QStringLiteral("当前版本过旧:在线功能需要 %1 或更高版本,密码照常可用。").arg(min));
        s.action = l10n.pick("Update", "去更新");
        // `closable` stays unset: this notice cannot be dismissed and lasts as long as the version
        // is too old.
        s.tappable = true;
        return s;
    }
    if (update.phase == UpdatePhase::readyToInstall && !updateReadyDismissed) {
        const QString version = update.availableVersion.value_or(QString());
        NoticeSpec s;
        s.kind = NoticeSpec::Kind::updateReady;
        s.icon = VeltoIcons::sync;
        s.text = l10n.pick(QStringLiteral("Tessaro ") + version +
                               QStringLiteral(" has been downloaded. Restart to finish updating"),
                           QStringLiteral("泰萨罗 ") + version +
                               QStringLiteral(" 已在后台下载好,重启即可完成更新"));
        s.action = l10n.pick("Restart now", "立即重启");
        s.tappable = true;
        s.closable = true;
        return s;
    }
    // An empty optional differs from every id, so an announcement shows if none was ever
    // dismissed. Dismissal goes by id: after "a1" is closed, "a1" stays away but "a2" appears.
    if (config.announcement && !config.announcement->text.isEmpty() &&
        config.announcement->id != dismissedAnnouncementId) {
        const Announcement& a = *config.announcement;
        NoticeSpec s;
        s.kind = NoticeSpec::Kind::announcement;
        s.icon = VeltoIcons::info;
        // Any other level gets the accent colours.
        s.warning = a.level == QLatin1String("warning");
        s.text = a.text;
        // Without an address the notice has no action and cannot be tapped, only closed.
        if (!a.url.isEmpty()) {
            s.action = l10n.pick("Learn more", "了解更多");
            s.tappable = true;
            s.url = a.url;
        }
        s.closable = true;
        s.announcementId = a.id;
        return s;
    }
    return std::nullopt;
}

// The container is held by reference across the suspension, so it must outlive the returned task.
QCoro::Task<void> installReadyUpdate(state::ProviderContainer& ref) {
    // Named: a temporary in a co_await g++ 12 can destroy twice.
    const platform::HostChannel updater(ref.read(hostMessengerProvider), kUpdaterChannel);
    const QString method = QStringLiteral("installNow");
    const QVariant noArgs;
    co_await updater.invokeMethod(method, noArgs);
}

// ---- bar ----

NoticeBar::NoticeBar(QWidget* parent) : QWidget(parent) {
    _row = new QHBoxLayout(this);
    _row->setContentsMargins(16, 10, 16, 10);
    _row->setSpacing(4);
    auto* content = new QWidget;
    auto* line = new QHBoxLayout(content);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    _icon = new VeltoIcon(VeltoIcons::info, 14);
    line->addWidget(_icon, 0, Qt::AlignTop);
    auto* col = new QVBoxLayout;
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(2);
    // Reads _spec when it is called, not when the label is made, so the same icon and labels
    // change colour with the next notice. Without a notice it gives the accent colour.
    const auto fg = [this](const VeltoColorScheme& c) {
        return _spec && _spec->warning ? c.warning : c.accent;
    };
    _text = new VeltoLabel({}, [fg](const VeltoColorScheme& c) {
        return VeltoText::rowSubtitle(c).withColor(fg(c)).withHeight(1.4);
    });
    _text->setWrap(true);
    _text->setElide(true);
    col->addWidget(_text);
    _action = new VeltoLabel({}, [fg](const VeltoColorScheme& c) {
        return VeltoText::rowSubtitle(c).withColor(fg(c)).withWeight(500);
    });
    col->addWidget(_action);
    line->addLayout(col, 1);
    // Made without a name or a callback; setSpec() supplies both for each notice.
    _tap = new VeltoTapTarget(content, {}, {}, true, {}, this);
    _row->addWidget(_tap, 1);
    _close = new VeltoIconButton(VeltoIcons::close, {}, {}, 22, this);
    _close->setObjectName(QStringLiteral("noticeDismiss"));
    _row->addWidget(_close, 0, Qt::AlignTop);
    _icon->setColorFn(fg);
    // Nothing is shown until setSpec() delivers a notice.
    hide();
}

void NoticeBar::setSpec(const std::optional<NoticeSpec>& spec, std::function<void()> onTap,
                        std::function<void()> onDismiss) {
    // Stored before anything else, because the colour function and paintEvent() read _spec rather
    // than the argument.
    _spec = spec;
    if (!spec) {
        hide();
        return;
    }
    const AppLocalizations& l10n = AppLocalizations::of(this);
    _icon->setIcon(spec->icon);
    _text->setText(spec->text);
    // The label wraps and elides, so text beyond this number of lines is cut with an ellipsis.
    _text->setMaxLines(spec->maxLines);
    _action->setVisible(spec->action.has_value());
    _action->setText(spec->action.value_or(QString()) + QStringLiteral(" ›"));
    // The tap target covers both labels, so its name joins them: "Text,Action", or the text alone
    // when there is no action.
    _tap->setAccessibleName(spec->action ? spec->text + QLatin1Char(',') + *spec->action
                                         : spec->text);
    // A callback is dropped unless the notice is tappable, and likewise below for closable.
    // Callers can pass both and leave the decision to the spec; replacing them each time also
    // removes those of the previous notice.
    _tap->setOnTap(spec->tappable ? std::move(onTap) : std::function<void()>());
    _tap->setCursor(spec->tappable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    _close->setVisible(spec->closable);
    _close->setTooltip(l10n.pick("Dismiss", "关闭提示"));
    _close->setOnPressed(spec->closable ? std::move(onDismiss) : std::function<void()>());
    _row->setContentsMargins(16, 10, spec->closable ? 4 : 16, 10);
    // A notice that arrives while the bar is not allowed is kept, and setAllowed(true) shows it
    // later.
    setVisible(_allowed);
    update();
}

void NoticeBar::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A notice holds finished strings, so a new language means building it again. The zero timer
    // waits until the change event has been delivered, and having the bar as context cancels the
    // call if the bar is destroyed first.
    if (event->type() == QEvent::LanguageChange)
        QTimer::singleShot(0, this, [this] { refresh(); });
}

void NoticeBar::setAllowed(bool allowed) {
    _allowed = allowed;
    // Needs both the permission and a notice, so setAllowed() and setSpec() may come in either
    // order.
    setVisible(_allowed && _spec.has_value());
}

void NoticeBar::paintEvent(QPaintEvent*) {
    if (!_spec)
        return;
    const VeltoColorScheme& c = velto(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(_spec->warning ? c.warningSoft : c.accentSoft);
    if (_card)
        p.drawRoundedRect(QRectF(rect()).adjusted(0, 0, 0, -18), 14, 14);
    else
        p.drawRect(rect());
}

// ---- application notice ----

AppNoticeBanner::AppNoticeBanner(state::ProviderContainer& ref, bool cardStyle, QWidget* parent)
    : NoticeBar(parent), _ref(ref) {
    setObjectName(QStringLiteral("appNoticeBanner"));
    setCardStyle(cardStyle);
    if (cardStyle)
        layout()->setContentsMargins(16, 10, 16, 28);
    // One handler serves all five providers. It ignores the old and new values because refresh()
    // reads everything again.
    const auto again = [this](const auto&, const auto&) { refresh(); };
    _ref.listen(appConfigProvider, this, again);
    _ref.listen(appVersionProvider, this, again);
    _ref.listen(updateStateProvider, this, again);
    _ref.listen(updateReadyDismissedProvider, this, again);
    _ref.listen(announcementDismissedIdProvider, this, again);
    // The first choice is made from the current values, without waiting for a change.
    refresh();
}

void AppNoticeBanner::refresh() {
    const auto version = _ref.read(appVersionProvider);
    const auto spec = chooseAppNotice(
        AppLocalizations::of(this), _ref.read(appConfigProvider),
        version.hasData() ? version.value() : std::nullopt, _ref.read(updateStateProvider),
        _ref.read(updateReadyDismissedProvider), _ref.read(announcementDismissedIdProvider));
    QPointer<AppNoticeBanner> self(this);
    std::function<void()> onTap;
    std::function<void()> onDismiss;
    // A tap on an outdated version asks the updater to check. No close callback is set, matching
    // the spec, which is not closable.
    if (spec && spec->kind == NoticeSpec::Kind::minVersion) {
        onTap = [this] { openUpdate(); };
    } else if (spec && spec->kind == NoticeSpec::Kind::updateReady) {
        onTap = [this] { installReadyUpdate(_ref); };
        // Only the provider is set here. The announcement's dismissal below is also handed to the
        // preferences service.
        onDismiss = [this] { _ref.set(updateReadyDismissedProvider, true); };
    } else if (spec) {
        // Copied out because `spec` is a local of this call, while the callbacks run long after it
        // has returned.
        const QString url = spec->url;
        const QString id = spec->announcementId;
        onTap = [this, url] { openInBrowser(_ref, url); };
        onDismiss = [this, id] {
            _ref.set(announcementDismissedIdProvider, std::optional<QString>(id));
            _ref.read(preferencesServiceProvider)->setAnnouncementDismissedId(id);
        };
    }
    setSpec(spec, std::move(onTap), std::move(onDismiss));
}

QCoro::Task<void> AppNoticeBanner::openUpdate() {
    // Taken out of the banner before the suspension: the code after co_await uses only this
    // reference and locals, so it does not touch `this`, which may be gone by then. The container
    // itself must still exist.
    state::ProviderContainer& ref = _ref;
    bool failed = false;
    try {
        const platform::HostChannel updater(ref.read(hostMessengerProvider), kUpdaterChannel);
        const QString method = QStringLiteral("check");  // named: see installReadyUpdate()
        const QVariant noArgs;
        co_await updater.invokeMethod(method, noArgs);
    } catch (...) {
        // Takes an exception of any type, so whatever stops the updater call leads to the download
        // page instead.
        failed = true;
    }
    if (failed)
        openInBrowser(ref, QStringLiteral(TESSARO_DOWNLOAD_PAGE));
}

// ---- AutoFill hint ----

AutofillHintBanner::AutofillHintBanner(state::ProviderContainer& ref, QWidget* parent)
    : NoticeBar(parent), _ref(ref) {
    setObjectName(QStringLiteral("autofillHintBanner"));
    const auto again = [this](const auto&, const auto&) { refresh(); };
    _ref.listen(autofillHintDismissedProvider, this, again);
    _ref.listen(getStartedDismissedProvider, this, again);
    _ref.listen(autoFillStateProvider, this, again);
    refresh();
}

void AutofillHintBanner::refresh() {
    const auto state = _ref.read(autoFillStateProvider);
    // Shown when the hint was not dismissed, the get-started part was, and AutoFill is known to be
    // off. The order matters: hasData() has to be tested before value() is read. While the state
    // is loading nothing is shown, so the hint does not flash up for someone who already has
    // AutoFill on.
    const bool show = !_ref.read(autofillHintDismissedProvider) &&
                      _ref.read(getStartedDismissedProvider) && state.hasData() &&
                      !state.value()->enabled;
    if (!show) {
        setSpec(std::nullopt, {}, {});
        return;
    }
    const AppLocalizations& l10n = AppLocalizations::of(this);
    NoticeSpec s;
    s.kind = NoticeSpec::Kind::autofill;
    s.icon = VeltoIcons::password;
    s.text =
        l10n.pick("Enable System AutoFill so Tessaro can sign you in across Safari and your apps.",
                  "启用系统自动填充,让泰萨罗在 Safari 和各 App 里帮你登录。");
    s.action = l10n.pick("Set up", "去设置");
    // Keeps the bar low in a narrow pane; longer text is elided.
    s.maxLines = 2;
    s.closable = true;
    s.tappable = true;
    setSpec(
        s, [this] { navigate(_ref, QStringLiteral("/settings/macos-setup"), true); },
        [this] {
            // The provider updates the running UI, and the listener from the constructor hides the
            // bar. The call below passes the dismissal on to the preferences.
            _ref.set(autofillHintDismissedProvider, true);
            _ref.read(preferencesServiceProvider)->setAutofillHintDismissed();
        });
}

// ---- AI introduction ----

AiIntroBanner::AiIntroBanner(state::ProviderContainer& ref, QWidget* parent)
    : NoticeBar(parent), _ref(ref) {
    setObjectName(QStringLiteral("aiIntroBanner"));
    const auto again = [this](const auto&, const auto&) { refresh(); };
    _ref.listen(aiIntroDismissedProvider, this, again);
    _ref.listen(getStartedDismissedProvider, this, again);
    _ref.listen(aiConfiguredProvider, this, again);
    refresh();
}

// Used by both the close button and the tap. Setting the provider makes refresh() run through the
// listener, which takes the notice away.
void AiIntroBanner::dismiss() {
    _ref.set(aiIntroDismissedProvider, true);
    _ref.read(preferencesServiceProvider)->setAiIntroDismissed();
}

void AiIntroBanner::refresh() {
    // Any one of the three is enough to hide the bar: it was dismissed, the get-started part is
    // still open, or an AI assistant is already connected. It reappears if the last one turns
    // false again while the other two still permit it.
    if (_ref.read(aiIntroDismissedProvider) || !_ref.read(getStartedDismissedProvider) ||
        _ref.read(aiConfiguredProvider)) {
        setSpec(std::nullopt, {}, {});
        return;
    }
    const AppLocalizations& l10n = AppLocalizations::of(this);
    NoticeSpec s;
    s.kind = NoticeSpec::Kind::aiIntro;
    s.icon = VeltoIcons::eye;
    s.text = l10n.pick(
        "Connect an AI assistant to work with your passwords within the scope you allow, "
        "with a log of everything it reads.",
        "接入 AI 助手,让它在你划定的范围内读写密码,读了什么都有记录。");
    s.action = l10n.pick("Connect", "去接入");
    s.maxLines = 2;
    s.closable = true;
    s.tappable = true;
    state::ProviderContainer& ref = _ref;
    setSpec(
        s,
        [this, &ref] {
            // Following the link counts as a dismissal too, so the bar does not return after the
            // visit, even if nothing was set up there.
            dismiss();
            navigate(ref, QStringLiteral("/settings/mcp"), false);
        },
        [this] { dismiss(); });
}

// ---- AI set-up strip ----

AiSetupBanner::AiSetupBanner(state::ProviderContainer& ref, QWidget* parent)
    : QWidget(parent), _ref(ref) {
    setObjectName(QStringLiteral("aiSetupBanner"));
    // This outer layout stays for the strip's lifetime; build() replaces the one content widget
    // inside it.
    auto* holder = new QHBoxLayout(this);
    holder->setContentsMargins(0, 0, 0, 0);
    build();
    _ref.listen(aiConfiguredProvider, this, [this](const auto&, const auto&) { refresh(); });
    refresh();
}

void AiSetupBanner::build() {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    // Destroying the old content also removes it from the layout and deletes its labels and links.
    // _text points into it and is not valid again until it is assigned below.
    delete _content;
    _content = new QWidget(this);
    // The line, and the two links under it: beside the line they would not fit the list pane.
    auto* col = new QVBoxLayout(_content);
    col->setContentsMargins(16, 8, 8, 8);
    col->setSpacing(2);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    auto* icon = new VeltoIcon(VeltoIcons::shield, 14);
    icon->setColorFn([](const VeltoColorScheme& c) { return c.accent; });
    row->addWidget(icon);
    _text = new VeltoLabel(
        l10n.pick("Connect an AI assistant", "接入 AI 助手"),
        [](const VeltoColorScheme& c) { return VeltoText::rowSubtitle(c).withColor(c.accent); });
    _text->setObjectName(QStringLiteral("aiSetupText"));
    // One line with an ellipsis, so a narrow pane shortens the text instead of making the strip
    // taller.
    _text->setMaxLines(1);
    _text->setElide(true);
    row->addWidget(_text, 1);
    col->addLayout(row);
    auto* links = new QHBoxLayout;
    // 22 is the icon's 14 plus the row's spacing of 8, which lines the links up under the text.
    links->setContentsMargins(22, 0, 0, 0);
    links->setSpacing(14);
    const VeltoTextStyle linkStyle = VeltoText::rowSubtitle(velto(this)).withWeight(500);
    auto* setUp = new VeltoTextLink(
        l10n.pick("Set up ›", "配置 ›"),
        [this] { navigate(_ref, QStringLiteral("/settings/mcp"), true); }, linkStyle, {}, _content);
    setUp->setObjectName(QStringLiteral("aiSetupLink"));
    links->addWidget(setUp);
    QPointer<AiSetupBanner> self(this);
    auto* copy = new VeltoTextLink(
        l10n.pick("Copy setup prompt", "复制安装指令"),
        [self] {
            if (self)
                copyAiInstallText(self, self->_ref);
        },
        linkStyle, {}, _content);
    copy->setObjectName(QStringLiteral("aiSetupCopyPrompt"));
    links->addWidget(copy);
    // Takes up the spare width, so the links stay together on the left.
    links->addStretch(1);
    col->addLayout(links);
    // A child created after its parent is already on screen starts out hidden; adding it to the
    // layout gets it shown, which matters when a language change rebuilds a visible strip.
    layout()->addWidget(_content);
}

void AiSetupBanner::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The strip's texts are the window's language: built again once the change has reached
    // every widget.
    if (event->type() == QEvent::LanguageChange) {
        QPointer<AiSetupBanner> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self)
                self->build();
        });
    }
}

QString AiSetupBanner::text() const {
    return _text ? _text->text() : QString();
}

void AiSetupBanner::refresh() {
    // The strip goes away by itself once an assistant is connected. Unlike the bars above it has
    // no close button and no dismissed state.
    setVisible(_allowed && !_ref.read(aiConfiguredProvider));
}

void AiSetupBanner::setAllowed(bool allowed) {
    _allowed = allowed;
    refresh();
}

void AiSetupBanner::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), velto(this).accentSoft);
}

}  // namespace tessaro::ui

namespace tessaro::ui {

// False means the update notice may show. Closing it sets this to true, and chooseAppNotice() then
// passes over a downloaded update and goes on to the announcement.
const state::StateProvider<bool> updateReadyDismissedProvider{"updateReadyDismissedProvider",
                                                              false};

}  // namespace tessaro::ui
