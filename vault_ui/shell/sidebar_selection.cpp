/*
 * Translates the section chosen in the sidebar into a filter for the item list, and defines the
 * shared provider that holds the choice, which starts at `all`.
 */
#include "vault_ui/shell/sidebar_selection.h"

namespace tessaro {

VaultFilter SidebarSelection::toFilter(QSet<QString> deepIds, QString query) const {
    VaultFilter base;
    base.query = std::move(query);
    switch (section) {
        case SidebarSection::favorites:
            base.favoritesOnly = true;
            break;
        case SidebarSection::passkey:
            base.passkeysOnly = true;
            break;
        case SidebarSection::archived:
            base.archived = true;
            break;
        case SidebarSection::trash:
            base.trash = true;
            break;
        case SidebarSection::category:
            // The optional is passed on as it is, so a category selection without a kind sets
            // none.
            base.kind = kind;
            break;
        // `all`, `recent` and `aiReadable` also land here and add nothing to the query.
        default:
            break;  // the security sections get their predicates from the item list
    }
    return base.copyWith(std::move(deepIds));
}

}  // namespace tessaro

namespace tessaro {

const state::StateProvider<SidebarSelection> sidebarSelectionProvider{"sidebarSelectionProvider",
                                                                      SidebarSelection{}};

}  // namespace tessaro
