// The phone layout's manage scenes: the trash with its items (and Empty), the archive, an empty
// trash, and the permanent-delete confirmation, each at its route as the settings rows open it;
// and the home page's search tab as A-Z groups with the index bar (and a letter held on it),
// filtered to codes, the home tab of an empty vault, the home tour at each of its steps, and
// the banner of remote requests waiting under a running grant's; and the phone's item view of a
// login, a note, a weak password and an item in the trash, with its More sheet; and the
// generator, security and settings tabs in the home page.
#include <QDateTime>
#include <QTest>
#include <QWidget>
#include <functional>

#include "app_core/models/remote_approval.h"
#include "app_core/services/providers.h"
#include "app_core/services/settings_providers.h"
#include "design_system/controls/velto_pressable.h"
#include "tools/screens/screen_kit.h"
#include "vault_ui/browse/mobile_home_page.h"
#include "vault_ui/browse/mobile_item_detail_view.h"
#include "vault_ui/browse/mobile_manage_page.h"
#include "vault_ui/browse/mobile_search_tab.h"
#include "vault_ui/shell/feature_tour.h"

namespace tessaro::screens {
namespace {

const QStringList kTrashed = {"Warehouse club", "Miles+", "Driver's licence"};
const QStringList kArchived = {"IDE Pro", "Recovery plan"};

void trash(Screen& s) {
    auto service = s.container().notifier(vaultServiceProvider);
    for (const QString& title : kTrashed)
        service->deleteItem(s.idOf(title));
    settleFor(300);
}

void archive(Screen& s) {
    auto service = s.container().notifier(vaultServiceProvider);
    for (const QString& title : kArchived)
        service->setArchived(s.idOf(title), true);
    settleFor(300);
}

// Everything back in the everyday list.
void takeBack(Screen& s) {
    auto service = s.container().notifier(vaultServiceProvider);
    for (const QString& title : kTrashed)
        service->restore(s.idOf(title));
    for (const QString& title : kArchived)
        service->setArchived(s.idOf(title), false);
    settleFor(300);
}

ui::MobileHomePage* phoneHome(Screen& s) {
    for (auto* p : s.window()->findChildren<ui::MobileHomePage*>())
        if (p->isVisible())
            return p;
    return nullptr;
}

// Every item in the trash (their ids kept for the way back).
QStringList trashedForEmpty;
QStringList trashAll(Screen& s) {
    auto service = s.container().notifier(vaultServiceProvider);
    QStringList ids;
    for (const VaultItem& item : s.container().read(vaultServiceProvider))
        if (!item.isInTrash())
            ids << item.id;
    for (const QString& id : ids)
        service->deleteItem(id);
    settleFor(400);
    return ids;
}

ui::MobileManagePage* shownPage(Screen& s) {
    for (auto* p : s.window()->findChildren<ui::MobileManagePage*>())
        if (p->isVisible())
            return p;
    return nullptr;
}

// The home tour replayed, moved on to its `step`-th step; ended (and seen again) after.
std::function<void(Screen&)> tourAt(int step) {
    return [step](Screen& s) {
        s.go("/");
        settleFor(100);
        s.container().set(pendingQuickActionProvider, std::optional<QString>("tour"));
        settleFor(1500);
        if (ui::MobileHomePage* page = phoneHome(s); page && page->tour()->overlay())
            for (int i = 0; i < step; ++i)
                page->tour()->overlay()->next();
        settleFor(150);
    };
}
void endTour(Screen& s) {
    for (auto* o : s.window()->findChildren<ui::FeatureTourOverlay*>())
        o->skip();
    settleFor(100);
}

// The item of `title` opened as the phone's rows open it: selected, then its route.
void openItem(Screen& s, const QString& title) {
    const QString id = s.idOf(title);
    s.container().set(selectedItemIdProvider, std::optional<QString>(id));
    s.go("/item/" + id);
    settleFor(400);
}

void openMore(Screen& s) {
    for (auto* view : s.window()->findChildren<ui::MobileItemDetailView*>())
        if (view->isVisible())
            if (auto* more = view->findChild<QWidget*>("mobileDetailMore"))
                QTest::mouseClick(more, Qt::LeftButton, {}, more->rect().center());
    settleFor(300);
}

// The phone home page with its `tab` shown, as the tab bar shows it.
std::function<void(Screen&)> onTab(MobileTab tab) {
    return [tab](Screen& s) {
        s.go("/");
        settleFor(100);
        if (ui::MobileHomePage* page = phoneHome(s))
            page->onTabChanged(tab);
        settleFor(500);
    };
}

QList<Scene> phoneScenes() {
    return {
        {"home-phone-generator-tab", {390}, onTab(MobileTab::generator)},
        {"home-phone-security-tab", {390}, onTab(MobileTab::security)},
        {"home-phone-settings-tab", {390}, onTab(MobileTab::settings)},
        {"item-phone", {390}, [](Screen& s) { openItem(s, "Figma"); }},
        {"item-phone-more",
         {390},
         [](Screen& s) {
             openItem(s, "Figma");
             openMore(s);
         }},
        {"item-phone-note", {390}, [](Screen& s) { openItem(s, "Recovery plan"); }},
        {"item-phone-weak", {390}, [](Screen& s) { openItem(s, "Router admin"); }},
        {"item-phone-trash-more",
         {390},
         [](Screen& s) {
             s.container().notifier(vaultServiceProvider)->deleteItem(s.idOf("Miles+"));
             settleFor(300);
             openItem(s, "Miles+");
             openMore(s);
         },
         [](Screen& s) {
             s.container().notifier(vaultServiceProvider)->restore(s.idOf("Miles+"));
             settleFor(300);
         }},
        {"home-phone-waiting-requests",
         {390},
         [](Screen& s) {
             s.go("/");
             const QDateTime now = QDateTime::currentDateTime();
             s.container().set(activeRemoteGrantProvider,
                               std::optional<RemoteGrant>(
                                   RemoteGrant{"screens-grant", "Claude Code", now.addSecs(540)}));
             RemoteApprovalRequest a;
             a.id = "screens-a";
             a.client = "Claude Code";
             a.clientVerified = true;
             a.action = "search";
             a.target = "mail";
             a.expiresAt = now.addSecs(120);
             RemoteApprovalRequest b = a;
             b.id = "screens-b";
             b.client = "Cursor";
             s.container().set(pendingRemoteRequestsProvider, QList<RemoteApprovalRequest>{a, b});
             settleFor(300);
         },
         [](Screen& s) {
             s.container().set(pendingRemoteRequestsProvider, QList<RemoteApprovalRequest>());
             s.container().set(activeRemoteGrantProvider, std::optional<RemoteGrant>());
         }},
        {"home-phone-tour-search", {390}, tourAt(0), endTour},
        {"home-phone-tour-recent", {390}, tourAt(1), endTour},
        {"home-phone-tour-tabs", {390}, tourAt(2), endTour},
        {"manage-trash-phone",
         {390},
         [](Screen& s) {
             trash(s);
             s.go(QStringLiteral("/settings/trash"));
             settleFor(300);
         },
         takeBack},
        {"manage-trash-empty-phone",
         {390},
         [](Screen& s) {
             s.go(QStringLiteral("/settings/trash"));
             settleFor(300);
         }},
        {"manage-archived-phone",
         {390},
         [](Screen& s) {
             archive(s);
             s.go(QStringLiteral("/settings/archived"));
             settleFor(300);
         },
         takeBack},
        {"manage-delete-confirm-phone",
         {390},
         [](Screen& s) {
             trash(s);
             s.go(QStringLiteral("/settings/trash"));
             settleFor(300);
             if (ui::MobileManagePage* page = shownPage(s); page && !page->rows().isEmpty()) {
                 QWidget* del = page->rows().first()->actions().at(1);
                 QTest::mouseClick(del, Qt::LeftButton, {}, del->rect().center());
             }
             settleFor(300);
         },
         takeBack},
        {"home-phone-az",
         {390},
         [](Screen& s) {
             s.go("/");
             s.container().set(pendingQuickActionProvider, std::optional<QString>("browse"));
             settleFor(300);
         }},
        {"home-phone-az-letter",
         {390},
         [](Screen& s) {
             s.go("/");
             s.container().set(pendingQuickActionProvider, std::optional<QString>("browse"));
             settleFor(300);
             if (ui::MobileHomePage* page = phoneHome(s)) {
                 ui::AzIndexBar* bar = page->indexBar();
                 const int n = int(bar->letters().size());
                 if (n > 0) {
                     const qreal cell = ui::AzIndexBar::cellHeight(bar->height(), n);
                     const int letter = n * 2 / 3;  // the letter two thirds down
                     QTest::mousePress(bar, Qt::LeftButton, {},
                                       QPoint(bar->width() / 2, int(4 + cell * letter)));
                 }
             }
             settleFor(200);
         },
         [](Screen& s) {
             if (ui::MobileHomePage* page = phoneHome(s))
                 QTest::mouseRelease(page->indexBar(), Qt::LeftButton);
         }},
        {"home-phone-codes",
         {390},
         [](Screen& s) {
             s.go("/");
             settleFor(200);
             if (ui::MobileHomePage* page = phoneHome(s))
                 page->browseCodes();
             settleFor(300);
         }},
        {"home-phone-empty",
         {390},
         [](Screen& s) {
             trashedForEmpty = trashAll(s);
             s.go("/");
             settleFor(300);
         },
         [](Screen& s) {
             auto service = s.container().notifier(vaultServiceProvider);
             for (const QString& id : trashedForEmpty)
                 service->restore(id);
             trashedForEmpty.clear();
             settleFor(400);
         }},
    };
}

const SceneArea phoneArea(95, phoneScenes);

}  // namespace
}  // namespace tessaro::screens
