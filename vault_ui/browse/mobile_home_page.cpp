#include "vault_ui/browse/mobile_home_page.h"

#include <QEvent>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

#include "app_core/services/providers.h"
#include "app_core/services/schedulers/watchtower_scheduling.h"
#include "app_core/services/settings_providers.h"
#include "design_system/controls/velto_icon_button.h"
#include "design_system/controls/velto_input.h"
#include "design_system/controls/velto_label.h"
#include "design_system/controls/velto_scroll_bar.h"
#include "design_system/theme/velto_environment.h"
#include "design_system/tokens/velto_text.h"
#include "vault_ui/ai/remote_grant_banner.h"
#include "vault_ui/browse/get_started_card.h"
#include "vault_ui/browse/item_list_panel.h"
#include "vault_ui/browse/item_swipe_actions.h"
#include "vault_ui/browse/notice_banners.h"
#include "vault_ui/items/item_actions.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/shell/layout_mode.h"
#include "vault_ui/shell/navigation.h"

namespace tessaro::ui {

namespace {
// The item of a list row, for the swipe actions; a header row has none.
ItemSwipeActions::ItemAt itemsOf(ItemListModel* model) {
    QPointer<ItemListModel> m(model);
    return [m](int row) -> std::optional<VaultItem> {
        if (!m || row < 0 || row >= m->rowCount() || !m->entry(row).item)
            return std::nullopt;
        return *m->entry(row).item;
    };
}
void push(state::ProviderContainer& ref, const QString& location) {
    try {
        ref.read(navigationProvider)->push(location);
    } catch (const std::exception&) {
        // No router in this UI instance (a page shown alone): nowhere to go.
    }
}
constexpr int kRecentCount = 6;

QListView* rowList(ItemListModel* model, ItemRowDelegate* delegate, QWidget* parent) {
    auto* list = new QListView(parent);
    list->setFrameShape(QFrame::NoFrame);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    useVeltoScrollBar(list);
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list->setSelectionMode(QAbstractItemView::NoSelection);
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
        QPainter(this).fillRect(rect(), velto(this).background);
    }
};
}  // namespace

MobileHomePage::MobileHomePage(state::ProviderContainer& ref, std::function<void()> onNewItem,
                               QWidget* parent)
    : QWidget(parent), _ref(ref), _onNewItem(std::move(onNewItem)) {
    setObjectName(QStringLiteral("mobileHomePage"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addWidget(new AppNoticeBanner(_ref, false, this));
    col->addWidget(new AutofillHintBanner(_ref, this));
    col->addWidget(new RemoteApprovalPresence(_ref, this));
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

    _debounce = _ref.read(clockProvider)->createTimer(platform::Timer::Kind::singleShot, [this] {
        _query.query = _searchText->text();
        recompute();
        const QString text = _searchText->text().trimmed();
        if (text.isEmpty())
            return;
        QPointer<MobileHomePage> self(this);
        auto service = _ref.notifier(vaultServiceProvider);
        [](QPointer<MobileHomePage> self, std::shared_ptr<VaultService> service,
           QString text) -> QCoro::Task<void> {
            QSet<QString> ids;
            try {
                ids = co_await service->searchDeepIds(text);
            } catch (...) {
            }
            if (!self || self->_searchText->text().trimmed() != text)
                co_return;
            self->_query.deepIds = ids;
            self->recompute();
        }(self, service, text);
    });
    _hold = new QTimer(this);
    _hold->setSingleShot(true);
    _hold->setInterval(500);
    connect(_hold, &QTimer::timeout, this, [this] {
        if (!_holdList || !_holdIndex.isValid())
            return;
        _held = true;
        openQuickActions(_holdList, _holdIndex);
    });
    for (QListView* list : {_recentList, _results})
        list->viewport()->installEventFilter(this);
    _ref.listen(vaultServiceProvider, this, [this](const auto&, const auto&) { recompute(); });
    _ref.listen(securityAttentionCountProvider, this,
                [this](const auto&, const int& n) { _bar->setSecurityCount(n); });
    _ref.listen(
        pendingQuickActionProvider, this,
        [this](const auto&, const std::optional<QString>& next) { consumeQuickAction(next); });
    recompute();
    QPointer<MobileHomePage> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->consumeQuickAction(self->_ref.read(pendingQuickActionProvider));
    });
}

MobileHomePage::~MobileHomePage() = default;

QWidget* MobileHomePage::buildHomeTab() {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* tab = new QWidget(this);
    tab->setObjectName(QStringLiteral("mobileHomeTab"));
    auto* col = new QVBoxLayout(tab);
    col->setContentsMargins(16, 14, 16, 8);
    col->setSpacing(10);
    _homeTitle = new VeltoLabel(l10n.pick("Vault", "保险库"), &VeltoText::largeTitle);
    col->addWidget(_homeTitle);
    // A tap on the home tab's search bar enters the search tab with the field focused.
    _homeSearch = new VeltoSearchBar(
        l10n.pick("Search passwords, sites, usernames…", "搜索密码、网站、用户名…"), nullptr, {},
        tab);
    _homeSearch->setObjectName(QStringLiteral("mobileHomeSearch"));
    _homeSearch->input()->setAccessibleName(l10n.pick("Search", "搜索"));
    _homeSearch->input()->editor()->installEventFilter(this);
    _homeSearch->input()->editor()->setFocusPolicy(Qt::ClickFocus);
    col->addWidget(_homeSearch);
    _recentTitle = new VeltoLabel(l10n.pick("Recently used", "最近使用"), &VeltoText::section);
    col->addWidget(_recentTitle);
    _recentModel = new ItemListModel(this);
    _recentDelegate = new ItemRowDelegate(this);
    _recentDelegate->model = _recentModel;
    _recentList = rowList(_recentModel, _recentDelegate, tab);
    _recentList->setObjectName(QStringLiteral("mobileRecentList"));
    _recentList->setAccessibleName(l10n.pick("Recently used", "最近使用"));
    connect(_recentList, &QListView::clicked, this,
            [this](const QModelIndex& i) { openRow(_recentList, i); });
    col->addWidget(_recentList);
    new ItemSwipeActions(_ref, _recentList, itemsOf(_recentModel));
    col->addWidget(new GetStartedCard(_ref, tab));
    col->addStretch(1);
    return tab;
}

QWidget* MobileHomePage::buildSearchTab() {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* tab = new QWidget(this);
    tab->setObjectName(QStringLiteral("mobileSearchTab"));
    auto* col = new QVBoxLayout(tab);
    col->setContentsMargins(10, 10, 10, 0);
    col->setSpacing(6);
    auto* line = new QHBoxLayout;
    line->setSpacing(4);
    auto* back = new VeltoIconButton(
        VeltoIcons::chevronLeft, [this] { onTabChanged(MobileTab::home); },
        l10n.pick("Back", "返回"), 32, tab);
    back->setObjectName(QStringLiteral("mobileSearchBack"));
    line->addWidget(back);
    _searchText = new VeltoTextController({}, this);
    _search = new VeltoSearchBar(
        l10n.pick("Search passwords, sites, usernames…", "搜索密码、网站、用户名…"), _searchText,
        [this](const QString& text) {
            _debounce->stop();
            if (text.isEmpty()) {
                _query.query.clear();
                _query.deepIds.clear();
                recompute();
                return;
            }
            if (!_query.deepIds.isEmpty()) {
                _query.deepIds.clear();
                recompute();
            }
            _debounce->start(std::chrono::milliseconds(220));
        },
        tab);
    _search->setObjectName(QStringLiteral("mobileSearch"));
    _search->input()->setAccessibleName(l10n.pick("Search", "搜索"));
    line->addWidget(_search, 1);
    col->addLayout(line);
    _resultModel = new ItemListModel(this);
    _resultDelegate = new ItemRowDelegate(this);
    _resultDelegate->model = _resultModel;
    _results = rowList(_resultModel, _resultDelegate, tab);
    _results->setObjectName(QStringLiteral("mobileSearchResults"));
    _results->setAccessibleName(l10n.pick("Items", "条目"));
    connect(_results, &QListView::clicked, this,
            [this](const QModelIndex& i) { openRow(_results, i); });
    col->addWidget(_results, 1);
    new ItemSwipeActions(_ref, _results, itemsOf(_resultModel));
    return tab;
}

bool MobileHomePage::eventFilter(QObject* watched, QEvent* event) {
    for (QListView* list : {_recentList, _results}) {
        if (watched != list->viewport())
            continue;
        if (event->type() == QEvent::MouseButtonPress) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            const QModelIndex index = list->indexAt(mouse->position().toPoint());
            _held = false;
            if (mouse->button() == Qt::RightButton && index.isValid()) {
                openQuickActions(list, index);
                return true;
            }
            _holdList = list;
            _holdIndex = index;
            if (index.isValid())
                _hold->start();
        } else if (event->type() == QEvent::MouseButtonRelease) {
            _hold->stop();
            if (_held) {
                _held = false;
                return true;  // the hold opened the menu: no tap
            }
        }
    }
    // A tap on the home tab's search bar, or typing into it, enters the search tab.
    if (watched == _homeSearch->input()->editor() &&
        (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::KeyPress)) {
        QTimer::singleShot(0, this, [this] { onTabChanged(MobileTab::search); });
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void MobileHomePage::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::LanguageChange)
        return;
    QTimer::singleShot(0, this, [this] {
        const AppLocalizations& l10n = AppLocalizations::of(this);
        const QString hint =
            l10n.pick("Search passwords, sites, usernames…", "搜索密码、网站、用户名…");
        _search->input()->setHint(hint);
        _homeSearch->input()->setHint(hint);
        _recentTitle->setText(l10n.pick("Recently used", "最近使用"));
        _homeTitle->setText(l10n.pick("Vault", "保险库"));
        recompute();
    });
}

void MobileHomePage::onTabChanged(MobileTab tab) {
    switch (tab) {
        case MobileTab::add:
            // Creating never changes the current tab.
            if (_onNewItem)
                _onNewItem();
            return;
        case MobileTab::generator:
            push(_ref, QStringLiteral("/generator"));
            return;
        case MobileTab::security:
            push(_ref, QStringLiteral("/watchtower"));
            return;
        case MobileTab::settings:
            push(_ref, QStringLiteral("/settings"));
            return;
        case MobileTab::home:
        case MobileTab::search:
            break;
    }
    _tab = tab;
    _bar->setCurrent(MobileTab::home);  // the search tab is shown as Home
    _slots->setCurrentWidget(tab == MobileTab::search ? _searchTab : _home);
    if (tab == MobileTab::search)
        _search->input()->setFocus(Qt::OtherFocusReason);
    recompute();
}

QCoro::Task<void> MobileHomePage::consumeQuickAction(std::optional<QString> name) {
    if (!name || layoutModeOf(this) != LayoutMode::mobile)
        co_return;
    _ref.set(pendingQuickActionProvider, std::optional<QString>());
    if (*name == QLatin1String("generator"))
        onTabChanged(MobileTab::generator);
    else if (*name == QLatin1String("search"))
        onTabChanged(MobileTab::search);
    else if (*name == QLatin1String("browse")) {
        _tab = MobileTab::search;
        _slots->setCurrentWidget(_searchTab);
        recompute();
    } else if (*name == QLatin1String("new"))
        onTabChanged(MobileTab::add);
    else if (*name == QLatin1String("ai-center"))
        push(_ref, QStringLiteral("/settings/ai-readable"));
    else if (*name == QLatin1String("reminders"))
        onTabChanged(MobileTab::security);
    else if (*name == QLatin1String("tour"))
        onTabChanged(MobileTab::home);
}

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
    // Home: the most recently used live items.
    ListQuery recent;
    recent.selection = SidebarSelection::of(SidebarSection::all);
    recent.sortMode = ListSortMode::lastUsed;
    _index.setItems(items);
    QList<const VaultItem*> last = _index.apply(recent, *service, usage.get(), now);
    if (last.size() > kRecentCount)
        last = last.mid(0, kRecentCount);
    QList<ListEntry> recentEntries;
    for (const VaultItem* item : last)
        recentEntries.append({QString(), item});
    _recentModel->setEntries(_index.items(), recentEntries);
    _recentTitle->setVisible(!last.isEmpty());
    _recentList->setVisible(!last.isEmpty());
    _recentList->setFixedHeight(int(last.size()) * 58 + 4);
    // Search: the whole vault, as the desktop list filters and ranks it.
    _query.selection = SidebarSelection::of(SidebarSection::all);
    const QList<const VaultItem*> shown = _index.apply(_query, *service, usage.get(), now);
    _shownIds.clear();
    for (const VaultItem* item : shown)
        _shownIds << item->id;
    _resultDelegate->query = _query.query;
    _resultDelegate->deepIds = _query.deepIds;
    _resultModel->setEntries(_index.items(), _index.entries(l10n, shown, _query, now));
}

QCoro::Task<void> MobileHomePage::openQuickActions(QListView* list, QModelIndex index) {
    auto* model = static_cast<ItemListModel*>(list->model());
    if (!index.isValid() || !model->entry(index.row()).item)
        co_return;
    const VaultItem item = *model->entry(index.row()).item;
    state::ProviderContainer& ref = _ref;
    const QString id = item.id;
    // No anchor: the phone layout's bottom sheet, titled with the item. The edit action is
    // named: g++ 12 can destroy a temporary made in an awaiting expression twice.
    const std::function<void()> edit = [&ref, id] {
        push(ref, QStringLiteral("/item/") + id + "/edit");
    };
    co_await showItemQuickActions(list, ref, item, edit);
}

void MobileHomePage::openRow(QListView* list, const QModelIndex& index) {
    auto* model = static_cast<ItemListModel*>(list->model());
    const ListEntry& e = model->entry(index.row());
    if (!e.item)
        return;
    const QString id = e.item->id;
    _ref.set(selectedItemIdProvider, std::optional<QString>(id));
    push(_ref, QStringLiteral("/item/") + id);
}

}  // namespace tessaro::ui
