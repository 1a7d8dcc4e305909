#pragma once

// The section of the vault screen chosen in the sidebar, and the filter the item list makes of
// it. The sidebar sets it, the vault switcher resets it, other pages set it to show a section.

#include <QSet>
#include <QString>
#include <optional>

#include "app_core/models/item_kind.h"
#include "app_core/models/vault_filter.h"
#include "app_core/state/state.h"

namespace tessaro {

enum class SidebarSection {
    all,
    favorites,
    recent,
    pwned,
    weak,
    reused,
    noTwoFactor,
    expiring,
    passkey,
    aiReadable,
    archived,
    trash,
    category,
};

// No equality of its own: readers compare the fields.
struct SidebarSelection {
    SidebarSection section = SidebarSection::all;
    std::optional<ItemKind> kind;  // only with `category`

    static SidebarSelection of(SidebarSection section) { return {section, std::nullopt}; }
    static SidebarSelection categoryOf(ItemKind kind) { return {SidebarSection::category, kind}; }
    bool sameAs(const SidebarSelection& other) const {
        return section == other.section && kind == other.kind;
    }

    // The section's base filter with the query, then the deep-search ids.
    VaultFilter toFilter(QSet<QString> deepIds, QString query) const;
};

extern const state::StateProvider<SidebarSelection> sidebarSelectionProvider;

}  // namespace tessaro
