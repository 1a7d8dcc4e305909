#include "vault_ui/router/vault_area_pages.h"

#include "vault_ui/browse/item_detail_page.h"
#include "vault_ui/browse/vault_home_page.h"
#include "vault_ui/editor/item_edit_page.h"
#include "vault_ui/generator/password_generator_page.h"
#include "vault_ui/router/resolve_redirect.h"
#include "vault_ui/settings/settings_page.h"
#include "vault_ui/shell/navigation.h"
#include "vault_ui/shell/provider_scope.h"
#include "vault_ui/watchtower/mobile_watchtower_page.h"

namespace tessaro {

namespace {
// A routed page is named "page." and its class, as every page of the window is (the test probe
// reports the location by it); the editor inside the home page keeps its own name.
QWidget* named(QWidget* page, const char* name) {
    page->setObjectName(QStringLiteral("page.") + QLatin1String(name));
    return page;
}
// A routed editor leaves by popping its route.
std::function<void()> popper(state::ProviderContainer& ref) {
    return [&ref] { ref.read(navigationProvider)->pop(); };
}
}  // namespace

QWidget* buildVaultHomePage(QWidget* parent) {
    state::ProviderContainer& ref = ProviderScope::of(parent);
    // The phone layout's tabs hold the pages that "/generator", "/watchtower" and "/settings"
    // show when pushed.
    ui::MobileTabPages tabPages = [&ref](MobileTab tab, QWidget* slot) -> QWidget* {
        switch (tab) {
            case MobileTab::generator:
                return new ui::PasswordGeneratorPage(ref, slot);
            case MobileTab::security:
                return new ui::MobileWatchtowerPage(ref, slot);
            default:
                return new ui::SettingsPage(ref, slot);
        }
    };
    return named(new ui::VaultHomePage(ref, parent, std::move(tabPages)), "VaultHomePage");
}

QWidget* buildItemDetailPage(const QString& id, QWidget* parent) {
    return named(new ui::ItemDetailPage(ProviderScope::of(parent), id, parent), "ItemDetailPage");
}

QWidget* buildNewItemEditPage(const QString& kind, QWidget* parent) {
    state::ProviderContainer& ref = ProviderScope::of(parent);
    return named(
        new ui::ItemEditPage(ref, {.newKind = itemKindFromRouteParam(kind), .onClose = popper(ref)},
                             parent),
        "ItemEditPage");
}

QWidget* buildItemEditPage(const QString& id, QWidget* parent) {
    state::ProviderContainer& ref = ProviderScope::of(parent);
    return named(new ui::ItemEditPage(ref, {.itemId = id, .onClose = popper(ref)}, parent),
                 "ItemEditPage");
}

}  // namespace tessaro
