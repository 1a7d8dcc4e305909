#pragma once

// Who reaches which item through the socket: a person at a terminal every
// item not in the trash, an AI client what was opened to AI and what a
// project opened to AI links to; and picking one item by id or title.

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include "vault_core/items/items.h"
#include "vault_core/vault_access/vault_access.h"

namespace core::native::item_layer {

inline const vault_access::RequestRefused kNotFound("not_found");

enum class Reach { none, useOnly, read };

struct Visibility {
    bool ai = false;
    // Items linked to a stage of a project opened to AI: whether any such
    // project is readable (not use-only). Loaded when first needed.
    bool linksLoaded = false;
    std::unordered_map<std::string, bool> linked;

    Reach reach(const items::ItemSummary& s) const {
        if (s.deletedAt)
            return Reach::none;
        if (!ai)
            return Reach::read;
        if (s.aiReadable)
            return s.aiUseOnly ? Reach::useOnly : Reach::read;
        const auto it = linked.find(s.id);
        if (it == linked.end())
            return Reach::none;
        return it->second ? Reach::read : Reach::useOnly;
    }
    // AI clients change only what was opened to them directly.
    bool writable(const items::ItemSummary& s) const {
        return !s.deletedAt && (!ai || s.aiReadable);
    }
    // Not from inside a visit of the items (the scan takes their lock).
    void loadLinks(items::Items& items) {
        if (!ai || linksLoaded)
            return;
        linksLoaded = true;
        items.reads().forEachItem(items::VaultScope::all(), [&](const items::ItemView& view) {
            const auto& s = view.summary;
            if (s.deletedAt || !s.aiReadable)
                return;
            const auto* project = view.body.as<items::ItemBodyDto_Project>();
            if (!project)
                return;
            for (const auto& env : project->environments) {
                for (const auto& link : env.links) {
                    bool& readable = linked[link.itemId];
                    readable = readable || !s.aiUseOnly;
                }
            }
        });
    }
};

Visibility visibilityOf(const vault_access::Caller& caller, items::Items& items,
                        bool withLinks = true);

enum class Want { read, write, projectRead, projectWrite, login };

bool admits(const Visibility& vis, const items::ItemSummary& s, Want want);

struct Picked {
    items::ItemDetail item;
    Reach reach = Reach::none;
};

// One item by id, else by a title that names exactly one item.
Picked pick(items::Items& items, Visibility& vis, std::string_view selector, Want want,
            const std::function<bool(const items::ItemSummary&)>& extra = {});

}  // namespace core::native::item_layer
