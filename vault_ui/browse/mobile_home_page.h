#pragma once

// The vault screen of the phone layout: the running phone grant and the remote requests still
// waiting above the content, the home tab (the application's notice and the AutoFill hint, a
// greeting, the active vault with its sync state, the search entry, recently used items,
// favourites, one live one-time password, and the get-started card or, for an empty vault, the
// empty-vault card) or the search tab (A-Z groups with an index bar, or the matches of a query
// newest first, under filter chips), the home tour, and the bottom tab bar. The generator,
// security and settings tabs show their pages, each built on its first visit and kept with its
// state while other tabs are shown; the add tab opens the new-item menu. It also takes the quick
// actions handed over from elsewhere while the window is phone-sized.

#include <QHash>
#include <QPersistentModelIndex>
#include <QPointer>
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
class VeltoEmptyState;
class SyncStatusBadge;

namespace tessaro::ui {

class ItemListModel;
class ItemRowDelegate;
class MobileTotpCard;
class EmptyVaultCard;
class AzIndexBar;
class AzOverlayLetter;
class SearchFilterChip;
class FeatureTourScope;
struct TourStep;

// Builds the page of the generator, security or settings tab (the pages live in modules above
// this one).
using MobileTabPages = std::function<QWidget*(MobileTab, QWidget* parent)>;

class MobileHomePage : public QWidget {
    Q_OBJECT
public:
    // `onNewItem` runs the new-item flow (menu, Smart Paste, the new-item route). Without
    // `tabPages` (a page shown alone) the three tabs open their routes instead.
    MobileHomePage(state::ProviderContainer& ref, std::function<void()> onNewItem,
                   QWidget* parent = nullptr, MobileTabPages tabPages = {});
    ~MobileHomePage() override;

    MobileTab currentTab() const { return _tab; }
    void onTabChanged(MobileTab tab);
    QCoro::Task<void> consumeQuickAction(std::optional<QString> name);
    // The search tab's typed text (kept while the tab is left) and its shown ids.
    VeltoSearchBar* searchBar() const { return _search; }
    QStringList shownIds() const { return _shownIds; }
    QListView* recentList() const { return _recentList; }
    QListView* favoriteList() const { return _favList; }
    MobileTotpCard* codeCard() const { return _codeCard; }
    QListView* resultList() const { return _results; }
    AzIndexBar* indexBar() const { return _azBar; }
    AzOverlayLetter* overlayLetter() const { return _azOverlay; }
    // The search tab's filter: one kind, favourites or codes (at most one of them), or none.
    void pick(std::optional<ItemKind> kind, bool favorites, bool codes);
    std::optional<ItemKind> kindFilter() const { return _kind; }
    bool favoritesOnly() const { return _favOnly; }
    bool codesOnly() const { return _codesOnly; }
    // Scrolls the A-Z list to the letter's header (a letter without items does nothing).
    void jumpToLetter(const QString& letter);
    FeatureTourScope* tour() const { return _tour; }
    // The page of a tab once it has been visited (generator, security, settings), else null.
    QWidget* tabPage(MobileTab tab) const { return _tabSlots.value(tab); }
    QString greeting() const;
    QString vaultName() const;
    // "Two-factor codes" → "View all": the search tab listing the items with codes, unfocused.
    void browseCodes();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void recompute();
    void openRow(QListView* list, const QModelIndex& index);
    QCoro::Task<void> openQuickActions(QListView* list, QModelIndex index);
    QWidget* buildHomeTab();
    QWidget* buildSearchTab();
    QList<TourStep> tourSteps() const;
    void retranslateHome();
    void retranslateSearch();
    void placeIndexBar();
    void refreshHeader();

    state::ProviderContainer& _ref;
    std::function<void()> _onNewItem;
    MobileTabPages _tabPages;
    QHash<MobileTab, QPointer<QWidget>> _tabSlots;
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
    VeltoSearchBar* _homeSearch = nullptr;
    QListView* _recentList = nullptr;
    ItemListModel* _recentModel;
    ItemRowDelegate* _recentDelegate;
    QListView* _favList = nullptr;
    ItemListModel* _favModel;
    ItemRowDelegate* _favDelegate;
    VeltoLabel* _greeting;
    VeltoLabel* _vaultName;
    SyncStatusBadge* _syncBadge;
    QWidget* _syncTarget;
    QWidget* _recentSection;
    QWidget* _recentCard;
    QWidget* _favSection;
    QWidget* _favCard;
    QWidget* _codeSection;
    MobileTotpCard* _codeCard;
    QWidget* _codeBox;
    QWidget* _emptyCard;
    QWidget* _startedCard;
    // The section titles and their "View all" links, for a language switch.
    VeltoLabel* _recentTitle;
    VeltoLabel* _favTitle;
    VeltoLabel* _codeTitle;
    QList<QPair<QWidget*, VeltoLabel*>> _viewAll;
    QListView* _results = nullptr;
    QWidget* _resultsArea = nullptr;
    QWidget* _searchBack = nullptr;
    VeltoLabel* _searchTitle = nullptr;
    VeltoEmptyState* _searchEmpty = nullptr;
    AzIndexBar* _azBar = nullptr;
    AzOverlayLetter* _azOverlay = nullptr;
    SearchFilterChip* _allChip = nullptr;
    SearchFilterChip* _favChip = nullptr;
    SearchFilterChip* _codeChip = nullptr;
    QList<QPair<ItemKind, SearchFilterChip*>> _kindChips;
    QHash<QString, int> _letterRows;  // the row of each letter's header
    std::optional<ItemKind> _kind;
    bool _favOnly = false;
    bool _codesOnly = false;
    FeatureTourScope* _tour = nullptr;
    QWidget* _pendingBox = nullptr;  // around the pending-requests banner
    ItemListModel* _resultModel;
    ItemRowDelegate* _resultDelegate;
    // A press held on a row opens its quick actions instead of the item.
    QTimer* _hold;
    QListView* _holdList = nullptr;
    QPersistentModelIndex _holdIndex;
    bool _held = false;
};

}  // namespace tessaro::ui
