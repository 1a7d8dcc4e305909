#pragma once

// The layout of the vault database and its forward migrations.
//
// In the clear are only ids, times, versions, flags and the account's public
// facts (key-derivation settings, fingerprint, hint). Everything else is sealed
// (crypto/aead.h) and bound to its row: vault names under the account key,
// item content, history and attachments under their vault's key, the
// biometric copies of the account key under a wrapper key that only the
// device's biometric storage holds (re-keying drops them instead of resealing).
// Besides those, keyed digests (keyedColumns) that tell nothing without a
// vault's key.

#include <cstdint>
#include <span>
#include <string_view>

#include "vault_core/store/database.h"

namespace core::store {

// The schema this build writes. Stored in PRAGMA user_version.
inline constexpr uint16_t kSchemaVersion = 7;
// Stores older than this cannot be migrated and fail with schemaTooOld.
inline constexpr uint16_t kOldestMigratableSchema = 1;

// Brings a fresh or older database to kSchemaVersion in one transaction.
// Throws unsupportedSchema for a newer store, schemaTooOld for one too old,
// corrupted for a database that is not a vault store.
void migrate(Database& db);

enum class KeyScope { account, vault };
// What a re-key counts a column's rows as.
enum class Tally { none, items, attachments };

// A column holding sealed values, with the columns that make up its binding
// (row id, vault id, version). Re-keying walks this list, so a new sealed
// column must be added here. A binding part that is the same for every row
// may be given as an SQL constant ("''", "1").
struct SealedColumn {
    std::string_view table;
    std::string_view column;
    std::string_view idColumn;
    std::string_view vaultColumn;
    std::string_view versionColumn;
    KeyScope scope;
    Tally tally;
};

std::span<const SealedColumn> sealedColumns();

// A column holding digests keyed under a vault's key (a blind index: the
// title tag of an item is a keyed digest of its folded title, a few bits of
// it, so that many titles share one tag). A re-key cannot compute them again
// without opening the rows, so it clears them (NULL: not known); the rows'
// next opening fills them in. A reader must not take a NULL for a miss.
struct KeyedColumn {
    std::string_view table;
    std::string_view column;
};

std::span<const KeyedColumn> keyedColumns();

}  // namespace core::store
