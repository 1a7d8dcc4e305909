#pragma once

// The reads of items: lists, one item, searches, visits, a pick by selector, a project's
// stages and what the security scan needs. Served from the memory copy (ItemMemory): right
// after an unlock a read of a vault being opened joins that opening and waits for what it
// needs of it. Thread-safe; errors as items.h says.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vault_core/account/account.h"
#include "vault_core/items/item_records.h"
#include "vault_core/items/item_types.h"
#include "vault_core/projects/project_records.h"
#include "vault_core/watchtower/scan_item.h"

namespace core::items {

class ItemMemory;

class ItemReads {
public:
    ItemReads(Account& account, ItemMemory& memory) : _account(account), _memory(memory) {}
    ItemReads(const ItemReads&) = delete;
    ItemReads& operator=(const ItemReads&) = delete;

    // Every item of the scope the filter admits; the default filter admits
    // all of them, archived and trashed ones included.
    std::vector<ItemSummary> listItems(const VaultScope& scope, const ItemFilter& filter = {});
    // The same list written straight into a reply in the bridge's layout
    // (count, then the summaries), without copying the summaries first.
    void writeItemList(const VaultScope& scope, const ItemFilter& filter, wire::Writer& out);
    ItemDetail getItem(const std::string& itemId, const std::optional<std::string>& vaultId);
    // The item with this id in any open vault.
    std::optional<ItemDetail> findItem(const std::string& itemId);
    // Items whose content (credentials aside) holds every blank-separated
    // term of the query, ignoring case. A blank query matches nothing.
    std::vector<ItemSummary> searchItemsDeep(const std::string& query, const VaultScope& scope);
    // Calls `visit` for each item of the scope, trashed ones included. The
    // view is valid during the call only; `visit` must not call back into
    // the items.
    void forEachItem(const VaultScope& scope, const std::function<void(const ItemView&)>& visit);
    // The same for a list of every item, without their files (the view's
    // attachments are empty), in list order: by folded title, then by id.
    // Right after an unlock it goes on once the items of a vault being
    // opened are in memory, without waiting for their search texts, titles
    // and files.
    void forEachListed(const VaultScope& scope, const std::function<void(const ItemView&)>& visit);
    // The same for the items searchItemsDeep finds, in one pass and without
    // copying anything of the items it passes over.
    void forEachMatch(const std::string& query, const VaultScope& scope,
                      const std::function<void(const ItemView&)>& visit);
    // Picks one item not in the trash by selector: its id; else the one title
    // equal to the selector ignoring case; else the one title containing it.
    // `admit` (when given) decides which items count at all.
    Selection selectItem(std::string_view selector, const VaultScope& scope,
                         const std::function<bool(const ItemView&)>& admit = {});

    // A project item's stage with its references resolved.
    projects::ResolvedStageDto resolveProjectStage(const std::string& itemId,
                                                   const std::string& stage,
                                                   const std::optional<std::string>& vaultId);
    // What the security scan needs of every item of the scope.
    std::vector<watchtower::ScanItem> scanItems(const VaultScope& scope);

private:
    // f(rows): the summaries of the scope the filter admits, under the index.
    template <class F>
    auto withListed(const VaultScope& scope, const ItemFilter& filter, F&& f);

    Account& _account;
    ItemMemory& _memory;
};

}  // namespace core::items
