/*
 * Supports filling logins into web pages. fillTarget resolves an AI client's request to an item
 * and its addresses, with no password in the reply; loginsForSite finds the logins that fit a
 * site, and fillCredentials turns an item id into the values to fill.
 */
#include "vault_core/native/items_vault_access.h"

#include "vault_core/native/item_field_pick.h"
#include "vault_core/native/item_reach.h"
#include "vault_core/vault_access/site_match.h"

namespace core::native {

using namespace ipc::kinds;
using namespace item_layer;
using items::VaultScope;

// --- fills

vault_access::FillTarget ItemsVaultAccess::fillTarget(const vault_access::Caller& caller,
                                                      const AiFillLogin& request) {
    auto vis = visibilityOf(caller, _items, false);
    Picked picked = pick(_items, vis, request.selector, Want::login);
    // Logged as a use of the password as soon as the target is settled, before the target is
    // handed back.
    logRead(caller, picked.item.summary.id, "ai_fill_login", "password",
            request.url ? request.url : std::optional<std::string>("the item's own address"));
    return {picked.item.summary.id, picked.item.summary.title, urlsOf(picked.item.body)};
}

std::vector<vault_access::LoginOffer> ItemsVaultAccess::loginsForSite(
    const vault_access::SiteMatcher& site) {
    std::vector<vault_access::LoginOffer> out;
    _items.reads().forEachItem(VaultScope::all(), [&](const items::ItemView& v) {
        const auto* login = v.body.as<items::ItemBodyDto_Login>();
        if (!login || v.summary.deletedAt)
            return;
        for (const auto& u : login->urls) {
            if (site.matches(u.url)) {
                out.push_back({v.summary.id, v.summary.title, login->username});
                // One offer per login, even when several of its addresses match.
                return;
            }
        }
    });
    sortByTitle(out, [](const auto& row) -> const std::string& { return row.itemId; });
    // Cut after the sort, so the first 200 by title are the ones kept.
    if (out.size() > 200)
        out.resize(200);
    return out;
}

vault_access::FillCredentials ItemsVaultAccess::fillCredentials(const std::string& itemId) {
    const auto item = _items.reads().findItem(itemId);
    const auto* login = item ? item->body.as<items::ItemBodyDto_Login>() : nullptr;
    if (!login || item->summary.deletedAt)
        throw kNotFound;
    vault_access::FillCredentials out{login->username, login->password, std::nullopt};
    // Hands out the current code, not the stored secret it is computed from.
    if (login->totp && !login->totp->empty())
        out.totp = currentCode(*login->totp);
    return out;
}

}  // namespace core::native
