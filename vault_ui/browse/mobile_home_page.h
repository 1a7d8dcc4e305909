#pragma once

// The vault screen of the phone layout: the application's notice and the AutoFill hint above
// the content, the home tab (search entry, recently used items, the get-started card) or the
// search tab (the whole vault searched as the desktop list is), and the bottom tab bar. The
// generator, security and settings tabs open their pages; the add tab opens the new-item menu.
// It also takes the quick actions handed over from elsewhere while the window is phone-sized.

#include <QPersistentModelIndex>
#include <QWidget>
#include <functional>

#include <qcoro/qcorotask.h>

#include "app_core/platform/clock.h"
#include "app_core/state/state.h"
#include "vault_ui/browse/item_list_logic.h"
#include "vault_ui/shell/mobile_tab_bar.h"

class QListView;
class QTimer;
class QStackedLayout;
class VeltoSearchBar;
class VeltoTextController;
class VeltoLabel;

namespace tessaro::ui {

class ItemListModel;
class ItemRowDelegate;

class MobileHomePage : public QWidget {
    Q_OBJECT
public:
    // `onNewItem` runs the new-item flow (menu, Smart Paste, the new-item route).
    MobileHomePage(state::ProviderContainer& ref, std::function<void()> onNewItem,
                   QWidget* parent = nullptr);
    ~MobileHomePage() override;

    MobileTab currentTab() const { return _tab; }
    void onTabChanged(MobileTab tab);
    QCoro::Task<void> consumeQuickAction(std::optional<QString> name);
    // The search tab's typed text (kept while the tab is left) and its shown ids.
    VeltoSearchBar* searchBar() const { return _search; }
    QStringList shownIds() const { return _shownIds; }
    QListView* recentList() const { return _recentList; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void recompute();
    void openRow(QListView* list, const QModelIndex& index);
    QCoro::Task<void> openQuickActions(QListView* list, QModelIndex index);
    QWidget* buildHomeTab();
    QWidget* buildSearchTab();

    state::ProviderContainer& _ref;
    std::function<void()> _onNewItem;
    MobileTab _tab = MobileTab::home;
    ListQuery _query;
    ListIndex _index;
    std::unique_ptr<platform::Timer> _debounce;
    QStringList _shownIds;
    QStackedLayout* _slots;
    QWidget* _home;
    QWidget* _searchTab;
    VeltoMobileTabBar* _bar;
    VeltoTextController* _searchText;
    VeltoSearchBar* _search;
    VeltoSearchBar* _homeSearch;
    QListView* _recentList;
    ItemListModel* _recentModel;
    ItemRowDelegate* _recentDelegate;
    VeltoLabel* _recentTitle;
    VeltoLabel* _homeTitle;
    QListView* _results;
    ItemListModel* _resultModel;
    ItemRowDelegate* _resultDelegate;
    // A press held on a row opens its quick actions instead of the item.
    QTimer* _hold;
    QListView* _holdList = nullptr;
    QPersistentModelIndex _holdIndex;
    bool _held = false;
};

}  // namespace tessaro::ui
