/*
 * Tests the app's frame in two layers. The first calls plain functions with made-up facts: width
 * thresholds, sidebar selections and entries, badge text and the rules for the LAN server. The
 * second puts the sidebar, the tab bar and the whole shell in a test window whose providers can be
 * overridden, then clicks or resizes and reads the result from the container, the recorded
 * navigation steps or the fakes. Widgets react through the event loop, so settle() has to run
 * between an action and the checks on what it changes.
 */
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include "app_core/services/providers.h"
#include "app_core/services/schedulers/auto_sync_coordinator.h"
#include "app_core/services/sync_service.h"
#include "app_core/testing/event_wait.h"
#include "design_system/controls/toast_manager.h"
#include "testing/fake_auth/recording_auth.h"
#include "testing/ui/frame_test_window.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/shell/desktop_sidebar.h"
#include "vault_ui/shell/layout_mode.h"
#include "vault_ui/shell/main_shell.h"
#include "vault_ui/shell/mobile_tab_bar.h"
#include "vault_ui/shell/sidebar_selection.h"

using namespace tessaro;
using fakes::FrameTestWindow;
using fakes::RecordingAuth;
using fakes::settle;

namespace {

// A width exactly on a threshold belongs to the wider mode. The half pixels just below it show
// that widths are compared as fractions: 959.5 must not round up to 960 and become desktop.
TEST(LayoutModes, ThresholdsBelongToTheUpperMode) {
    EXPECT_EQ(layoutModeForWidth(960), LayoutMode::desktop);
    EXPECT_EQ(layoutModeForWidth(959.5), LayoutMode::tablet);
    EXPECT_EQ(layoutModeForWidth(600), LayoutMode::tablet);
    EXPECT_EQ(layoutModeForWidth(599.5), LayoutMode::mobile);
    EXPECT_EQ(adaptiveArrangementFor(600), AdaptiveArrangement::listAndDetail);
    EXPECT_EQ(adaptiveArrangementFor(599.5), AdaptiveArrangement::listInRow);
    EXPECT_EQ(adaptiveArrangementFor(420), AdaptiveArrangement::listInRow);
    EXPECT_EQ(adaptiveArrangementFor(419.5), AdaptiveArrangement::listInColumn);
}

TEST(LayoutModes, TheScaffoldPlacesTheDetailOnlyWithRoomForIt) {
    AdaptiveScaffold scaffold(new QWidget, new QWidget);
    scaffold.resize(600, 400);
    // A child of a hidden parent reports itself as not visible, so the scaffold must be shown
    // before isVisible() says anything about the arrangement.
    scaffold.show();
    // At 600 the list takes 240 and the detail the remaining 360. One pixel narrower, the detail
    // is hidden and the list gets the full 599.
    EXPECT_EQ(scaffold.listPane()->geometry(), QRect(0, 0, 240, 400));
    EXPECT_EQ(scaffold.detailPane()->geometry(), QRect(240, 0, 360, 400));
    EXPECT_TRUE(scaffold.detailPane()->isVisible());
    scaffold.resize(599, 400);
    EXPECT_EQ(scaffold.arrangement(), AdaptiveArrangement::listInRow);
    EXPECT_FALSE(scaffold.detailPane()->isVisible());
    EXPECT_EQ(scaffold.listPane()->width(), 599);
}

// The opacity rises evenly between the two offsets and is held at 0 and 1 outside them: at 48 it
// is (48 - 32) / (64 - 32) = 0.5. A negative offset counts as the top.
TEST(LayoutModes, TheLargeTitleBarFadesInBetween32And64) {
    EXPECT_EQ(largeTitleBarOpacity(-10), 0);
    EXPECT_EQ(largeTitleBarOpacity(32), 0);
    EXPECT_EQ(largeTitleBarOpacity(48), 0.5);
    EXPECT_EQ(largeTitleBarOpacity(64), 1);
    EXPECT_EQ(largeTitleBarOpacity(500), 1);
    auto* content = new QWidget;
    // Much taller than the 600 page, so the scroll bar has a range that includes 48; with short
    // content setValue() would be clamped to a smaller value.
    content->setMinimumHeight(2000);
    MobileLargeTitlePage page("Settings", content, {20, 0, 20, 0});
    page.resize(390, 600);
    page.show();
    page.scrollArea()->verticalScrollBar()->setValue(48);
    EXPECT_EQ(page.barOpacity(), 0.5);
}

TEST(SidebarSelections, EachSectionFiltersAsTheListExpects) {
    const QSet<QString> deep{"d1"};
    const VaultFilter favorites =
        SidebarSelection::of(SidebarSection::favorites).toFilter(deep, "git");
    EXPECT_TRUE(favorites.favoritesOnly);
    EXPECT_EQ(favorites.query, "git");
    EXPECT_EQ(favorites.deepMatchIds, deep);
    EXPECT_TRUE(SidebarSelection::of(SidebarSection::trash).toFilter({}, {}).trash);
    EXPECT_TRUE(SidebarSelection::of(SidebarSection::archived).toFilter({}, {}).archived);
    EXPECT_TRUE(SidebarSelection::of(SidebarSection::passkey).toFilter({}, {}).passkeysOnly);
    EXPECT_EQ(SidebarSelection::categoryOf(ItemKind::wifi).toFilter({}, {}).kind, ItemKind::wifi);
    // The security sections filter by predicate in the list, not here.
    VaultFilter plain;
    // Compared as a whole filter, so the weak section may set nothing but the query.
    plain.query = "x";
    EXPECT_EQ(SidebarSelection::of(SidebarSection::weak).toFilter({}, "x"), plain);
}

// Keeps the order of the entries, so one comparison checks both which entries are shown and where.
QStringList keysOf(const QList<SidebarEntryModel>& entries) {
    QStringList keys;
    for (const auto& e : entries)
        keys << e.key;
    return keys;
}

// Returns a pointer into the caller's list, valid only as long as that list, or null when the key
// is absent. Tests use the null to show that an entry is left out.
const SidebarEntryModel* entry(const QList<SidebarEntryModel>& entries, const QString& key) {
    for (const auto& e : entries)
        if (e.key == key)
            return &e;
    return nullptr;
}

const ui::AppLocalizationsEn kEnglish;

TEST(SidebarEntries, AnEmptyVaultShowsTheFixedEntriesWithoutCounts) {
    SidebarFacts facts;
    facts.location = "/";
    const auto entries = sidebarEntries(facts, kEnglish);
    // The heading for categories is there without any category below it, while entries such as
    // weak and trash are missing, as their counts are zero.
    EXPECT_EQ(keysOf(entries),
              (QStringList{"group:vault", "all", "favorites", "recent", "group:tools", "generator",
                           "ai", "group:security", "watchtower", "group:categories"}));
    EXPECT_TRUE(entry(entries, "all")->selected);
    EXPECT_TRUE(entry(entries, "ai")->dot);
    facts.aiEntrySeen = true;
    // The temporary list lives until the end of the full expression, so the pointer that entry()
    // returns may be used here but must not be stored.
    EXPECT_FALSE(entry(sidebarEntries(facts, kEnglish), "ai")->dot);
}

TEST(SidebarEntries, SecurityEntriesShowWithCountsOrWhileSelectedOnHome) {
    SidebarFacts facts;
    facts.location = "/";
    facts.weakCount = 1000;
    facts.expiringCount = 2;
    facts.trashCount = 0;
    facts.deletedVaults = 2;
    // Password is given first on purpose, so the order checked below cannot come from the input.
    facts.kindCounts = {{ItemKind::password, 1}, {ItemKind::login, 4}};
    auto entries = sidebarEntries(facts, kEnglish);
    EXPECT_EQ(entry(entries, "weak")->count, 1000);  // never capped
    EXPECT_EQ(entry(entries, "trash")->count, 2);    // deleted vaults count into the trash
    // Two entries about to expire raise no alert; it takes one that has already expired, as set
    // further down.
    EXPECT_FALSE(entry(entries, "expiring")->alert);
    EXPECT_EQ(entry(entries, "pwned"), nullptr);
    // Categories in the sidebar's own order: login before password.
    EXPECT_LT(keysOf(entries).indexOf("category:login"),
              keysOf(entries).indexOf("category:password"));
    facts.expiredCount = 1;
    EXPECT_TRUE(entry(sidebarEntries(facts, kEnglish), "expiring")->alert);

    // A fixed section stays while selected on the vault screen, and only there.
    facts = {};
    facts.selection = SidebarSelection::of(SidebarSection::weak);
    facts.location = "/";
    // All counts are zero again, so only the selection can keep this entry in the list.
    ASSERT_NE(entry(sidebarEntries(facts, kEnglish), "weak"), nullptr);
    EXPECT_TRUE(entry(sidebarEntries(facts, kEnglish), "weak")->selected);
    facts.location = "/watchtower";
    entries = sidebarEntries(facts, kEnglish);
    EXPECT_EQ(entry(entries, "weak"), nullptr);
    EXPECT_TRUE(entry(entries, "watchtower")->selected);
    EXPECT_FALSE(entry(entries, "all")->selected);
    facts.location = "/settings";
    EXPECT_FALSE(entry(sidebarEntries(facts, kEnglish), "watchtower")->selected);
    EXPECT_EQ(entry(sidebarEntries(facts, ui::AppLocalizationsZh()), "weak"), nullptr);
    // The key "all" finds the entry in Chinese too: only the label follows the language.
    EXPECT_EQ(entry(sidebarEntries(facts, ui::AppLocalizationsZh()), "all")->label, "全部");
}

// The title repeats the id, and all other fields keep their defaults.
VaultItem item(QString id, ItemKind kind) {
    VaultItem i;
    i.id = std::move(id);
    i.kind = kind;
    i.title = i.id;
    return i;
}

TEST(DesktopSidebarWidget, SectionsReturnToTheVaultScreenAndCountsFollowTheList) {
    FrameTestWindow frame;
    auto* sidebar = new DesktopSidebar(frame.window.get());
    sidebar->setGeometry(0, 0, kDesktopSidebarWidth, 700);
    frame.show();
    auto& c = *frame.container;
    auto vault = c.notifier(vaultServiceProvider);
    // Created through the same container that the sidebar reads, so the counts must arrive by
    // themselves after settle(), with no call on the sidebar.
    vault->create(item("a", ItemKind::wifi));
    vault->create(item("b", ItemKind::wifi));
    settle();
    QWidget* wifi = sidebar->rowFor("category:wifi");
    ASSERT_NE(wifi, nullptr);
    EXPECT_EQ(wifi->accessibleDescription(), "2");
    EXPECT_EQ(sidebar->rowFor("all")->accessibleDescription(), "2");

    // Leaves the vault screen first, so that the click on a category has two things to do: go back
    // to "/" and change the selection.
    frame.navigation().go("/generator");
    settle();
    QTest::mouseClick(wifi, Qt::LeftButton);
    EXPECT_EQ(frame.navigation().steps.last(), "go /");
    EXPECT_TRUE(
        c.read(sidebarSelectionProvider).sameAs(SidebarSelection::categoryOf(ItemKind::wifi)));
    settle();
    // The same row is updated in place, not rebuilt.
    EXPECT_EQ(sidebar->rowFor("category:wifi"), wifi);
    // Deleting moves the item to the trash: the Wi-Fi count drops from 2 to 1 and the trash entry
    // appears with 1.
    vault->deleteItem("a");
    settle();
    EXPECT_EQ(sidebar->rowFor("category:wifi")->accessibleDescription(), "1");
    EXPECT_EQ(sidebar->rowFor("trash")->accessibleDescription(), "1");
    QTest::mouseClick(sidebar->rowFor("generator"), Qt::LeftButton);
    EXPECT_EQ(frame.navigation().steps.last(), "go /generator");
}

TEST(DesktopSidebarWidget, LockLocksTheCoreThenClearsTheFlagThenLeaves) {
    // Declared before the frame because the override holds references to it and to fail; locals
    // are destroyed in reverse order, so both outlive the frame.
    QStringList order;
    bool fail = false;
    FrameTestWindow frame({authServiceProvider.overrideWith([&](state::Ref ref)
                                                                -> std::shared_ptr<AuthService> {
        return std::make_shared<RecordingAuth>(
            [&, ref] {
                // Reads the flag at the moment the core is locked. The expected "unlocked=1" shows
                // that the flag is still set then and is cleared only afterwards.
                order << QStringLiteral("core lock, unlocked=%1").arg(ref.read(isUnlockedProvider));
            },
            fail);
    })});
    // The window has to start unlocked, or the cleared flag at the end would prove nothing.
    frame.container->set(isUnlockedProvider, true);
    auto* sidebar = new DesktopSidebar(frame.window.get());
    sidebar->setGeometry(0, 0, kDesktopSidebarWidth, 700);
    frame.show();
    QTest::mouseClick(sidebar->findChild<QWidget*>("sidebarLock"), Qt::LeftButton);
    settle();
    EXPECT_EQ(order, QStringList{"core lock, unlocked=1"});
    EXPECT_FALSE(frame.container->read(isUnlockedProvider));
    EXPECT_EQ(frame.navigation().steps.last(), "go /unlock");
}

TEST(DesktopSidebarWidget, AFailedLockLeavesTheWindowUnlockedAndSaysSo) {
    FrameTestWindow frame(
        {authServiceProvider.overrideWith([](state::Ref) -> std::shared_ptr<AuthService> {
            // The second argument makes the lock fail, while the callback has nothing to record.
            return std::make_shared<RecordingAuth>([] {}, true);
        })});
    frame.container->set(isUnlockedProvider, true);
    auto* sidebar = new DesktopSidebar(frame.window.get());
    sidebar->setGeometry(0, 0, kDesktopSidebarWidth, 700);
    frame.show();
    QTest::mouseClick(sidebar->findChild<QWidget*>("sidebarLock"), Qt::LeftButton);
    settle();
    EXPECT_TRUE(frame.container->read(isUnlockedProvider));
    // Without a step to "/unlock" the user stays on the current screen, in line with the flag that
    // is still set.
    EXPECT_TRUE(frame.navigation().steps.isEmpty());
    auto* toast = ToastHost::of(frame.window.get())->current();
    ASSERT_NE(toast, nullptr);
    EXPECT_EQ(toast->message(), "File I/O failed — please check disk permissions or path");
}

// The badge shows exact numbers up to 99; from 100 on the text is "99+", unlike the sidebar's
// counts, which are never cut.
TEST(MobileTabBarWidget, BadgeTabsAndTaps) {
    EXPECT_EQ(securityBadgeText(0), std::nullopt);
    EXPECT_EQ(securityBadgeText(7), "7");
    EXPECT_EQ(securityBadgeText(99), "99");
    EXPECT_EQ(securityBadgeText(100), "99+");
    QList<MobileTab> taps;
    FrameTestWindow frame({}, {390, 844});
    auto* bar = new VeltoMobileTabBar(
        MobileTab::home, [&](MobileTab t) { taps << t; }, 3, frame.window.get());
    // 770 + 74 = 844, so the bar sits flush with the bottom of the window.
    bar->setGeometry(0, 770, 390, 74);
    frame.show();
    const auto buttons = bar->tabButtons();
    ASSERT_EQ(buttons.size(), 5);
    EXPECT_EQ(buttons[2]->accessibleName(), "Add");
    QTest::mouseClick(buttons[0], Qt::LeftButton);  // the selected tab reports again
    QTest::mouseClick(buttons[2], Qt::LeftButton);
    QTest::mouseClick(buttons[4], Qt::LeftButton);
    // The list keeps the order of the taps. The middle button is the add action, so it reports
    // MobileTab::add just as the others report their tab.
    EXPECT_EQ(taps, (QList<MobileTab>{MobileTab::home, MobileTab::add, MobileTab::settings}));
}

TEST(MainShellRules, TheLanServerRestartsOnlyForSharingAndTheWatchFollowsTheStatus) {
    const auto status = [](QString provider, QString path) {
        SyncStatus s;
        s.configured = true;
        s.provider = provider;
        s.localPath = path;
        return s;
    };
    // Two kinds of empty are told apart: a restart that holds no folder still means restart, while
    // a plain std::nullopt means leave the server alone. The share restarts with the flag off and
    // without its path "/s"; a folder provider gets no restart when its path is empty or the flag
    // is off.
    EXPECT_EQ(lanServerRestartFor(status("lan_share", "/s"), false),
              (LanServerRestart{std::nullopt}));
    EXPECT_EQ(lanServerRestartFor(status("icloud", "/i"), true),
              (LanServerRestart{QStringLiteral("/i")}));
    EXPECT_EQ(lanServerRestartFor(status("local_folder", ""), true), std::nullopt);
    EXPECT_EQ(lanServerRestartFor(status("local_folder", "/f"), false), std::nullopt);
    EXPECT_EQ(lanServerRestartFor(status("webdav", "/w"), true), std::nullopt);
    EXPECT_EQ(lanServerRestartFor(SyncStatus{}, true), std::nullopt);
    EXPECT_EQ(remoteWatchTargetFor(status("webdav", "/w")),
              (RemoteWatchTarget{QStringLiteral("/w"), QStringLiteral("webdav")}));
    SyncStatus off = status("local_folder", "/f");
    // Turning sync off drops the provider from the watch target but keeps the path.
    off.configured = false;
    EXPECT_EQ(remoteWatchTargetFor(off), (RemoteWatchTarget{QStringLiteral("/f"), std::nullopt}));
    EXPECT_EQ(remoteWatchTargetFor(std::nullopt), RemoteWatchTarget{});
}

// Sync on this computer's LAN share, recording the server calls.
class SharingSync final : public UnconfiguredSyncService {
public:
    QCoro::Task<SyncStatus> status() override {
        SyncStatus s;
        s.configured = true;
        s.provider = QStringLiteral("lan_share");
        s.localPath = QStringLiteral("/nowhere/share");
        co_return s;
    }
    QCoro::Task<LanServerInfo> startLanServer(std::optional<QString> folder) override {
        // Recorded before the possible throw, so a failed start still shows up in the calls.
        calls << QStringLiteral("start %1").arg(folder.value_or("none"));
        // Thrown inside a coroutine, so the exception is kept in the task and reaches the caller
        // when it awaits the result.
        if (failStart)
            throw std::runtime_error("port in use");
        co_return LanServerInfo{};
    }
    QCoro::Task<void> closeLanPairing() override {
        calls << QStringLiteral("close");
        co_return;
    }
    // One list for both calls, so their order can be checked as well as their number.
    QStringList calls;
    bool failStart = false;
};

TEST(MainShellWidget, ShownItRestartsTheLanServerAndThePhoneLayoutHasNoSidebar) {
    for (const bool failStart : {false, true}) {
        auto sync = std::make_shared<SharingSync>();
        // Set before the shell exists, since showing the shell is what starts the server.
        sync->failStart = failStart;
        FrameTestWindow frame(
            {syncServiceProvider.overrideWithValue(std::shared_ptr<SyncService>(sync))},
            {390, 844});
        auto* shell = new MainShell(new QWidget, frame.window.get());
        shell->setGeometry(frame.window->rect());
        frame.show();
        // A failed start ends the sequence, so one call is expected instead of two; waiting for
        // the wrong number would hold the test up.
        fakes::runEventsUntil([&] { return sync->calls.size() == (failStart ? 1 : 2); });
        // Gives an unexpected further call time to appear before the exact comparison.
        settle();
        EXPECT_EQ(sync->calls,
                  failStart ? QStringList{"start none"} : (QStringList{"start none", "close"}));
        EXPECT_FALSE(shell->showsSidebar());
        // 390 was below the 600 threshold and so the phone layout; 1100 is above 960 and so
        // desktop, and the same shell must switch while running.
        frame.window->resize(1100, 720);
        settle();
        EXPECT_TRUE(shell->showsSidebar());
        EXPECT_TRUE(frame.container->read(autoSyncProvider)->isPolling());  // lan_share is polled
    }
}

}  // namespace
