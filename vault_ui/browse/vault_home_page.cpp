#include "vault_ui/browse/vault_home_page.h"

#include <QApplication>
#include <QClipboard>
#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "app_core/routing/app_routes.h"
#include "app_core/services/platform_providers.h"
#include "app_core/services/providers.h"
#include "app_core/services/settings_providers.h"
#include "app_core/services/smart_paste/smart_paste.h"
#include "design_system/controls/containers.h"
#include "design_system/controls/toast_manager.h"
#include "design_system/controls/velto_button.h"
#include "design_system/controls/velto_label.h"
#include "design_system/controls/velto_scroll_bar.h"
#include "design_system/icons/velto_icons.h"
#include "design_system/icons/velto_mark.h"
#include "design_system/theme/velto_environment.h"
#include "design_system/tokens/velto_text.h"
#include "vault_ui/ai/ai_rules_card.h"
#include "vault_ui/app/main_window_platform.h"
#include "vault_ui/browse/get_started_card.h"
#include "vault_ui/browse/item_detail_page.h"
#include "vault_ui/browse/item_list_panel.h"
#include "vault_ui/browse/mobile_home_page.h"
#include "vault_ui/browse/new_item_menu.h"
#include "vault_ui/editor/item_edit_page.h"
#include "vault_ui/items/item_detail_panel.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/shell/layout_mode.h"
#include "vault_ui/shell/navigation.h"
#include "vault_ui/shell/sidebar_selection.h"
#include "vault_ui/utils/friendly_error.h"
#include "vault_ui/utils/sensitive_copy.h"

namespace tessaro::ui {

namespace {
void navigate(state::ProviderContainer& ref, const QString& location, bool push) {
    try {
        auto nav = ref.read(navigationProvider);
        push ? nav->push(location) : nav->go(location);
    } catch (const std::exception&) {
        // No router in this UI instance (a test of the page alone): nowhere to go.
    }
}
// Whether the editor may close; one that is gone may.
QCoro::Task<bool> askEditor(QPointer<ItemEditPage> editor) {
    if (!editor)
        co_return true;
    auto confirm = editor->confirmExit();
    const bool mayClose = co_await confirm;
    co_return mayClose;
}
}  // namespace

// ---- empty-selection pane ----

namespace {
// The 40 x 40 tile with the shield in front of the AI section's title.
class ShieldTile final : public VeltoSurface {
public:
    explicit ShieldTile(QWidget* parent) : VeltoSurface(&VeltoColorScheme::selection, 8, parent) {
        setFixedSize(40, 40);
        auto* icon = new VeltoIcon(VeltoIcons::shield, 18, {}, this);
        icon->setColorFn([](const VeltoColorScheme& c) { return c.accent; });
        icon->setGeometry(11, 11, 18, 18);
    }
};
}  // namespace

NoSelectionPane::NoSelectionPane(state::ProviderContainer& ref, QWidget* parent)
    : QWidget(parent), _ref(ref) {
    setObjectName(QStringLiteral("noSelectionPane"));
    new QVBoxLayout(this);
    layout()->setContentsMargins(32, 32, 32, 32);
    _ref.listen(sidebarSelectionProvider, this, [this](const auto&, const auto&) { rebuild(); });
    _ref.listen(getStartedDismissedProvider, this, [this](const auto&, const auto&) { rebuild(); });
    rebuild();
}

void NoSelectionPane::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), velto(this).background);
}

void NoSelectionPane::rebuild() {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    delete _content;
    _content = new QWidget(this);
    auto* col = new QVBoxLayout(_content);
    // Centred across in a row of its own, which gives it the width it really gets (up to its
    // maximum), so that its texts are as tall as they need at that width. (An alignment of the
    // column would size it by its preferred width and height and cut the texts of a narrow
    // pane.)
    const auto centred = [&](QWidget* w, int stretch = 0) {
        auto* across = new QHBoxLayout;
        across->addStretch(0);
        across->addWidget(w, 1);
        across->addStretch(0);
        col->addLayout(across, stretch);
    };
    const auto text = [&](const QString& s, VeltoLabel::StyleFn style, Qt::Alignment align) {
        auto* l = new VeltoLabel(s, std::move(style), _content);
        l->setAlignment(align);
        l->setMaximumWidth(460);
        centred(l);
        return l;
    };
    if (_ref.read(sidebarSelectionProvider).section == SidebarSection::aiReadable) {
        // How to give an assistant the vault, with the set-up prompt to paste: a column of at
        // most 460 that scrolls when the pane is short.
        auto* scroll = new QScrollArea(_content);
        scroll->setObjectName(QStringLiteral("aiSetupGuide"));
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        useVeltoScrollBar(scroll);
        scroll->setMaximumWidth(460 + 12);
        scroll->viewport()->setAutoFillBackground(false);
        // Parented at once: the card inside reads the window's language as it is built.
        auto* guide = new QWidget(scroll);
        guide->setAutoFillBackground(false);
        auto* g = new QVBoxLayout(guide);
        g->setContentsMargins(0, 0, 12, 0);
        g->setSpacing(0);
        auto* head = new QHBoxLayout;
        head->setSpacing(12);
        auto* tile = new ShieldTile(guide);
        head->addWidget(tile);
        head->addWidget(
            new VeltoLabel(l10n.pick("Give your AI assistant the vault", "让 AI 助手用上密码库"),
                           &VeltoText::cardTitle),
            1);
        g->addLayout(head);
        const auto paragraph = [&](const QString& s, qreal height) {
            auto* l = new VeltoLabel(s, [height](const VeltoColorScheme& c) {
                return VeltoText::rowSubtitle(c).withHeight(height);
            });
            g->addWidget(l);
            return l;
        };
        g->addSpacing(10);
        paragraph(
            l10n.pick(
                "Two steps: open AI access from an item's \"⋯ More → AI access\"; opened items "
                "appear on the left. Then paste the setup prompt into your AI assistant. It wires "
                "up "
                "MCP and its rules itself, and from then on stores credentials here and fetches "
                "them "
                "when needed.",
                "两步:在条目「⋯ 更多 → AI "
                "权限」里开放,开放的条目会列在左边;再把「安装指令」粘给你的 "
                "AI 助手,它会自己接好 MCP 并写入规则,之后账号密码会自动存进来、需要时自己来取。"),
            1.6);
        g->addSpacing(14);
        auto* connect = new VeltoButton(
            l10n.pick("Connect AI assistant", "配置 AI 助手"),
            [this] { navigate(_ref, QStringLiteral("/settings/mcp"), true); },
            {.size = VeltoButtonSize::sm, .leadingIcon = VeltoIcons::settings}, guide);
        connect->setObjectName(QStringLiteral("connectAiButton"));
        g->addWidget(connect, 0, Qt::AlignLeft);
        g->addSpacing(18);
        paragraph(
            l10n.pick(
                "Paste this setup prompt into any AI assistant (Claude Code, Codex, Gemini CLI, "
                "Qwen "
                "Code, Kimi Code, Deep Code, ZCode, MiniMax Code, Grok Build, WorkBuddy, Cursor…). "
                "It writes the rules into its own global rules file and confirms the MCP "
                "connection. From then on, accounts, passwords and keys mentioned in conversation "
                "are stored in Tessaro under the right project and environment, and fetched from "
                "there when needed.",
                "把这段「安装指令」粘给任何 AI 助手(Claude Code / Codex / Gemini CLI / Qwen Code / "
                "Kimi Code / Deep Code / ZCode / MiniMax Code / Grok Build / WorkBuddy / Cursor "
                "等),它会自己把规则写进全局规则文件并确认 MCP 已连上。之后对话里提到账号、密码、"
                "密钥,它会自动存进 Tessaro、按项目和环境归位,需要时自己来取。"),
            1.5);
        g->addSpacing(8);
        g->addWidget(new AiRulesCard(_ref, true, guide));
        g->addStretch(1);
        scroll->setWidget(guide);
        // Centred across, as wide as it may be and filling the height (it scrolls inside).
        centred(scroll, 1);
    } else if (_ref.read(sidebarSelectionProvider).section == SidebarSection::all &&
               !_ref.read(getStartedDismissedProvider)) {
        // The checklist of a new vault, until dismissed; with every step done it draws nothing
        // and the pane shows only its background.
        auto* card = new GetStartedCard(_ref, _content);
        card->setMaximumWidth(420);
        col->addStretch(1);
        centred(card);
        col->addStretch(1);
    } else {
        col->addStretch(1);
        auto* mark = new VeltoMark(_content);
        mark->setFixedSize(56, 56);
        col->addWidget(mark, 0, Qt::AlignHCenter);
        col->addSpacing(18);
        text(l10n.pick("Pick an item on the left", "从左侧选择一个条目"), &VeltoText::cardTitle,
             Qt::AlignHCenter);
        col->addSpacing(8);
        text(
            l10n.pick("Everything is stored encrypted. Tap + to create an item, or type a site "
                      "name in the "
                      "search bar.",
                      "所有数据都已加密保存。点击 + 创建新条目,或在搜索栏直接键入网站名查找。"),
            [](const VeltoColorScheme& c) { return VeltoText::rowSubtitle(c).withHeight(1.6); },
            Qt::AlignHCenter);
        col->addStretch(1);
    }
    layout()->addWidget(_content);
}

// ---- home page ----

VaultHomePage::VaultHomePage(state::ProviderContainer& ref, QWidget* parent,
                             MobileTabPages tabPages)
    : QWidget(parent), _ref(ref), _tabPages(std::move(tabPages)) {
    setObjectName(QStringLiteral("vaultHomePage"));
    _list = new ItemListPanel(
        _ref, [this](const VaultItem& item) { openItem(item.id); }, [this] { openNewItemMenu(); },
        this);
    _right = new QWidget(this);
    _rightStack = new QStackedLayout(_right);
    // The phone layout shows its own page instead of the list and detail panes.
    _modes = new QStackedLayout(this);
    _wide = new AdaptiveScaffold(_list, _right, this);
    _modes->addWidget(_wide);
    setShortcuts();

    _ref.listen(selectedItemProvider, this, [this](const auto&, const auto&) { updatePane(); });
    _ref.listen(selectedItemDetailProvider, this,
                [this](const auto&, const auto&) { updatePane(); });
    _ref.listen(editingItemIdProvider, this, [this](const auto&, const auto&) { updatePane(); });
    _ref.listen(creatingNewItemKindProvider, this,
                [this](const auto&, const auto&) { updatePane(); });
    _ref.listen(
        pendingQuickActionProvider, this,
        [this](const auto&, const std::optional<QString>& next) { consumeQuickAction(next); });
    updatePane();
    updateLayoutMode();
    // A quick action asked for before the page existed (a deep link at start-up).
    QPointer<VaultHomePage> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->consumeQuickAction(self->_ref.read(pendingQuickActionProvider));
    });
}

void VaultHomePage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateLayoutMode();
}

void VaultHomePage::updateLayoutMode() {
    if (layoutModeOf(this) != LayoutMode::mobile) {
        _modes->setCurrentWidget(_wide);
        return;
    }
    if (!_mobile) {
        _mobile = new MobileHomePage(
            _ref, [this] { openNewItemMenu(); }, this, _tabPages);
        _modes->addWidget(_mobile);
    }
    _modes->setCurrentWidget(_mobile);
}

void VaultHomePage::setShortcuts() {
    const auto add = [this](QKeySequence keys, std::function<void()> fn) {
        auto* s = new QShortcut(keys, this);
        s->setContext(Qt::WidgetWithChildrenShortcut);
        connect(s, &QShortcut::activated, this, [this, fn] {
            if (layoutModeOf(this) != LayoutMode::mobile)
                fn();
        });
    };
    add(QKeySequence(Qt::CTRL | Qt::Key_F),
        [this] { _ref.read(searchFocusNodeProvider)->requestFocus(); });
    add(QKeySequence(Qt::CTRL | Qt::Key_N), [this] {
        _ref.set(creatingNewItemKindProvider, std::optional<ItemKind>(ItemKind::login));
    });
    add(QKeySequence(Qt::CTRL | Qt::Key_E), [this] {
        const auto item = _ref.read(selectedItemProvider);
        if (item && !item->isInTrash())
            _ref.set(editingItemIdProvider, std::optional<QString>(item->id));
    });
    add(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C), [this] { copySelectedPassword(); });
    add(QKeySequence(Qt::CTRL | Qt::Key_L), [this] { lockNow(); });
}

void VaultHomePage::updatePane() {
    const auto creating = _ref.read(creatingNewItemKindProvider);
    const auto editing = _ref.read(editingItemIdProvider);
    const auto selected = _ref.read(selectedItemProvider);
    QString key;
    if (creating || editing) {
        key = QStringLiteral("editor");
        const std::optional<QString> id = creating ? std::nullopt : editing;
        if (_paneKey != key || _paneItemId != id || _paneKind != creating) {
            // Another item or kind: a fresh editor; the step that changed it asked first.
            dropPane();
            auto* editor = new ItemEditPage(
                _ref, {.itemId = id, .newKind = creating, .embedded = true}, _right);
            _pane = editor;
            QPointer<ItemEditPage> guard(editor);
            _editorConfirm = [guard] { return askEditor(guard); };
            _rightStack->addWidget(_pane);
            _rightStack->setCurrentWidget(_pane);
        }
        _paneItemId = id;
        _paneKind = creating;
    } else if (!selected) {
        key = QStringLiteral("empty");
        if (_paneKey != key) {
            dropPane();
            _pane = new NoSelectionPane(_ref, _right);
            _rightStack->addWidget(_pane);
            _rightStack->setCurrentWidget(_pane);
        }
        _editorConfirm = {};
    } else {
        key = QStringLiteral("detail");
        // The whole record once it is loaded for this item, else the list's entry; the list's
        // security flags win (they carry the derived facts).
        VaultItem shown = *selected;
        const auto detail = _ref.read(selectedItemDetailProvider);
        const bool whole =
            detail.value() && *detail.value() && (*detail.value())->id == selected->id;
        if (whole) {
            shown = withListState(**detail.value(), *selected);
        } else if (detail.isLoading() && _paneKey != QLatin1String("editor") &&
                   waitForDetail(selected->id)) {
            // Another item was chosen and its record is one core read away: the pane stays as
            // it is until then, rather than being built from the list's entry and again a
            // moment later.
            return;
        }
        _detailWait.reset();
        _detailWaitedFor.reset();
        if (auto* panel = qobject_cast<ItemDetailPanel*>(_pane.data()); panel && _paneKey == key) {
            panel->setItem(shown);
        } else {
            dropPane();
            // The panel is kept for the next selected item: Edit opens the one it shows then.
            auto* created = new ItemDetailPanel(_ref, shown, false, {}, {}, _right);
            QPointer<ItemDetailPanel> guard(created);
            created->setOnEdit([this, guard] {
                if (guard)
                    _ref.set(editingItemIdProvider, std::optional<QString>(guard->item().id));
            });
            _pane = created;
            _rightStack->addWidget(_pane);
            _rightStack->setCurrentWidget(_pane);
        }
        _editorConfirm = {};
    }
    // A change of pane kind fades the new pane in; one item's detail to another's, or one
    // editor to another, does not.
    if (!_paneKey.isEmpty() && _paneKey != key && _pane)
        fadeInPane(_pane);
    _paneKey = key;
}

bool VaultHomePage::waitForDetail(const QString& id) {
    if (_detailWaitedFor == id)
        return _detailWait && _detailWait->isActive();
    _detailWaitedFor = id;
    // A slow read shows the list's entry meanwhile.
    QPointer<VaultHomePage> self(this);
    _detailWait = _ref.read(clockProvider)->singleShot(kDetailWait, [self] {
        // Resetting the timer below destroys this closure and the 'self' it holds.
        // NOLINTNEXTLINE(performance-unnecessary-copy-initialization): so a copy, see above
        const QPointer<VaultHomePage> page = self;
        if (!page)
            return;
        page->_detailWait.reset();
        page->updatePane();
    });
    return true;
}

void VaultHomePage::fadeInPane(QWidget* pane) {
    if (!VeltoMotion::enabled())
        return;
    auto* effect = new QGraphicsOpacityEffect(pane);
    effect->setOpacity(0);
    pane->setGraphicsEffect(effect);
    auto* animation = new QVariantAnimation(pane);
    animation->setDuration(160);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    QPointer<QWidget> guard(pane);
    connect(animation, &QVariantAnimation::valueChanged, pane,
            [effect](const QVariant& v) { effect->setOpacity(v.toReal()); });
    // Without the effect once shown, so the pane paints as fast as before.
    connect(animation, &QVariantAnimation::finished, pane, [guard] {
        if (guard)
            guard->setGraphicsEffect(nullptr);
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void VaultHomePage::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A detail or the empty pane is built again in the new language (after the change has
    // visited every widget); an open editor keeps its form and what was typed.
    if (event->type() != QEvent::LanguageChange)
        return;
    QPointer<VaultHomePage> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self || self->_paneKey == QLatin1String("editor"))
            return;
        self->dropPane();
        self->_paneKey.clear();
        self->updatePane();
    });
}

void VaultHomePage::dropPane() {
    // The pane may be the sender of what changed it (the detail's Edit button): it goes once
    // that handler is done.
    if (!_pane)
        return;
    _rightStack->removeWidget(_pane);
    _pane->hide();
    _pane->deleteLater();
    _pane = nullptr;
}

QCoro::Task<bool> VaultHomePage::confirmEditorExit() {
    if (_paneKey != QLatin1String("editor") || !_editorConfirm)
        co_return true;
    auto confirm = _editorConfirm();
    co_return co_await confirm;
}

QCoro::Task<void> VaultHomePage::openItem(QString id) {
    QPointer<VaultHomePage> self(this);
    const auto editing = _ref.read(editingItemIdProvider);
    const auto creating = _ref.read(creatingNewItemKindProvider);
    if (!creating && (!editing || *editing == id))
        co_return;
    auto confirm = confirmEditorExit();
    const bool mayClose = co_await confirm;
    if (!mayClose || !self)
        co_return;
    _ref.set(editingItemIdProvider, std::optional<QString>());
    _ref.set(creatingNewItemKindProvider, std::optional<ItemKind>());
}

QCoro::Task<void> VaultHomePage::openNewItemMenu() {
    QPointer<VaultHomePage> self(this);
    const LayoutMode mode = layoutModeOf(this);
    auto menu = showNewItemMenu(this);
    const std::optional<NewItemChoice> choice = co_await menu;
    if (!choice || !self)
        co_return;
    const AppLocalizations& l10n = AppLocalizations::of(this);
    ItemKind kind = ItemKind::login;
    std::optional<SmartPastePrefill> account;
    std::optional<SmartPasteProjectPrefill> project;
    if (std::holds_alternative<SmartPasteChoice>(*choice)) {
        const QString text = QApplication::clipboard()->text();
        if (const auto env = parseDotEnv(text)) {
            kind = ItemKind::project;
            project = *env;
        } else {
            const auto groups = parseSmartPasteGroups(text);
            if (groups.isEmpty()) {
                ToastManager::show(this,
                                   l10n.pick("No recognizable account info in the clipboard",
                                             "剪贴板里没有可识别的账号信息"),
                                   {.icon = VeltoIcons::info, .tone = ToastTone::info});
                co_return;
            }
            auto pick = pickSmartPasteGroup(this, groups);
            account = co_await pick;
            if (!account || !self)
                co_return;
            kind = account->isWifi() ? ItemKind::wifi : ItemKind::login;
        }
    } else {
        kind = std::get<ItemKind>(*choice);
    }
    if (mode == LayoutMode::desktop) {
        auto confirm = confirmEditorExit();
        const bool mayClose = co_await confirm;
        if (!mayClose || !self)
            co_return;
    }
    if (account)
        _ref.set(pendingSmartPastePrefillProvider, account);
    if (project)
        _ref.set(pendingSmartPasteProjectPrefillProvider, project);
    if (mode == LayoutMode::desktop)
        _ref.set(creatingNewItemKindProvider, std::optional<ItemKind>(kind));
    else
        navigate(_ref, QStringLiteral("/item/new/") + itemKindValueName(kind), true);
}

QCoro::Task<void> VaultHomePage::consumeQuickAction(std::optional<QString> name) {
    if (!name || layoutModeOf(this) == LayoutMode::mobile)
        co_return;
    _ref.set(pendingQuickActionProvider, std::optional<QString>());
    if (*name == QLatin1String("generator"))
        navigate(_ref, QStringLiteral("/generator"), false);
    else if (*name == QLatin1String("search"))
        _ref.read(searchFocusNodeProvider)->requestFocus();
    else if (*name == QLatin1String("new"))
        _ref.set(creatingNewItemKindProvider, std::optional<ItemKind>(ItemKind::login));
    else if (*name == QLatin1String("ai-center"))
        _ref.set(sidebarSelectionProvider, SidebarSelection::of(SidebarSection::aiReadable));
    else if (*name == QLatin1String("reminders"))
        navigate(_ref, QStringLiteral("/watchtower"), false);
}

QCoro::Task<void> VaultHomePage::lockNow() {
    QPointer<VaultHomePage> self(this);
    state::ProviderContainer& ref = _ref;
    try {
        co_await lockFromWindow(ref);
    } catch (...) {
        // The window never claims "locked" while the core may still be open: it stays and says
        // what went wrong.
        if (self)
            ToastManager::show(self, friendlyError(std::current_exception(), {.ctx = self}),
                               {.icon = VeltoIcons::alert, .tone = ToastTone::danger});
        co_return;
    }
    if (self)
        navigate(ref, QStringLiteral("/unlock"), false);
}

QCoro::Task<void> VaultHomePage::copySelectedPassword() {
    QPointer<VaultHomePage> self(this);
    const auto item = _ref.read(selectedItemProvider);
    if (!item)
        co_return;
    auto service = _ref.notifier(vaultServiceProvider);
    std::optional<VaultItem> detail;
    try {
        detail = co_await service->fetchDetail(item->id);
    } catch (...) {
    }
    if (!self)
        co_return;
    const AppLocalizations& l10n = AppLocalizations::of(this);
    if (detail && !detail->password.value_or(QString()).isEmpty()) {
        // Named: a temporary in a co_await g++ 12 can destroy twice.
        const QString what = l10n.pick("Password", "密码");
        const std::optional<QString> itemId = item->id;
        co_await copySensitiveWithToast(this, _ref, what, *detail->password, itemId);
        co_return;
    }
    ToastManager::show(this,
                       l10n.pick("This item has no password to copy", "当前条目没有可复制的密码"),
                       {.icon = VeltoIcons::alert, .tone = ToastTone::warning});
}

}  // namespace tessaro::ui
