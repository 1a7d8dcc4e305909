#include "vault_core/native/item_reach.h"

namespace core::native::item_layer {

using items::VaultScope;

Visibility visibilityOf(const vault_access::Caller& caller, items::Items& items, bool withLinks) {
    Visibility v;
    v.ai = caller.kind == vault_access::CallerKind::ai;
    if (withLinks)
        v.loadLinks(items);
    return v;
}

bool admits(const Visibility& vis, const items::ItemSummary& s, Want want) {
    if (s.deletedAt)
        return false;
    const bool project = s.kind == "project";
    switch (want) {
        case Want::read:
            return vis.reach(s) != Reach::none;
        case Want::write:
            return vis.writable(s);
        case Want::projectRead:
            return project && (!vis.ai || s.aiReadable);
        case Want::projectWrite:
            return project && vis.writable(s);
        case Want::login:
            return s.kind == "login" && vis.reach(s) != Reach::none;
    }
    return false;
}

// One item by id, else by a title that names exactly one item.
Picked pick(items::Items& items, Visibility& vis, std::string_view selector, Want want,
            const std::function<bool(const items::ItemSummary&)>& extra) {
    const auto ok = [&](const items::ItemSummary& s) {
        return admits(vis, s, want) && (!extra || extra(s));
    };
    // Only items that are not opened to AI themselves need the project links:
    // an AI caller's id is looked at alone first, so such an item is found
    // without the scan for them. Others reach every item, and the selection
    // below tries ids first anyway.
    const bool reachMatters = want == Want::read || want == Want::login;
    if (vis.ai) {
        if (auto byId = items.reads().findItem(std::string(selector))) {
            if (reachMatters && !byId->summary.aiReadable)
                vis.loadLinks(items);
            if (ok(byId->summary)) {
                const Reach reach = vis.reach(byId->summary);  // before the item moves
                return {std::move(*byId), reach};
            }
        }
    }
    if (reachMatters)
        vis.loadLinks(items);
    auto selection =
        items.reads().selectItem(selector, items::VaultScope::all(),
                                 [&](const items::ItemView& v) { return ok(v.summary); });
    switch (selection.outcome) {
        case items::Selection::Outcome::found: {
            const Reach reach = vis.reach(selection.item->summary);
            return {std::move(*selection.item), reach};
        }
        case items::Selection::Outcome::ambiguous:
            throw vault_access::RequestRefused("ambiguous");
        case items::Selection::Outcome::notFound:
            break;
    }
    throw kNotFound;
}

}  // namespace core::native::item_layer
