// The phone layout's manage scenes: the trash with its items (and Empty), the archive, an empty
// trash, and the permanent-delete confirmation, each at its route as the settings rows open it.
#include <QTest>
#include <QWidget>

#include "app_core/services/providers.h"
#include "design_system/controls/velto_pressable.h"
#include "tools/screens/screen_kit.h"
#include "vault_ui/browse/mobile_manage_page.h"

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

ui::MobileManagePage* shownPage(Screen& s) {
    for (auto* p : s.window()->findChildren<ui::MobileManagePage*>())
        if (p->isVisible())
            return p;
    return nullptr;
}

QList<Scene> phoneScenes() {
    return {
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
    };
}

const SceneArea area(95, phoneScenes);

}  // namespace
}  // namespace tessaro::screens
