/*
 * Draws a checklist of system set-up steps and runs the action behind each one, either as the
 * closing page of a first run or as a settings sub-page. Data flows one way: checklist() reads
 * four providers, setupChecklist() reduces them to plain flags, and refresh() pushes those flags
 * into the rows that build() created, so build() has to run before refresh(). A row's button calls
 * back into the page, which asks a service, sets a provider or navigates. When a step succeeds its
 * provider is invalidated or set, and the listeners registered in the constructor bring the new
 * state back through refresh(). The two busy flags live in the page and not in the rows, so they
 * survive a rebuild of the widgets after a language change.
 */
#include "vault_ui/auth/macos_setup_page.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <stdexcept>

#include "app_core/services/ai_setup/cli_setup_service.h"
#include "app_core/services/ai_setup/mcp_setup_service.h"
#include "app_core/services/providers.h"
#include "app_core/services/settings_providers.h"
#include "design_system/controls/containers.h"
#include "design_system/controls/status_elements.h"
#include "design_system/controls/toast_manager.h"
#include "design_system/controls/velto_button.h"
#include "design_system/controls/velto_label.h"
#include "design_system/icons/velto_icons.h"
#include "design_system/theme/velto_environment.h"
#include "design_system/tokens/velto_text.h"
#include "vault_ui/auth/auth_frame.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/settings/settings_blocks.h"
#include "vault_ui/shell/navigation.h"
#include "vault_ui/utils/friendly_error.h"

namespace tessaro::ui {

// ---- the checklist

QString SetupChecklist::browserNames() const {
    // An empty browser list gives an empty string; refresh() hides the extension row in that case,
    // so the gap in its description is not seen.
    QStringList names;
    for (const BrowserStatus& b : browsers)
        names << browserApplicationName(b.kind);
    return names.join(QStringLiteral(" / "));
}

// Pure function of its arguments, with no provider or widget access. A missing capability or a
// missing status list counts as "nothing known": Touch ID reads as not done and the browser list
// stays empty.
SetupChecklist setupChecklist(const std::optional<BiometricCapability>& capability,
                              std::optional<bool> launchAtLogin,
                              const std::optional<QList<BrowserStatus>>& statuses,
                              bool aiConfigured) {
    SetupChecklist out;
    out.touchIdDone = capability && capability->enabledForVault;
    // A browser counts when it is installed and also has a support folder, the place its manifest
    // needs. Others are dropped here, so they neither appear in the description nor hold back the
    // step.
    for (const BrowserStatus& b : statuses.value_or(QList<BrowserStatus>{}))
        if (b.installed && browserSupportFolder(b.kind))
            out.browsers.append(b);
    // The emptiness test comes first because all_of is true on an empty range, which would report
    // the step as done with no browser at all. With two browsers and one manifest installed the
    // result is false.
    out.extensionDone = !out.browsers.isEmpty() &&
                        std::all_of(out.browsers.begin(), out.browsers.end(),
                                    [](const BrowserStatus& b) { return b.hostInstalled; });
    out.launchAtLogin = launchAtLogin;
    out.aiConfigured = aiConfigured;
    // The AI assistant never counts.
    out.allSet = out.touchIdDone && (!launchAtLogin || *launchAtLogin) &&
                 (out.browsers.isEmpty() || out.extensionDone);
    return out;
}

// The page may be destroyed during either wait, so it is held by QPointer and tested after each
// co_await. It must be alive at the call, since its localizations are looked up first, and the
// container behind `ref` must outlive the coroutine.
QCoro::Task<bool> enableBiometricUnlock(QPointer<QWidget> page, state::ProviderContainer& ref) {
    const AppLocalizations& l10n = AppLocalizations::of(page);
    auto service = ref.read(biometricServiceProvider);
    // The exception is carried out of the handler and turned into a toast below, so a failing
    // service call ends in the plain answer false instead of an exception for the caller.
    std::exception_ptr failure;
    try {
        const BiometricCapability capability = co_await service->capability();
        if (!page)
            co_return false;
        // Without an enrolled fingerprint, enable() is not attempted; the user is sent to the
        // system settings and the step stays open.
        if (!capability.enrolled) {
            ToastManager::show(
                page,
                l10n.pick(QStringLiteral("Enroll Touch ID in System Settings first, "
                                         "then come back to enable."),
                          QStringLiteral("请先在系统设置里录入 Touch ID,再回来启用。")),
                ToastOptions{});
            co_return false;
        }
        const bool enabled = co_await service->enable();
        if (!page)
            co_return false;
        if (enabled) {
            // Makes the capability be read again, which is what turns the Touch ID row to done;
            // the return value alone does not change the checklist.
            ref.invalidate(biometricCapabilityProvider);
            ToastManager::show(page,
                               l10n.pick(QStringLiteral("Touch ID unlock enabled"),
                                         QStringLiteral("已启用 Touch ID 解锁")),
                               ToastOptions{});
            co_return true;
        }
        ToastManager::show(page,
                           l10n.pick(QStringLiteral("Could not enable, please try again"),
                                     QStringLiteral("启用失败,请重试")),
                           ToastOptions{});
    } catch (...) {
        failure = std::current_exception();
    }
    // Reached after an exception or after enable() answered false. The second case has already
    // shown its toast and leaves `failure` null, so only an exception is reported here.
    if (page && failure)
        ToastManager::show(page, friendlyError(failure, {.context = QStringLiteral("biometric")}),
                           ToastOptions{});
    co_return false;
}

// ---- one step

namespace {

// The 34-point circle: a check on the success tint when done, the step's icon otherwise.
class StepMark : public QWidget {
public:
    explicit StepMark(VeltoIcons icon) : _icon(icon) { setFixedSize(34, 34); }
    void setDone(bool done) {
        // Repaints on a real change only, since refresh() calls this for every row each time any
        // input changes.
        if (_done != done) {
            _done = done;
            update();
        }
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The colours are looked up at paint time and not stored, so a repaint is enough to pick
        // up another theme.
        const VeltoColorScheme& c = velto(this);
        QColor fill = _done ? c.success : c.accentSoft;
        // The tint is the success colour at 12 % opacity, which keeps the full-strength check mark
        // readable on top. The pending fill is used as it comes from the scheme.
        if (_done)
            fill.setAlphaF(0.12);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawEllipse(QRectF(rect()));
        paintVeltoIcon(&p, _done ? VeltoIcons::check : _icon, QRectF(rect()).center(), 17,
                       _done ? c.success : c.accent);
    }

private:
    VeltoIcons _icon;
    bool _done = false;
};

// The separator between two rows. refresh() decides which of them are shown.
class Hairline : public QWidget {
public:
    Hairline() { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), velto(this).hairline);
    }
};

}  // namespace

// Filled by position in build(), so the order of the fields matters. `done` and `pending` are the
// two badge texts.
struct StepTexts {
    QString title, description, done, pending;
};

// One row of the checklist: mark, title with its badge, description, and the action button.
class SetupStepRow : public QWidget {
public:
    SetupStepRow(const QString& name, VeltoIcons icon, StepTexts texts, QWidget* parent = nullptr)
        : QWidget(parent), _texts(std::move(texts)) {
        // The object names are built from `name`: "touchId" gives "setupStep:touchId" for the row
        // and "setupAction:touchId" for its button.
        setObjectName(QStringLiteral("setupStep:") + name);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(16, 14, 16, 14);
        row->setSpacing(12);
        _mark = new StepMark(icon);
        row->addWidget(_mark, 0, Qt::AlignTop);
        auto* text = new QVBoxLayout;
        text->setSpacing(3);
        _titleLine = new QHBoxLayout;
        _titleLine->setSpacing(8);
        auto* title = new VeltoLabel(_texts.title, [](const VeltoColorScheme& c) {
            return VeltoText::rowTitle(c).withWeight(600);
        });
        title->setObjectName(QStringLiteral("setupStepTitle"));
        _titleLine->addWidget(title);
        // The stretch keeps the title at the left. It also fixes the positions apply() relies on:
        // title at index 0, stretch at 1, and the badge inserted between them.
        _titleLine->addStretch(1);
        text->addLayout(_titleLine);
        _description = new VeltoLabel(_texts.description, [](const VeltoColorScheme& c) {
            return VeltoText::rowSubtitle(c);
        });
        _description->setWrap(true);
        text->addWidget(_description);
        row->addLayout(text, 1);
        // Starts without label, options or handler; the first apply() supplies them or hides the
        // button.
        _button = new VeltoButton(QString(), {}, {});
        _button->setObjectName(QStringLiteral("setupAction:") + name);
        row->addWidget(_button, 0, Qt::AlignVCenter);
    }

    void setDescription(const QString& text) { _description->setText(text); }

    // The step's state; no action hides the button.
    void apply(bool done, std::optional<QString> action, std::function<void()> onAction,
               bool busy) {
        // The badge is replaced, not updated, when the state changes. The null test is needed for
        // the first call: `_done` starts as false, so a step that begins as pending would
        // otherwise never get a badge.
        if (!_badge || _done != done) {
            // Deleting the widget also takes it out of the title line, so index 1 is free again
            // for the new badge.
            delete _badge;
            _badge = new VeltoBadge(done ? _texts.done : _texts.pending,
                                    done ? VeltoBadgeTone::success : VeltoBadgeTone::neutral,
                                    std::nullopt, true);
            _badge->setObjectName(QStringLiteral("setupStepBadge"));
            _titleLine->insertWidget(1, _badge, 0, Qt::AlignVCenter);
        }
        _done = done;
        _mark->setDone(done);
        _button->setVisible(action.has_value());
        // A hidden button keeps its previous label and handler; they are replaced the next time an
        // action is passed.
        if (!action)
            return;
        VeltoButtonOptions o;
        // The secondary look appears on the launch-at-login row alone, because the other three
        // steps pass no action once they are done.
        o.variant = done ? VeltoButtonVariant::secondary : VeltoButtonVariant::primary;
        o.size = VeltoButtonSize::sm;
        o.loading = busy;
        _button->setOptions(o);
        _button->setLabel(*action);
        // Adds the step's title so that buttons with similar labels can be told apart by a screen
        // reader, for example "Enable: Touch ID quick unlock".
        _button->setAccessibleName(*action + QStringLiteral(": ") + _texts.title);
        _button->setOnPressed(std::move(onAction));
    }

    bool done() const { return _done; }
    VeltoButton* button() const { return _button; }

private:
    StepTexts _texts;
    StepMark* _mark;
    QHBoxLayout* _titleLine;
    VeltoLabel* _description;
    // Null until the first apply().
    VeltoBadge* _badge = nullptr;
    VeltoButton* _button;
    bool _done = false;
};

// ---- the page

MacosSetupPage::MacosSetupPage(state::ProviderContainer& ref, bool firstRun, QWidget* parent)
    : QWidget(parent), _ref(ref), _firstRun(firstRun) {
    setObjectName(QStringLiteral("page.MacosSetupPage"));
    build(AppLocalizations::of(parent ? parent : this));

    // Every input the steps show; the browser statuses are read again whenever asked.
    const auto again = [this](const auto&) { refresh(); };
    ref.listen(biometricCapabilityProvider, this, again);
    ref.listen(launchAtLoginProvider, this, again);
    ref.listen(browserStatusesProvider, this, again);
    ref.listen(aiConfiguredProvider, this, again);
    // Back in the foreground: what may have changed outside (enrolment, a browser's manifest).
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) {
                if (state == Qt::ApplicationActive)
                    refreshOnResume();
            });
    // The rows have no badges or actions until this first call, and build() leaves the extension
    // description empty.
    refresh();
}

void MacosSetupPage::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The texts are the window's language: built again in the new one, once the change has
    // reached every widget (the old ones are still being told of it).
    if (event->type() != QEvent::LanguageChange || _rebuildPending)
        return;
    // Several language events can arrive before the timer fires; the flag folds them into one
    // rebuild. With `this` as the timer's context, the callback does not run once the page is
    // gone.
    _rebuildPending = true;
    QTimer::singleShot(0, this, [this] {
        _rebuildPending = false;
        const AppLocalizations* l10n = AppLocalizations::maybeOf(this);
        // The texts exist in two forms, Chinese and not Chinese, so a change that stays on the
        // same side needs no rebuild.
        if (l10n == nullptr || l10n->isChinese() == _builtChinese)
            return;
        // The old layout has to go first, since a widget that still has a layout does not accept
        // another. Deleting a layout leaves its widgets alive, hence the loop over the direct
        // children, which take their own children with them.
        delete layout();
        for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            delete child;
        // These still point at deleted widgets. The row pointers need no reset because build()
        // assigns all four, while `_allSet` is assigned only in the settings form and refresh()
        // tests it for null.
        _dividers.clear();
        _allSet = nullptr;
        build(*l10n);
        refresh();
    });
}

// Creates the widgets and their fixed texts but no state. It expects a page without a layout or
// children, so changeEvent() clears both before calling it again, and a refresh() has to follow.
void MacosSetupPage::build(const AppLocalizations& l10n) {
    // Remembered so that changeEvent() can tell whether the texts on screen are already in the
    // current language.
    _builtChinese = l10n.isChinese();
    const auto pick = [&l10n](const char* en, const char* zh) {
        return l10n.pick(QString::fromUtf8(en), QString::fromUtf8(zh));
    };
    const QString enabled = pick("Enabled", "已启用");
    const QString notEnabled = pick("Not enabled", "未启用");

    auto* stepsBody = new QWidget;
    auto* steps = new QVBoxLayout(stepsBody);
    steps->setContentsMargins(0, 0, 0, 0);
    steps->setSpacing(0);
    _touchId = new SetupStepRow(
        QStringLiteral("touchId"), VeltoIcons::fingerprint,
        {pick("Touch ID quick unlock", "Touch ID 快速解锁"),
         pick("Unlock your vault with Touch ID instead of typing the master password every time.",
              "用 Touch ID 解锁保险库,不必每次手输主密码。"),
         enabled, notEnabled});
    _extension =
        new SetupStepRow(QStringLiteral("extension"), VeltoIcons::browser,
                         {pick("Browser extension", "浏览器扩展"), QString(), enabled, notEnabled});
    _launch =
        new SetupStepRow(QStringLiteral("launchAtLogin"), VeltoIcons::external,
                         {pick("Launch at login", "登录时启动"),
                          pick("Run in the background at startup so autofill is always ready.",
                               "开机自动在后台运行,自动填充随时可用。"),
                          pick("On", "已开启"), pick("Off", "已关闭")});
    _ai = new SetupStepRow(
        QStringLiteral("ai"), VeltoIcons::eye,
        {pick("AI assistant", "AI 助手"),
         pick("Let Claude Code, Codex and other AI assistants read and write passwords within the "
              "scope you allow. Only items you've opened AI access to are visible, and every read "
              "is logged.",
              "让 Claude Code、Codex 等 AI 助手在你划定的范围内读写密码:只有标记为「AI "
              "可用」的条目对它可见,每次读取都有记录。"),
         pick("Connected", "已接入"), pick("Optional", "可选")});
    // The same order as the list in refresh(), which pairs rows with dividers by index. A row
    // added or moved here must be added or moved there too.
    const QList<SetupStepRow*> rows = {_touchId, _extension, _launch, _ai};
    for (int i = 0; i < rows.size(); ++i) {
        if (i > 0) {
            auto* line = new Hairline;
            // Four rows give three dividers, and divider i - 1 sits directly above row i.
            _dividers.append(line);
            steps->addWidget(line);
        }
        steps->addWidget(rows[i]);
    }

    const QString intro = pick(
        "Finish these steps so Tessaro can autofill and quickly unlock across your whole "
        "system.",
        "完成下面几步,让泰萨罗在整个系统里帮你自动填充、快速解锁。");
    auto* card = new VeltoCard(stepsBody, QMargins());
    card->setBordered(true);
    card->setObjectName(QStringLiteral("setupSteps"));
    // Both forms share the card of steps. The first run adds a heading and the button that leaves
    // the page; the settings form adds the "All set" card instead.
    if (_firstRun) {
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        column->addWidget(new AuthIconDisc(VeltoIcons::shield, 72, 34), 0, Qt::AlignHCenter);
        column->addSpacing(18);
        auto* title = new VeltoBalancedText(
            pick("Set up Tessaro", "设置泰萨罗"),
            [](const VeltoColorScheme& c) { return authTitleStyle(c); }, Qt::AlignHCenter);
        title->setObjectName(QStringLiteral("setupTitle"));
        column->addWidget(title);
        column->addSpacing(8);
        column->addWidget(new VeltoBalancedText(
            intro, [](const VeltoColorScheme& c) { return authBodyStyle(c, 1.5); },
            Qt::AlignHCenter));
        column->addSpacing(22);
        column->addWidget(card);
        column->addSpacing(22);
        VeltoButtonOptions enter;
        enter.size = VeltoButtonSize::lg;
        enter.fullWidth = true;
        auto* enterButton = new VeltoButton(
            pick("Enter my vault", "进入保险库"), [this] { finishFirstRun(); }, enter);
        enterButton->setObjectName(QStringLiteral("setupEnterVault"));
        column->addWidget(enterButton);
        content->setMaximumWidth(520);
        fillWithScaffold(this, content, true);
    } else {
        buildSettingsForm(intro, card);
    }
}

SetupChecklist MacosSetupPage::checklist() const {
    // The capability and the browser statuses are asynchronous and yield nothing until they hold
    // data; setupChecklist() accepts that, so this can be called at any time.
    return setupChecklist(
        _ref.read(biometricCapabilityProvider).valueIfData(), _ref.read(launchAtLoginProvider),
        _ref.read(browserStatusesProvider).valueIfData(), _ref.read(aiConfiguredProvider));
}

// Applies the whole current state to the existing widgets. It can be repeated freely, and each
// method that changes a busy flag calls it so that the button shows it.
void MacosSetupPage::refresh() {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const SetupChecklist list = checklist();

    // Left empty when the step is done, which hides the button: Touch ID can be turned on from
    // this page but not off.
    std::optional<QString> enable;
    if (!list.touchIdDone)
        enable = l10n.pick(QStringLiteral("Enable"), QStringLiteral("启用"));
    _touchId->apply(
        list.touchIdDone, enable, [this] { enableTouchId(); }, _biometricBusy);

    const QString names = list.browserNames();
    _extension->setDescription(l10n.pick(
        QStringLiteral("One-click fill on web login forms in ") + names +
            QStringLiteral(", with passkey support. This step sets up the local channel; install "
                           "the extension from your browser's store."),
        QStringLiteral("在 ") + names +
            QStringLiteral(" 的网页登录框一键填充,通行密钥也能接管。这一步配置本机连接通道;扩展本体"
                           "从浏览器商店安装。")));
    std::optional<QString> setUp;
    if (!list.extensionDone)
        setUp = l10n.pick(QStringLiteral("Set up"), QStringLiteral("配置"));
    _extension->apply(
        list.extensionDone, setUp, [this] { setUpBrowserChannel(); }, _extensionBusy);
    // Hidden while the statuses are not there yet, and also when no suitable browser was found.
    _extension->setVisible(!list.browsers.isEmpty());

    // This step can be undone, so it has an action in both states. An unknown value reads as off
    // here, but the row is then hidden below.
    const bool on = list.launchAtLogin.value_or(false);
    _launch->apply(
        on,
        on ? l10n.pick(QStringLiteral("Turn off"), QStringLiteral("关闭"))
           : l10n.pick(QStringLiteral("Turn on"), QStringLiteral("开启")),
        [this] { toggleLaunchAtLogin(); }, false);
    _launch->setVisible(list.launchAtLogin.has_value());

    std::optional<QString> connectAi;
    if (!list.aiConfigured)
        connectAi = l10n.pick(QStringLiteral("Connect"), QStringLiteral("接入"));
    _ai->apply(
        list.aiConfigured, connectAi, [this] { openAiPage(); }, false);

    // Null in the first-run form, which has no such card.
    if (_allSet)
        _allSet->setVisible(list.allSet);

    // A divider only between two shown rows.
    const QList<SetupStepRow*> rows = {_touchId, _extension, _launch, _ai};
    bool before = false;
    for (int i = 0; i < rows.size(); ++i) {
        // isHidden() reports the row's own flag. isVisible() would be false for all rows while the
        // page itself is not on screen yet, as on the first call from the constructor.
        const bool shown = !rows[i]->isHidden();
        // A divider needs its own row shown and at least one shown row above it. With the
        // extension row hidden and the others shown, divider 0 is hidden while 1 and 2 stay, so a
        // single line separates Touch ID from launch at login.
        if (i > 0)
            _dividers[i - 1]->setVisible(shown && before);
        before = before || shown;
    }
}

void MacosSetupPage::buildSettingsForm(const QString& intro, QWidget* steps) {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    auto* text =
        new VeltoLabel(intro, [](const VeltoColorScheme& c) { return authBodyStyle(c, 1.5); });
    column->addWidget(text);
    // Its visibility is settled by the refresh() that follows build().
    _allSet =
        new HintCard(VeltoIcons::check, HintTone::success, std::nullopt,
                     l10n.pick(QStringLiteral("All set — Tessaro is fully wired into the system."),
                               QStringLiteral("全部就绪 — 泰萨罗已完整接入系统。")));
    _allSet->setObjectName(QStringLiteral("setupAllSet"));
    column->addWidget(_allSet);
    // Puts the card below the text in the same column, so both scroll together.
    column->addWidget(steps);
    auto* scroll = settingsScrollArea(content, 620, QMargins(24, 24, 24, 24));
    scroll->setObjectName(QStringLiteral("setupScroll"));
    buildSettingsSubPage(this, _ref,
                         l10n.pick(QStringLiteral("Set up Tessaro"), QStringLiteral("设置泰萨罗")),
                         scroll);
}

void MacosSetupPage::paintEvent(QPaintEvent*) {
    // Only the settings form paints its own background; in the first run the page itself draws
    // nothing.
    if (!_firstRun)
        QPainter(this).fillRect(rect(), velto(this).background);
}

// Marks the states as stale and leaves the redraw to the listeners from the constructor. The
// launch-at-login and AI states are not read again here.
void MacosSetupPage::refreshOnResume() {
    _ref.invalidate(autoFillStateProvider);
    _ref.invalidate(biometricCapabilityProvider);
    _ref.invalidate(browserStatusesProvider);
}

void MacosSetupPage::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // Back from the AI assistants page: whether a client is connected now.
    if (_aiPageOpen) {
        _aiPageOpen = false;
        _ref.invalidate(aiConfiguredProvider);
        refresh();
    }
}

QCoro::Task<void> MacosSetupPage::enableTouchId() {
    // A second press while the first request is running is ignored, so the system prompt is not
    // requested twice.
    if (_biometricBusy)
        co_return;
    // The coroutine can resume after the page was destroyed; `self` must be tested before any
    // member is touched.
    QPointer<MacosSetupPage> self(this);
    _biometricBusy = true;
    refresh();
    auto enabling = enableBiometricUnlock(self.data(), _ref);
    co_await enabling;
    if (!self)
        co_return;
    // No try block is needed around the wait: the helper turns a failure of the service into a
    // toast and returns, so the flag is cleared on that path too.
    _biometricBusy = false;
    refresh();
}

QCoro::Task<void> MacosSetupPage::setUpBrowserChannel() {
    if (_extensionBusy)
        co_return;
    QPointer<MacosSetupPage> self(this);
    state::ProviderContainer& ref = _ref;
    const AppLocalizations& l10n = AppLocalizations::of(this);
    _extensionBusy = true;
    refresh();
    auto setup = ref.read(extensionSetupServiceProvider);
    ExtensionSetupResult result;
    try {
        auto installing = setup->installManifests();
        result = co_await installing;
    } catch (...) {
        // The busy flag is cleared before the exception goes on to the caller; otherwise the
        // button would stay in its loading state and later presses would be ignored.
        if (self) {
            _extensionBusy = false;
            refresh();
        }
        throw;
    }
    // From here on nothing suspends, so this one test covers each use of `this` below.
    if (!self)
        co_return;
    switch (result.status) {
        case ExtensionSetupStatus::ok:
            ToastManager::show(
                this,
                l10n.pick(QStringLiteral("Local channel configured — the browser extension can "
                                         "now connect."),
                          QStringLiteral("本机通道已配置,浏览器扩展即可连接。")),
                ToastOptions{});
            // The statuses are read again so that the row turns to done from what is actually
            // installed, not from the result of this call.
            ref.invalidate(browserStatusesProvider);
            break;
        case ExtensionSetupStatus::cliNotFound:
            ToastManager::show(
                this,
                l10n.pick(QStringLiteral("This build is missing the embedded component. Please "
                                         "reinstall from the official installer and try again."),
                          QStringLiteral("此构建缺少内嵌组件,请使用官网安装包重装后再试。")),
                ToastOptions{});
            break;
        case ExtensionSetupStatus::failed:
            ToastManager::show(
                this,
                friendlyError(std::runtime_error(result.output.value_or(QString()).toStdString()),
                              {.context = QStringLiteral("extension"), .ctx = this}),
                ToastOptions{});
            break;
    }
    _extensionBusy = false;
    refresh();
}

void MacosSetupPage::toggleLaunchAtLogin() {
    // The coordinator hands the new value to the host and puts back what the host reports.
    _ref.set(launchAtLoginProvider,
             std::optional<bool>(!_ref.read(launchAtLoginProvider).value_or(false)));
}

void MacosSetupPage::openAiPage() {
    // Set before navigating, so that showEvent() finds it when this page is shown again.
    _aiPageOpen = true;
    _ref.read(navigationProvider)->push(QStringLiteral("/settings/mcp"));
}

void MacosSetupPage::finishFirstRun() {
    // Recorded before the navigation, so whatever opens at "/" already reads the first run as
    // finished. No step is checked: leaving with open steps is allowed.
    _ref.set(hasOnboardedProvider, true);
    _ref.read(navigationProvider)->go(QStringLiteral("/"));
}

}  // namespace tessaro::ui
