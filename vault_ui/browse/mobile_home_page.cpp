/*
 * Builds the phone layout's main page: a home tab with recent items, favourites and one live code,
 * a search tab with filter chips and an A-Z index, and a tab bar below. Both tabs are drawn from
 * the same state, the vault items plus the chosen kind, favourites flag, codes flag and query, and
 * recompute() turns that state into rows, counts and visibility. Taps, typing, vault changes and
 * pending quick actions alter the state or the shown slot and then run it again. Both tabs must be
 * built before the first recompute(), which touches widgets of each.
 */
#include "vault_ui/browse/mobile_home_page.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

#include "app_core/models/vault_filter.h"
#include "app_core/services/providers.h"
#include "app_core/services/schedulers/watchtower_scheduling.h"
#include "app_core/services/settings_providers.h"
#include "design_system/controls/containers.h"
#include "design_system/controls/status_elements.h"
#include "design_system/controls/velto_icon_button.h"
#include "design_system/controls/velto_input.h"
#include "design_system/controls/velto_label.h"
#include "design_system/controls/velto_scroll_bar.h"
#include "design_system/controls/velto_tap_target.h"
#include "design_system/icons/velto_icons.h"
#include "design_system/icons/velto_mark.h"
#include "design_system/theme/velto_environment.h"
#include "design_system/tokens/velto_text.h"
#include "vault_ui/ai/remote_grant_banner.h"
#include "vault_ui/browse/get_started_card.h"
#include "vault_ui/browse/item_list_panel.h"
#include "vault_ui/browse/item_swipe_actions.h"
#include "vault_ui/browse/mobile_home_tab.h"
#include "vault_ui/browse/mobile_pending_banner.h"
#include "vault_ui/browse/mobile_search_tab.h"
#include "vault_ui/browse/notice_banners.h"
#include "vault_ui/items/item_actions.h"
#include "vault_ui/items/item_favicons.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/shell/feature_tour.h"
#include "vault_ui/shell/layout_mode.h"
#include "vault_ui/shell/navigation.h"
#include "vault_ui/utils/labels.h"

namespace tessaro::ui {

namespace {
// The item of a list row, for the swipe actions; a header row has none.
ItemSwipeActions::ItemAt itemsOf(ItemListModel* model) {
    // The returned function may be called after the model is gone; the QPointer then reads null
    // and the answer is "no item" instead of a dangling access.
    QPointer<ItemListModel> m(model);
    return [m](int row) -> std::optional<VaultItem> {
        // The bounds are checked before entry() is called, so a row number left over from a longer
        // list ends here.
        if (!m || row < 0 || row >= m->rowCount() || !m->entry(row).item)
            return std::nullopt;
        // Returned by value, so the caller's item does not change or vanish when the model is
        // refilled.
        return *m->entry(row).item;
    };
}
// Callers learn nothing about the outcome: a push that throws a std::exception looks the same to
// them as one that worked.
void push(state::ProviderContainer& ref, const QString& location) {
    try {
        ref.read(navigationProvider)->push(location);
    } catch (const std::exception&) {
        // No router in this UI instance (a page shown alone): nowhere to go.
    }
}

// Common setup of the three item lists. The view takes ownership of neither model nor delegate, so
// both need another owner; the callers here parent them to the page. openRow() and
// openQuickActions() cast a list's model back to ItemListModel, which holds because lists get
// their model here.
QListView* rowList(ItemListModel* model, ItemRowDelegate* delegate, QWidget* parent) {
    auto* list = new QListView(parent);
    list->setFrameShape(QFrame::NoFrame);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    useVeltoScrollBar(list);
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Rows are opened by a tap and keep no selected state; the clicked signal is still sent.
    list->setSelectionMode(QAbstractItemView::NoSelection);
    // The list paints no background of its own, which lets the card or page behind it show
    // through.
    list->viewport()->setAutoFillBackground(false);
    list->setAutoFillBackground(false);
    list->setModel(model);
    list->setItemDelegate(delegate);
    return list;
}

// The page's background behind the tabs.
class Background final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        // The colour is looked up at paint time, so a repaint is enough to pick up another theme.
        QPainter(this).fillRect(rect(), velto(this).background);
    }
};
}  // namespace

// Builds from top to bottom, then wires up in a fixed order: tabs and bar first, then timers and
// event filters that need those widgets, then the provider listeners, and at last the first
// recompute(). The factory `tabPages` may be empty; onTabChanged() then pushes routes instead of
// showing pages in place.
MobileHomePage::MobileHomePage(state::ProviderContainer& ref, std::function<void()> onNewItem,
                               QWidget* parent, MobileTabPages tabPages)
    : QWidget(parent), _ref(ref), _onNewItem(std::move(onNewItem)), _tabPages(std::move(tabPages)) {
    setObjectName(QStringLiteral("mobileHomePage"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addWidget(new RemoteApprovalPresence(_ref, this));
    // The banner sits in a box of its own because the box carries the margins: were the banner
    // hidden alone, its 8 pixels of bottom margin would stay as a gap.
    auto* pending = new QWidget(this);
    auto* pendingBox = new QVBoxLayout(pending);
    pendingBox->setContentsMargins(16, 0, 16, 8);
    auto* pendingBanner = new RemotePendingBanner(_ref, pending);
    pendingBox->addWidget(pendingBanner);
    // The box goes with the banner.
    pending->setVisible(pendingBanner->isVisibleTo(pending));
    // Keeps the box in step with later changes of the banner; eventFilter() does the work.
    pendingBanner->installEventFilter(this);
    _pendingBox = pending;
    col->addWidget(pending);
    auto* body = new Background(this);
    _slots = new QStackedLayout(body);
    _home = buildHomeTab();
    _searchTab = buildSearchTab();
    _slots->addWidget(_home);
    _slots->addWidget(_searchTab);
    col->addWidget(body, 1);
    _bar = new VeltoMobileTabBar(
        MobileTab::home, [this](MobileTab tab) { onTabChanged(tab); },
        _ref.read(securityAttentionCountProvider), this);
    _bar->setObjectName(QStringLiteral("mobileTabBar"));
    col->addWidget(_bar);

    // Runs when typing has paused. The plain query is applied at once, so results show without
    // waiting, and the slower deep search adds its ids in a second recompute().
    _debounce = _ref.read(clockProvider)->createTimer(platform::Timer::Kind::singleShot, [this] {
        _query.query = _searchText->text();
        recompute();
        const QString text = _searchText->text().trimmed();
        if (text.isEmpty())
            return;
        // The page can be destroyed while the search is awaited, so the coroutine holds a guarded
        // pointer and checks it before touching anything.
        QPointer<MobileHomePage> self(this);
        auto service = _ref.notifier(vaultServiceProvider);
        // Everything the coroutine needs is passed as a parameter, not captured. Parameters are
        // copied into the coroutine frame, while captures live in the lambda object, which is
        // destroyed at the end of this statement, possibly before the search resumes.
        [](QPointer<MobileHomePage> self, std::shared_ptr<VaultService> service,
           QString text) -> QCoro::Task<void> {
            // Stays empty if the search throws; the plain matches then remain the result.
            QSet<QString> ids;
            try {
                ids = co_await service->searchDeepIds(text);
            } catch (...) {
            }
            // An answer to an older text is dropped. If "ban" was sent and the field reads "bank"
            // when the ids arrive, they belong to the wrong query; the timer started for "bank"
            // brings its own.
            if (!self || self->_searchText->text().trimmed() != text)
                co_return;
            self->_query.deepIds = ids;
            self->recompute();
        }(self, service, text);
    });
    // Long press: eventFilter() starts this timer on a press and stops it on release, so it fires
    // when a row has been held for 500 ms.
    _hold = new QTimer(this);
    _hold->setSingleShot(true);
    _hold->setInterval(500);
    connect(_hold, &QTimer::timeout, this, [this] {
        if (!_holdList || !_holdIndex.isValid())
            return;
        // Set before the menu opens, so that the release that follows is recognised as the end of
        // a hold and not taken as a tap.
        _held = true;
        openQuickActions(_holdList, _holdIndex);
    });
    // Mouse events of a scroll area go to its viewport, not to the list itself, so the filter has
    // to sit there.
    for (QListView* list : {_recentList, _favList, _results})
        list->viewport()->installEventFilter(this);
    _homeSearch->input()->editor()->installEventFilter(this);
    // Runs whichever tab is showing, which is why switching to a page slot and back needs no
    // catching up on vault changes.
    _ref.listen(vaultServiceProvider, this, [this](const auto&, const auto&) { recompute(); });
    _ref.listen(securityAttentionCountProvider, this,
                [this](const auto&, const int& n) { _bar->setSecurityCount(n); });
    _ref.listen(
        pendingQuickActionProvider, this,
        [this](const auto&, const std::optional<QString>& next) { consumeQuickAction(next); });
    recompute();
    _tour = new FeatureTourScope(_ref, FeatureTour::home, this, [this] { return tourSteps(); });
    QPointer<MobileHomePage> self(this);
    // Waits until the constructor has returned and the event loop runs. Reading the pending action
    // here covers one that was set before this page existed.
    QTimer::singleShot(0, this, [self] {
        if (!self)
            return;
        self->_tour->maybeStart();
        self->consumeQuickAction(self->_ref.read(pendingQuickActionProvider));
    });
}

MobileHomePage::~MobileHomePage() = default;

namespace {
// A row card of the home tab: the surface behind its rows, corner radius 14, clipping them.
class RowCard final : public QWidget {
public:
    // Adding the rows to the layout moves them from their earlier parent to this card, which owns
    // them from then on.
    explicit RowCard(QWidget* rows, QWidget* parent = nullptr) : QWidget(parent) {
        auto* col = new QVBoxLayout(this);
        col->setContentsMargins(0, 0, 0, 0);
        col->addWidget(rows);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(velto(this).surface);
        p.drawRoundedRect(QRectF(rect()), 14, 14);
    }
    // The rounded painting lies beneath the rows, whose square corners would cover it, so the
    // widget itself is masked to the same shape. The mask is in pixels of the current size and has
    // to be made anew on each resize.
    void resizeEvent(QResizeEvent*) override {
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 14, 14);
        setMask(QRegion(path.toFillPolygon().toPolygon()));
    }
};

// Inset 20 on the left and right, `top` above.
QWidget* inset(QWidget* child, int top, QWidget* parent) {
    // Callers show and hide this box instead of the child, so the margins disappear together with
    // the content.
    auto* box = new QWidget(parent);
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(20, top, 20, 0);
    col->addWidget(child);
    return box;
}
}  // namespace

// Creates the widgets with placeholder texts and leaves the filling to others: retranslateHome()
// at the end sets the fixed texts and the header, and recompute() later sets rows and visibility.
// It uses nothing of the search tab, which does not exist yet when this runs.
QWidget* MobileHomePage::buildHomeTab() {
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("mobileHomeTab"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    useVeltoScrollBar(scroll);
    scroll->viewport()->setAutoFillBackground(false);
    auto* tab = new QWidget(scroll);
    tab->setAutoFillBackground(false);
    auto* col = new QVBoxLayout(tab);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addWidget(new AppNoticeBanner(_ref, false, tab));
    col->addWidget(new AutofillHintBanner(_ref, tab));

    // The header: greeting, the active vault with its sync state, the search entry.
    auto* header = new QWidget(tab);
    auto* head = new QVBoxLayout(header);
    head->setContentsMargins(20, 20, 20, 0);
    head->setSpacing(0);
    _greeting = new VeltoLabel(QString(), [](const VeltoColorScheme& c) {
        return VeltoText::largeTitle(c).withSize(22).withWeight(QFont::DemiBold);
    });
    _greeting->setObjectName(QStringLiteral("mobileGreeting"));
    _greeting->setMaxLines(1);
    _greeting->setWrap(false);
    // With an ignored width the label takes what the layout gives it. Otherwise a long text would
    // set a minimum width for the whole tab, which has no horizontal scroll bar to reach the rest.
    _greeting->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    head->addWidget(_greeting);
    head->addSpacing(12);
    auto* vaultRow = new QHBoxLayout;
    vaultRow->setSpacing(10);
    vaultRow->addWidget(new TessaroLogo(32), 0, Qt::AlignVCenter);
    auto* vaultCol = new QVBoxLayout;
    vaultCol->setSpacing(2);
    _vaultName = new VeltoLabel(QString(), &VeltoText::navTitle);
    _vaultName->setObjectName(QStringLiteral("mobileVaultName"));
    _vaultName->setMaxLines(1);
    _vaultName->setWrap(false);
    _vaultName->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    vaultCol->addWidget(_vaultName);
    // The state given here is a starting value; refreshHeader() replaces it before this build
    // ends.
    _syncBadge = new SyncStatusBadge(VeltoSyncState::localOnly, QString());
    _syncTarget = new VeltoTapTarget(_syncBadge, QString(),
                                     [this] { push(_ref, QStringLiteral("/settings/sync")); });
    _syncTarget->setObjectName(QStringLiteral("mobileSyncBadge"));
    vaultCol->addWidget(_syncTarget, 0, Qt::AlignLeft);
    vaultRow->addLayout(vaultCol, 1);
    head->addLayout(vaultRow);
    head->addSpacing(14);
    // A tap on the home tab's search bar enters the search tab with the field focused.
    _homeSearch = new VeltoSearchBar(QString(), nullptr, {}, header);
    _homeSearch->setObjectName(QStringLiteral("mobileHomeSearch"));
    // Tab-key navigation skips this field. Presses and keys that do reach it are intercepted in
    // eventFilter(), so no text is entered here.
    _homeSearch->input()->editor()->setFocusPolicy(Qt::ClickFocus);
    head->addWidget(_homeSearch);
    col->addWidget(header);

    // A section's title row: the title, then an optional "View all" or a trailing icon.
    const auto section = [&](VeltoLabel*& title, int top, std::function<void()> viewAll,
                             std::optional<VeltoIcons> icon) {
        // The new label is handed back through `title`, a reference to the member that
        // retranslateHome() and recompute() work with. The returned box is what recompute() hides
        // along with its card.
        auto* box = new QWidget(tab);
        auto* row = new QHBoxLayout(box);
        row->setContentsMargins(20, top, 20, 8);
        row->setSpacing(6);
        title = new VeltoLabel(QString(), &VeltoText::section);
        // Without an icon the title stretches and pushes a "View all" link to the right edge. With
        // one it keeps its natural width, so the icon sits 6 pixels after the text and the stretch
        // added behind it takes the rest.
        row->addWidget(title, icon ? 0 : 1);
        if (icon) {
            auto* star = new VeltoIcon(*icon, 14);
            star->setColorFn([](const VeltoColorScheme& c) { return c.warning; });
            row->addWidget(star, 0, Qt::AlignVCenter);
            row->addStretch(1);
        }
        if (viewAll) {
            auto* text = new VeltoLabel(QString(), [](const VeltoColorScheme& c) {
                return VeltoText::section(c).withColor(c.accent);
            });
            text->setWrap(false);
            auto* link = new VeltoTapTarget(text, QString(), std::move(viewAll));
            link->setContentsMargins(8, 0, 8, 0);
            row->addWidget(link, 0, Qt::AlignVCenter);
            // Remembered as a pair, since a language change has to update both the visible text
            // and the link's accessible name.
            _viewAll.append({link, text});
        }
        col->addWidget(box);
        return box;
    };
    const auto rowCard = [&](ItemListModel*& model, ItemRowDelegate*& delegate, QListView*& list,
                             const char* name) {
        // The three reference parameters are page members and are filled here; recompute() and
        // eventFilter() use them later.
        model = new ItemListModel(this);
        delegate = new ItemRowDelegate(this);
        // The delegate needs the same model as the view, as it works from the entries themselves.
        delegate->model = model;
        delegate->favicons = new ItemFavicons(_ref, this);
        list = rowList(model, delegate, tab);
        list->setObjectName(QString::fromLatin1(name));
        // recompute() makes the list as tall as its rows, so the surrounding tab does the
        // scrolling and a second bar inside it would have nothing to do.
        list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        QListView* view = list;
        // An arriving icon changes no entry in the model, so the view has to be told to repaint.
        connect(delegate->favicons, &ItemFavicons::arrived, view->viewport(),
                [view] { view->viewport()->update(); });
        connect(list, &QListView::clicked, this,
                [this, view](const QModelIndex& i) { openRow(view, i); });
        new ItemSwipeActions(_ref, list, itemsOf(model));
        QWidget* card = inset(new RowCard(list), 0, tab);
        col->addWidget(card);
        return card;
    };
    _recentSection = section(
        _recentTitle, 8, [this] { onTabChanged(MobileTab::search); }, std::nullopt);
    _recentCard = rowCard(_recentModel, _recentDelegate, _recentList, "mobileRecentList");
    _emptyCard =
        new EmptyVaultCard([this] { onTabChanged(MobileTab::add); },
                           [this] { push(_ref, QStringLiteral("/settings/import-export")); }, tab);
    auto* emptyBox = inset(_emptyCard, 24, tab);
    col->addWidget(emptyBox);
    // From here on the member stands for the inset box, not the card, so recompute() hides the 24
    // pixels above the card too.
    _emptyCard = emptyBox;
    _favSection = section(_favTitle, 20, {}, VeltoIcons::starFill);
    _favCard = rowCard(_favModel, _favDelegate, _favList, "mobileFavoriteList");
    _codeSection = section(
        _codeTitle, 20, [this] { browseCodes(); }, std::nullopt);
    _codeCard = new MobileTotpCard(_ref, tab);
    // Two handles are kept: the card receives the item, the box is shown or hidden with its
    // margins.
    _codeBox = inset(_codeCard, 0, tab);
    col->addWidget(_codeBox);
    _startedCard = inset(new GetStartedCard(_ref, tab), 24, tab);
    col->addWidget(_startedCard);
    // Leaves 110 pixels free below the last card at the end of the scroll; the stretch after it
    // keeps short content at the top.
    col->addSpacing(110);
    col->addStretch(1);
    scroll->setWidget(tab);

    // Vault name and sync state come from their own providers and affect just the header, so a
    // change there refreshes the header without rebuilding the rows.
    _ref.listen(vaultInfoProvider, this, [this](const auto&) { refreshHeader(); });
    _ref.listen(syncStatusProvider, this, [this](const auto&) { refreshHeader(); });
    retranslateHome();
    return scroll;
}

// Runs once while the tab is built and again on a language change. The search hint is not set
// here, as it contains the item total and belongs to recompute().
void MobileHomePage::retranslateHome() {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    _homeSearch->input()->setAccessibleName(l10n.pick("Search", "搜索"));
    _recentTitle->setText(l10n.pick("Recently used", "最近使用"));
    _recentList->setAccessibleName(l10n.pick("Recently used", "最近使用"));
    _favTitle->setText(l10n.pick("Favorites", "收藏"));
    _favList->setAccessibleName(l10n.pick("Favorites", "收藏"));
    _codeTitle->setText(l10n.pick("Two-factor codes", "双重验证码"));
    for (const auto& [link, text] : _viewAll) {
        text->setText(l10n.pick("View all", "查看全部"));
        link->setAccessibleName(text->text());
    }
    // The header texts mix language and live data, so they are produced in one place for both
    // kinds of change.
    refreshHeader();
}

// Reads clock, vault info and sync status afresh on each call and keeps nothing between calls, so
// it can be called at any time once the home tab's header exists.
void MobileHomePage::refreshHeader() {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    _greeting->setText(mobileGreeting(l10n, _ref.read(clockProvider)->now().time().hour()));
    // Empty while the provider has no data, in which case the general vault name below is used.
    const auto info = _ref.read(vaultInfoProvider).valueIfData();
    _vaultName->setText(info ? vaultDisplayLabel(l10n, *info)
                             : l10n.pick("Personal Vault", "个人保险库"));
    const auto status = _ref.read(syncStatusProvider).valueIfData();
    const SyncState state = syncStateOf(status);
    // The "ago" part is filled for the synced state alone; in the other states the badge shows its
    // label without a time.
    std::optional<QString> ago;
    if (state == SyncState::synced)
        ago = syncAgoLabel(l10n, sinceLastSuccess(status));
    const QString label = syncBadgeLabel(l10n, state, status);
    // The state crosses from one enum to the other by its number, so SyncState and VeltoSyncState
    // must list their states in the same order. A state added to one has to be added at the same
    // place in the other.
    _syncBadge->setState(static_cast<VeltoSyncState>(static_cast<int>(state)), label, ago);
    _syncTarget->setAccessibleName(label);
}

// Gives two or three steps, depending on the page's state at the time of the call: the one about
// recent items needs the home tab in front and at least one row to point at.
QList<TourStep> MobileHomePage::tourSteps() const {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    QList<TourStep> steps;
    steps.append({.target = _homeSearch,
                  .title = l10n.pick("Find anything here", "找条目从这里开始"),
                  .body = l10n.pick("Search logins, cards and Wi-Fi. Tap in to filter by type.",
                                    "账号、银行卡、Wi-Fi 都能搜;点进去还能按类型筛选。"),
                  .radius = 999,
                  .margin = 6});
    if (_tab == MobileTab::home && _recentModel->rowCount() > 0) {
        QRect first = _recentList->visualRect(_recentModel->index(0, 0));
        // visualRect() answers in viewport coordinates while the step's target is the list, so the
        // corner is mapped across. If the viewport began at (1, 1) in the list, a row at (0, 0)
        // would become (1, 1); the size stays as it is.
        first.moveTopLeft(_recentList->viewport()->mapTo(_recentList, first.topLeft()));
        steps.append({.target = _recentList,
                      .part = first,
                      .title = l10n.pick("Your frequent items", "常用的条目在首页"),
                      .body = l10n.pick("Tap to see details. Long-press to copy the username or "
                                        "password, or add to Favorites.",
                                        "点开看详情;长按可以直接复制账号、密码,或加入收藏。")});
    }
    steps.append(
        {.target = _bar,
         .title = l10n.pick("Everything else is down here", "底部这几个入口"),
         .body = l10n.pick(
             "Generator makes strong passwords. Security checks weak and reused passwords and "
             "reminders — AI Access lives there too. Settings has sync, AutoFill and backup. Tap "
             "+ to add an item.",
             "生成器:一键生成强密码。安全:查弱密码、重复密码和到期提醒,「AI 授权中心」也在这里。"
             "设置:同步、自动填充和备份。点「+」新建条目。"),
         .radius = 999,
         .margin = 6,
         .native = true});
    return steps;
}

QString MobileHomePage::greeting() const {
    return _greeting->text();
}

QString MobileHomePage::vaultName() const {
    return _vaultName->text();
}

// Opens the search tab limited to items with codes. It sets the slot itself because onTabChanged()
// would clear the codes flag on entering search and also put the focus into the text field.
void MobileHomePage::browseCodes() {
    _kind.reset();
    _favOnly = false;
    _codesOnly = true;
    _tab = MobileTab::search;
    _bar->setCurrent(MobileTab::home);
    _slots->setCurrentWidget(_searchTab);
    recompute();
}

// Must run before the first recompute(), which fills the chips, results and index bar made here.
// The filter chips differ just in the arguments they hand to pick().
QWidget* MobileHomePage::buildSearchTab() {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* tab = new QWidget(this);
    tab->setObjectName(QStringLiteral("mobileSearchTab"));
    auto* col = new QVBoxLayout(tab);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    // The header: back to the home tab, then the search field.
    auto* header = new QWidget(tab);
    auto* head = new QVBoxLayout(header);
    head->setContentsMargins(20, 14, 20, 8);
    head->setSpacing(14);
    auto* backRow = new QWidget(header);
    auto* backLine = new QHBoxLayout(backRow);
    backLine->setContentsMargins(0, 0, 0, 0);
    backLine->setSpacing(4);
    auto* chevron = new VeltoIcon(VeltoIcons::chevronLeft, 20);
    chevron->setColorFn([](const VeltoColorScheme& c) { return c.textPrimary; });
    backLine->addWidget(chevron, 0, Qt::AlignVCenter);
    _searchTitle = new VeltoLabel(QString(), [](const VeltoColorScheme& c) {
        return VeltoText::largeTitle(c).withSize(22).withWeight(QFont::DemiBold);
    });
    _searchTitle->setWrap(false);
    backLine->addWidget(_searchTitle, 0, Qt::AlignVCenter);
    auto* back = new VeltoTapTarget(backRow, QString(), [this] { onTabChanged(MobileTab::home); });
    back->setObjectName(QStringLiteral("mobileSearchBack"));
    _searchBack = back;
    head->addWidget(back, 0, Qt::AlignLeft);
    // The page keeps the text apart from the field, so the debounce timer and the deep search can
    // compare against what is typed now.
    _searchText = new VeltoTextController({}, this);
    _search = new VeltoSearchBar(
        QString(), _searchText,
        [this](const QString& text) {
            // A further keystroke restarts the wait. With "a" at 0 ms and "b" at 100 ms, the timer
            // fires once, at 320 ms, and searches for "ab".
            _debounce->stop();
            // Clearing the field takes effect without the delay. A deep search still running is
            // discarded later, because its text no longer equals the field's.
            if (text.isEmpty()) {
                _query.query.clear();
                _query.deepIds.clear();
                recompute();
                return;
            }
            // Deep matches belong to the earlier text, so they leave the list at once; the plain
            // query follows when the timer fires.
            if (!_query.deepIds.isEmpty()) {
                _query.deepIds.clear();
                recompute();
            }
            _debounce->start(std::chrono::milliseconds(220));
        },
        header);
    _search->setObjectName(QStringLiteral("mobileSearch"));
    head->addWidget(_search);
    col->addWidget(header);

    // The filter chips, in one row that scrolls sideways.
    auto* chipScroll = new QScrollArea(tab);
    chipScroll->setObjectName(QStringLiteral("mobileSearchChips"));
    chipScroll->setFrameShape(QFrame::NoFrame);
    chipScroll->setWidgetResizable(true);
    chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    chipScroll->viewport()->setAutoFillBackground(false);
    // Chip height plus the row's margins of 8 above and 12 below: 52 pixels, which leaves the
    // chips 32.
    chipScroll->setFixedHeight(32 + 8 + 12);
    auto* chipRow = new QWidget(chipScroll);
    chipRow->setAutoFillBackground(false);
    auto* chips = new QHBoxLayout(chipRow);
    chips->setContentsMargins(20, 8, 20, 12);
    chips->setSpacing(8);
    const auto chip = [&](VeltoIcons icon, std::function<void()> tap) {
        auto* c = new SearchFilterChip(icon, std::move(tap), chipRow);
        chips->addWidget(c);
        return c;
    };
    _allChip = chip(VeltoIcons::all, [this] { pick(std::nullopt, false, false); });
    _allChip->setObjectName(QStringLiteral("chip:all"));
    _favChip = chip(VeltoIcons::star, [this] { pick(std::nullopt, true, false); });
    _favChip->setObjectName(QStringLiteral("chip:favorites"));
    _codeChip = chip(VeltoIcons::clock, [this] { pick(std::nullopt, false, true); });
    _codeChip->setObjectName(QStringLiteral("chip:codes"));
    for (const SearchKindChip& k : searchKindChips()) {
        // Copied out of the loop element so the tap handler holds its own value.
        const ItemKind kind = k.kind;
        SearchFilterChip* c = chip(k.icon, [this, kind] { pick(kind, false, false); });
        c->setObjectName(QStringLiteral("chip:") + itemKindName(kind));
        // recompute() walks this list to set each kind's count, label and visibility.
        _kindChips.append({kind, c});
    }
    chips->addStretch(1);
    chipScroll->setWidget(chipRow);
    col->addWidget(chipScroll);

    // The results, with the index bar and the large letter over them.
    _resultsArea = new QWidget(tab);
    _resultsArea->setObjectName(QStringLiteral("mobileSearchArea"));
    auto* area = new QVBoxLayout(_resultsArea);
    area->setContentsMargins(16, 0, 16, 0);
    area->setSpacing(0);
    _resultModel = new ItemListModel(this);
    _resultDelegate = new ItemRowDelegate(this);
    _resultDelegate->model = _resultModel;
    _resultDelegate->favicons = new ItemFavicons(_ref, this);
    _results = rowList(_resultModel, _resultDelegate, _resultsArea);
    _results->setObjectName(QStringLiteral("mobileSearchResults"));
    _results->setAccessibleName(l10n.pick("Items", "条目"));
    _results->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(_resultDelegate->favicons, &ItemFavicons::arrived, _results->viewport(),
            [this] { _results->viewport()->update(); });
    connect(_results, &QListView::clicked, this,
            [this](const QModelIndex& i) { openRow(_results, i); });
    area->addWidget(_results, 1);
    new ItemSwipeActions(_ref, _results, itemsOf(_resultModel));
    // The index bar and the letter are children of the results area but not part of its layout, so
    // they can lie over the list. placeIndexBar() gives them their position.
    _azBar = new AzIndexBar([this](const QString& letter) { jumpToLetter(letter); },
                            [this] { _azOverlay->setLetter(QString()); }, _resultsArea);
    _azOverlay = new AzOverlayLetter(_resultsArea);
    // The overlays have no layout to move them, so the area's resize and layout events are
    // watched.
    _resultsArea->installEventFilter(this);
    col->addWidget(_resultsArea, 1);
    retranslateSearch();
    return tab;
}

void MobileHomePage::retranslateSearch() {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    _searchTitle->setText(l10n.pick("Search", "搜索"));
    _searchBack->setAccessibleName(l10n.pick("Back", "返回"));
    _search->input()->setAccessibleName(l10n.pick("Search", "搜索"));
    _results->setAccessibleName(l10n.pick("Items", "条目"));
    // The empty state receives its texts when constructed, so a language change replaces the
    // widget. The member has to be null before the first call, where the delete does nothing.
    delete _searchEmpty;
    _searchEmpty = new VeltoEmptyState(
        VeltoIcons::search, l10n.pick("No matching items", "没有匹配的条目"),
        l10n.pick("Try a different keyword or category.", "换个关键词或类目试试。"));
    _searchEmpty->setObjectName(QStringLiteral("mobileSearchEmpty"));
    // The cast holds because buildSearchTab() gives the area a QVBoxLayout; this function must
    // come after that.
    static_cast<QVBoxLayout*>(_resultsArea->layout())->addWidget(_searchEmpty, 1);
    // Hidden for now; the recompute() that follows both the build and a language change decides
    // whether it shows.
    _searchEmpty->hide();
}

// Sets all three filters together, so choosing one chip clears the others. The typed query is left
// alone and goes on narrowing the result.
void MobileHomePage::pick(std::optional<ItemKind> kind, bool favorites, bool codes) {
    _kind = kind;
    _favOnly = favorites;
    _codesOnly = codes;
    recompute();
}

void MobileHomePage::jumpToLetter(const QString& letter) {
    const auto row = _letterRows.constFind(letter);
    // Letters without a group, and the whole time a query is active, have no entry in the map; the
    // list and the shown letter then stay as they are.
    if (row == _letterRows.constEnd() || !_results->isVisible())
        return;
    _results->scrollTo(_resultModel->index(*row, 0), QAbstractItemView::PositionAtTop);
    if (_azOverlay->letter() != letter)
        _azOverlay->setLetter(letter);
}

// List, bar and letter share the results area as parent, so the list's geometry can be used for
// the others without mapping. The number of letters also affects the bar's place, so a new letter
// set needs a call here too.
void MobileHomePage::placeIndexBar() {
    const QRect list = _results->geometry();
    _azBar->setGeometry(AzIndexBar::placeIn(
        QRect(0, list.top(), _resultsArea->width(), list.height()), int(_azBar->letters().size())));
    // Centres a 64 by 64 box on the list. For a list at (16, 0) sized 300 by 400 the centre is
    // (165, 199), which puts the letter at (133, 167).
    _azOverlay->move(list.center() - QPoint(32, 32));
}

// Serves four kinds of watched objects: the pending banner, the results area, the list viewports
// and the home search field. Returning true withholds the event from its widget; presses and
// releases of an ordinary tap pass through, so the list still sends clicked.
bool MobileHomePage::eventFilter(QObject* watched, QEvent* event) {
    // The ToParent events report the banner's own show and hide calls even while its box is
    // hidden. Plain visibility would be false under a hidden box, and the box would not come back.
    if (_pendingBox && watched->parent() == _pendingBox &&
        (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent)) {
        _pendingBox->setVisible(event->type() == QEvent::ShowToParent);
        return false;
    }
    if (watched == _resultsArea &&
        (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)) {
        placeIndexBar();
        return false;
    }
    for (QListView* list : {_recentList, _favList, _results}) {
        if (!list || watched != list->viewport())
            continue;
        if (event->type() == QEvent::MouseButtonPress) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            const QModelIndex index = list->indexAt(mouse->position().toPoint());
            _held = false;
            // A right click opens the menu directly and is withheld from the list; no hold timer
            // is started for it.
            if (mouse->button() == Qt::RightButton && index.isValid()) {
                openQuickActions(list, index);
                return true;
            }
            // Stored for the timer, which fires without an event to take the position from.
            _holdList = list;
            _holdIndex = index;
            if (index.isValid())
                _hold->start();
        } else if (event->type() == QEvent::MouseButtonRelease) {
            // A release after 200 ms stops the timer and goes on to the list as a tap. After 700
            // ms the timer has already fired and set the flag, so the release is withheld and the
            // row does not open as well.
            _hold->stop();
            if (_held) {
                _held = false;
                return true;  // the hold opened the menu: no tap
            }
        }
    }
    // A tap on the home tab's search bar, or typing into it, enters the search tab.
    if (_homeSearch && watched == _homeSearch->input()->editor() &&
        (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::KeyPress)) {
        // Switching is put off until this event has been dealt with, since it hides the tab the
        // field is on and moves the focus.
        QTimer::singleShot(0, this, [this] { onTabChanged(MobileTab::search); });
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void MobileHomePage::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::LanguageChange)
        return;
    // recompute() comes last: it sets the hints and chip labels in the new language and decides on
    // the visibility of the empty state that retranslateSearch() has just recreated hidden.
    QTimer::singleShot(0, this, [this] {
        retranslateSearch();
        retranslateHome();
        recompute();
    });
}

// Single entry for tab changes from the bar, links and quick actions. Home, search and in-place
// pages update `_tab`, the bar and the shown slot together; adding an item and pushing a route
// leave all three untouched.
void MobileHomePage::onTabChanged(MobileTab tab) {
    switch (tab) {
        case MobileTab::add:
            // Creating never changes the current tab.
            if (_onNewItem)
                _onNewItem();
            return;
        case MobileTab::generator:
        case MobileTab::security:
        case MobileTab::settings: {
            if (!_tabPages) {
                push(_ref, tab == MobileTab::generator  ? QStringLiteral("/generator")
                           : tab == MobileTab::security ? QStringLiteral("/watchtower")
                                                        : QStringLiteral("/settings"));
                return;
            }
            // Built on the first visit, then kept with its state (scroll place, options).
            QPointer<QWidget>& page = _tabSlots[tab];
            // The slot holds a guarded pointer, so a page that was destroyed in the meantime reads
            // as null and is built again.
            if (!page) {
                page = _tabPages(tab, _slots->parentWidget());
                _slots->addWidget(page);
            }
            _tab = tab;
            _bar->setCurrent(tab);
            _slots->setCurrentWidget(page);
            return;
        }
        case MobileTab::home:
        case MobileTab::search:
            break;
    }
    _tab = tab;
    _bar->setCurrent(MobileTab::home);  // the search tab is shown as Home
    if (tab == MobileTab::search) {
        // Entering search starts from every item; the typed text stays.
        _kind.reset();
        _codesOnly = false;
        _favOnly = false;
    }
    _slots->setCurrentWidget(tab == MobileTab::search ? _searchTab : _home);
    if (tab == MobileTab::home)
        refreshHeader();  // the greeting of the hour it is shown in
    // The focus is requested after the slot has been switched, when the field's page is the
    // current one.
    if (tab == MobileTab::search)
        _search->input()->setFocus(Qt::OtherFocusReason);
    recompute();
}

// Nothing in here is awaited, so the whole action is done by the time the call returns and callers
// can ignore the task. A name that matches no branch is cleared without effect.
QCoro::Task<void> MobileHomePage::consumeQuickAction(std::optional<QString> name) {
    // In another layout the request is left in the provider, neither handled nor cleared.
    if (!name || layoutModeOf(this) != LayoutMode::mobile)
        co_return;
    // Cleared before acting, so the listener and the constructor's deferred read do not both run
    // the same request. The empty value this sets is itself turned away by the check above.
    _ref.set(pendingQuickActionProvider, std::optional<QString>());
    if (*name == QLatin1String("generator"))
        onTabChanged(MobileTab::generator);
    else if (*name == QLatin1String("search"))
        onTabChanged(MobileTab::search);
    else if (*name == QLatin1String("browse")) {
        // Same as entering search, but without focusing the text field, so the items can be
        // browsed first.
        _kind.reset();
        _codesOnly = false;
        _favOnly = false;
        _tab = MobileTab::search;
        _bar->setCurrent(MobileTab::home);
        _slots->setCurrentWidget(_searchTab);
        recompute();
    } else if (*name == QLatin1String("new"))
        onTabChanged(MobileTab::add);
    else if (*name == QLatin1String("ai-center"))
        push(_ref, QStringLiteral("/settings/ai-readable"));
    else if (*name == QLatin1String("reminders"))
        onTabChanged(MobileTab::security);
    else if (*name == QLatin1String("tour")) {
        // The home tab has to be in front first, because tourSteps() includes the step about
        // recent items just for that tab.
        onTabChanged(MobileTab::home);
        _tour->maybeStart(true);
    }
}

// Rebuilds rows, counts, hints and visibility of both tabs from the current vault and filter
// state. It changes no filter itself, so calling it again without a change gives the same page,
// and every change of filter, query or vault is meant to end here.
void MobileHomePage::recompute() {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto service = _ref.notifier(vaultServiceProvider);
    const ItemRows items = _ref.read(vaultServiceProvider);
    std::shared_ptr<UsageStatsService> usage;
    try {
        usage = _ref.read(usageStatsServiceProvider);
    } catch (...) {
    }
    const QDateTime now = _ref.read(clockProvider)->now();
    // Home: recently used, favourites, the one live code.
    _index.setItems(items);
    // The selections and the entries below point at items held by `_index`, so setItems() has to
    // come first. All three models are refilled in this same pass.
    const HomeSelections home = homeSelections(_index.items());
    const auto fill = [&](ItemListModel* model, QListView* list, QWidget* section, QWidget* card,
                          const QList<const VaultItem*>& shown) {
        // The empty string is the header text, which item rows do not use.
        QList<ListEntry> entries;
        for (const VaultItem* item : shown)
            entries.append({QString(), item});
        model->setEntries(_index.items(), entries);
        section->setVisible(!shown.isEmpty());
        card->setVisible(!shown.isEmpty());
        // Fixed at 58 pixels a row, so three items make 174 and the list has no need to scroll
        // inside the tab.
        list->setFixedHeight(int(shown.size()) * 58);
    };
    fill(_recentModel, _recentList, _recentSection, _recentCard, home.recent);
    fill(_favModel, _favList, _favSection, _favCard, home.favorites);
    // Exactly one of the two cards shows: the empty card without recent items, the get-started
    // card with them.
    _emptyCard->setVisible(home.recent.isEmpty());
    _startedCard->setVisible(!home.recent.isEmpty());
    _codeSection->setVisible(home.codeItem != nullptr);
    _codeBox->setVisible(home.codeItem != nullptr);
    if (home.codeItem)
        _codeCard->setItem(*home.codeItem);
    _homeSearch->input()->setHint(mobileSearchHint(l10n, service->total()));
    // Search: the whole vault through the chosen chip and the query; A-Z groups without a
    // query, the newest change first with one.
    _search->input()->setHint(mobileSearchHint(l10n, service->total()));
    VaultFilter filter;
    filter.favoritesOnly = _favOnly;
    filter.hasTotp = _codesOnly;
    filter.kind = _kind;
    filter.query = _query.query;
    filter.deepMatchIds = _query.deepIds;
    const auto matches = filter.matcher();
    // A second filter without chip or query, so the number on the codes chip counts the whole
    // vault. With 5 code items among 40 it stays 5 while favourites are chosen or a word is typed.
    VaultFilter codes;
    codes.hasTotp = true;
    const auto hasCode = codes.matcher();
    QList<const VaultItem*> shown;
    int codeCount = 0;
    for (const VaultItem& item : _index.items()) {
        if (matches(item))
            shown.append(&item);
        if (hasCode(item))
            ++codeCount;
    }
    // A query of nothing but spaces counts as none here and keeps the letter groups.
    const bool letters = _query.query.trimmed().isEmpty();
    QList<ListEntry> entries;
    if (letters) {
        entries = letterEntries(shown);
    } else {
        for (const VaultItem* item : newestFirst(shown))
            entries.append({QString(), item});
    }
    // Both are derived from the rows and must be rebuilt with them. For the rows A, item, item, B,
    // item the map becomes A to 0 and B to 3, and three ids are noted. With a query there are no
    // header rows and the map stays empty.
    _shownIds.clear();
    _letterRows.clear();
    for (int r = 0; r < entries.size(); ++r) {
        if (entries[r].item)
            _shownIds << entries[r].item->id;
        else
            _letterRows.insert(entries[r].header, r);
    }
    // Given to the delegate before the new entries, so the rows are drawn with the query that
    // selected them.
    _resultDelegate->query = _query.query;
    _resultDelegate->deepIds = _query.deepIds;
    _resultModel->setEntries(_index.items(), entries);
    // The list and the empty state share the area and are shown in turn, never together.
    _results->setVisible(!shown.isEmpty());
    _searchEmpty->setVisible(shown.isEmpty());
    _azBar->setLetters(letters ? lettersOf(entries) : QStringList());
    _azBar->setVisible(letters && !shown.isEmpty());
    // Without a bar there is no finger on a letter to end the display, so the large letter is
    // cleared here.
    if (!_azBar->isVisible())
        _azOverlay->setLetter(QString());
    // Siblings are stacked in order, so the bar is lifted above the list it overlaps; its size
    // depends on the letters just set, which cause no resize of the area.
    _azBar->raise();
    placeIndexBar();
    // The chips: a kind without items only while it is the chosen one.
    const bool kindOnly = !_favOnly && !_codesOnly;
    _allChip->set(l10n.pick("All", "全部"), service->total(), kindOnly && !_kind);
    const int favorites = service->favoriteCount();
    _favChip->set(l10n.pick("Favorites", "收藏"), favorites, _favOnly);
    // The chosen chip stays visible even at zero. If the last favourite is removed while the
    // filter is on, the chip remains to show why the list is empty.
    _favChip->setVisible(favorites > 0 || _favOnly);
    _codeChip->set(l10n.pick("Codes", "验证码"), codeCount, _codesOnly);
    _codeChip->setVisible(codeCount > 0 || _codesOnly);
    const QMap<ItemKind, int> counts = service->kindCounts();
    for (const auto& [kind, chip] : _kindChips) {
        const bool current = kindOnly && _kind == kind;
        chip->set(itemKindLabel(l10n, kind), counts.value(kind, 0), current);
        chip->setVisible(counts.value(kind, 0) > 0 || current);
    }
}

// Called by the hold timer and by a right click; header rows end it early. The index is taken by
// value because the coroutine outlives the call that started it.
QCoro::Task<void> MobileHomePage::openQuickActions(QListView* list, QModelIndex index) {
    auto* model = static_cast<ItemListModel*>(list->model());
    if (!index.isValid() || !model->entry(index.row()).item)
        co_return;
    // Copied, since the vault may change and the model be refilled while the sheet is open, which
    // would leave a pointer into the old entries.
    const VaultItem item = *model->entry(index.row()).item;
    // The edit action captures the container and the id, not the page, so it does not depend on
    // the page still existing when it is chosen. Nothing after the await touches the page either.
    state::ProviderContainer& ref = _ref;
    const QString id = item.id;
    // No anchor: the phone layout's bottom sheet, titled with the item. The edit action is
    // named: g++ 12 can destroy a temporary made in an awaiting expression twice.
    const std::function<void()> edit = [&ref, id] {
        push(ref, QStringLiteral("/item/") + id + "/edit");
    };
    co_await showItemQuickActions(list, ref, item, edit);
}

// Tap handler of all three lists; a tap on a letter header does nothing.
void MobileHomePage::openRow(QListView* list, const QModelIndex& index) {
    auto* model = static_cast<ItemListModel*>(list->model());
    const ListEntry& e = model->entry(index.row());
    if (!e.item)
        return;
    // Copied before the provider is set and the route pushed, because `e` refers into the model
    // and whatever reacts to those calls could refill it.
    const QString id = e.item->id;
    // The selection is set before the push, so it is already in place when the item's page opens.
    _ref.set(selectedItemIdProvider, std::optional<QString>(id));
    push(_ref, QStringLiteral("/item/") + id);
}

}  // namespace tessaro::ui
