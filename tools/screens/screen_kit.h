// What every scene of `make screens` shares: the window under test, the event-loop waits, the
// seeded sample items, and the registry through which each area adds its scenes.
#pragma once

#include <QCoreApplication>
#include <QList>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "app_core/models/vault_item.h"
#include "app_core/services/vault_service.h"
#include "apps/tessaro/main_window.h"
#include "vault_ui/app/tessaro_app.h"
#include "vault_ui/browse/vault_home_page.h"
#include "vault_ui/router/app_router.h"

#include <qcoro/qcorotask.h>

namespace tessaro {
class VaultSwitcher;
}

namespace tessaro::screens {

inline constexpr const char* kPassword = "screens password";

void settle(int rounds = 6);
// Lets the event loop run while the core answers (its replies arrive as events).
void settleFor(int ms);

struct Screen {
    MainWindowInstance& instance;
    TessaroApp* window() const { return instance.window(); }
    state::ProviderContainer& container() const { return instance.container(); }
    AppRouter& router() const;
    void go(const QString& location) const;
    ui::VaultHomePage* home() const;
    QString idOf(const QString& title) const;
    // The vault page with `title` selected (none: the first row).
    void select(const QString& title) const;
    // Types `text` into the list's search field as a user would, then waits out the debounce
    // and the deep search.
    void search(const QString& text) const;
    VaultSwitcher* switcher() const;
};

struct Scene {
    const char* name;
    QList<int> widths;
    std::function<void(Screen&)> show;
    // Undoes what `show` left behind that the common clean-up does not know of.
    std::function<void(Screen&)> after = {};
};

inline const QList<int> kDesktop = {788, 1280};
inline const QList<int> kAll = {390, 788, 1280};

// A page shown over the whole window, whatever the router's rules would allow now.
template <class P>
P* showOver(Screen& s) {
    auto* page = new P(s.container(), s.window());
    page->setObjectName("screensPage");
    page->setGeometry(s.window()->rect());
    page->show();
    page->raise();
    settleFor(150);
    return page;
}

// The default vault active again, when another one is; `done` is set at the end.
QCoro::Task<void> activateDefaultVault(state::ProviderContainer& c, bool* done);

// One item of every kind, with the fields its detail and editor show.
VaultItem sample(ItemKind kind, QString title, ExtraFields extra = {});
QList<VaultItem> everyKind();

// An area's scenes, in the order they are rendered; areas are rendered by `order`, lower first.
struct SceneArea {
    SceneArea(int order, QList<Scene> (*scenes)());
};
QList<Scene> allScenes();

// A binding an area needs in the window's container (a picker that answers without a dialog,
// a service on loopback), given before the window starts.
struct SceneOverride {
    explicit SceneOverride(std::function<state::Override()> make);
};
std::vector<state::Override> sceneOverrides();

// Pictures that are not of the window: every share poster as it is saved.
bool renderPosters(const QString& out);

}  // namespace tessaro::screens
