#pragma once

// The items of shared vaults. On each device a shared vault is also a vault of the account,
// with the shared vault's id and name, whose items the App lists and edits like any other; at
// the location each item is a content file "items/<item id>" of the shared vault (and each
// attachment "attachments/<attachment id>"), sealed under the vault's current key, so only its
// members read them and a member removed with a new key reads nothing written afterwards.
//
// A sync brings one device's copy and the location's together, item by item, against what both
// last agreed on (a digest per item, kept with the vault's record):
//
//   changed here only        written to the location (removed there when deleted here)
//   changed there only       stored here (deleted here when removed there)
//   changed on both sides    the later change wins; the other is kept as an earlier version
//
// What arrives from the location is bounded in size and checked (an item file must name the
// item it is stored as) before it is stored; one that fails is left out and named in the
// warnings. A vault this account was removed from stays here as it was last synced.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "vault_core/account/account.h"
#include "vault_core/items/items.h"
#include "vault_core/sharing/shared_vaults.h"

namespace core::sharing {

struct ContentSyncResult {
    uint32_t uploaded = 0;
    uint32_t downloaded = 0;
    uint32_t removedHere = 0;
    uint32_t removedThere = 0;
    uint32_t conflicts = 0;
    std::vector<std::string> warnings;
    void add(const ContentSyncResult& other);
};

class SharedContent {
public:
    SharedContent(Account& account, items::Items& items, SharedVaults& vaults);

    // Whether the vault of the account with this id holds a shared vault's items.
    bool isShared(const std::string& vaultId);
    // Makes a vault of the account for every one of these shared vaults this device does not
    // hold one for yet (a vault the user deleted stays deleted). Answers how many it made.
    uint32_t ensureLocalVaults(const std::vector<SharedVaultSummary>& shared);
    // Brings one shared vault up to date; notFound when this account is not in it.
    ContentSyncResult sync(const std::string& vaultId);
    // Every shared vault this device holds; the failure of one is a warning, and no location
    // (sync not set up) is nothing to do.
    ContentSyncResult syncAll();

    // The end of the last run of syncAll or sync: when it succeeded, and its failure.
    std::optional<int64_t> lastSuccessAt() const;
    std::optional<std::string> lastError() const;

private:
    Account& _account;
    items::Items& _items;
    SharedVaults& _vaults;
    mutable std::mutex _mutex;  // one run at a time; guards the two below
    std::optional<int64_t> _lastSuccessAt;
    std::optional<std::string> _lastError;
};

}  // namespace core::sharing
