#pragma once

// The core's vault module, item calls: list, read, create, change, trash,
// move and search items; versions, attachments, the housekeeping after an
// unlock, and project stages. A trailing vault id names the vault that holds
// the item; absent means the active vault. Every call fails with FfiError.

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>
#include <optional>

#include "apps/tessaro/bridge_generated/call_list.h"
#include "apps/tessaro/bridge_generated/wire_types.h"

// The entries' form: call_list.h.
#define TESSARO_VAULT_ITEM_CALLS(X)                                                              \
    /* Every item of the active vault, archived and trashed ones included: the                   \
       one filter App sends, ItemFilter{} (00 01 01 00 00). */                                   \
    X(vault, listItems, vaultListItems, QList<bridge::ItemSummary>, FIXED(bridge::ItemFilter))   \
    /* The same over all vaults; each summary names its vault. */                                \
    X(vault, listItemsAll, vaultListItemsAll, QList<bridge::ItemSummary>,                        \
      FIXED(bridge::ItemFilter))                                                                 \
    X(vault, getItem, vaultGetItem, bridge::ItemDetail, ARG(QString, itemId),                    \
      ARG(std::optional<QString>, vaultId))                                                      \
    X(vault, createItem, vaultCreateItem, bridge::ItemSummary, ARG(bridge::ItemInput, input),    \
      ARG(std::optional<QString>, vaultId))                                                      \
    /* Replaces the content when `expectedVersion` is the stored version                         \
       (versionConflict{stored, expected} otherwise). */                                         \
    X(vault, updateItem, vaultUpdateItem, bridge::ItemSummary, ARG(QString, itemId),             \
      ARG(uint32_t, expectedVersion), ARG(bridge::ItemInput, input),                             \
      ARG(std::optional<QString>, vaultId))                                                      \
    /* To the trash, out of it, and for good. */                                                 \
    X(vault, deleteItem, vaultDeleteItem, void, ARG(QString, itemId),                            \
      ARG(std::optional<QString>, vaultId))                                                      \
    X(vault, restoreItem, vaultRestoreItem, void, ARG(QString, itemId),                          \
      ARG(std::optional<QString>, vaultId))                                                      \
    X(vault, permanentlyDeleteItem, vaultPermanentlyDeleteItem, void, ARG(QString, itemId),      \
      ARG(std::optional<QString>, vaultId))                                                      \
    X(vault, setFavorite, vaultSetFavorite, bridge::ItemSummary, ARG(QString, itemId),           \
      ARG(bool, favorite), ARG(uint32_t, expectedVersion), ARG(std::optional<QString>, vaultId)) \
    X(vault, setArchived, vaultSetArchived, bridge::ItemSummary, ARG(QString, itemId),           \
      ARG(bool, archived), ARG(uint32_t, expectedVersion), ARG(std::optional<QString>, vaultId)) \
    /* An absent reminder removes the item's reminder. */                                        \
    X(vault, setReminder, vaultSetReminder, bridge::ItemSummary, ARG(QString, itemId),           \
      ARG(std::optional<bridge::ReminderDto>, reminder), ARG(uint32_t, expectedVersion),         \
      ARG(std::optional<QString>, vaultId))                                                      \
    X(vault, markReminderDone, vaultMarkReminderDone, bridge::ItemSummary, ARG(QString, itemId), \
      ARG(uint32_t, expectedVersion), ARG(std::optional<QString>, vaultId))                      \
    X(vault, setWatchtowerIgnored, vaultSetWatchtowerIgnored, bridge::ItemSummary,               \
      ARG(QString, itemId), ARG(bool, ignored), ARG(uint32_t, expectedVersion),                  \
      ARG(std::optional<QString>, vaultId))                                                      \
    /* none (false, false), read (true, false), use (true, true). */                             \
    X(vault, setAiAccess, vaultSetAiAccess, bridge::ItemSummary, ARG(QString, itemId),           \
      ARG(bool, aiReadable), ARG(bool, aiUseOnly), ARG(uint32_t, expectedVersion),               \
      ARG(std::optional<QString>, vaultId))                                                      \
    /* Stamps the last use; the item's version stays. */                                         \
    X(vault, recordItemUse, vaultRecordItemUse, void, ARG(QString, itemId),                      \
      ARG(std::optional<QString>, vaultId))                                                      \
    /* The id under which the item now lies. */                                                  \
    X(vault, moveItem, vaultMoveItem, QString, ARG(QString, itemId),                             \
      ARG(std::optional<QString>, fromVaultId), ARG(QString, toVaultId))                         \
    /* How many items were moved. */                                                             \
    X(vault, moveAllItems, vaultMoveAllItems, uint32_t, ARG(QString, fromVaultId),               \
      ARG(QString, toVaultId))                                                                   \
    /* Items whose whole content matches the query (never send a blank one). */                  \
    X(vault, searchItemsDeep, vaultSearchItemsDeep, QList<bridge::ItemSummary>,                  \
      ARG(QString, query))                                                                       \
    X(vault, searchItemsDeepAll, vaultSearchItemsDeepAll, QList<bridge::ItemSummary>,            \
      ARG(QString, query))                                                                       \
    /* Earlier versions, each named by (version, alt); alt goes back unchanged. */               \
    X(vault, listItemHistory, vaultListItemHistory, QList<bridge::ItemHistoryEntryDto>,          \
      ARG(QString, itemId), ARG(std::optional<QString>, vaultId))                                \
    X(vault, getItemHistory, vaultGetItemHistory, bridge::ItemDetail, ARG(QString, itemId),      \
      ARG(uint32_t, version), ARG(std::optional<QString>, alt),                                  \
      ARG(std::optional<QString>, vaultId))                                                      \
    /* Makes that version current again, as a new version. */                                    \
    X(vault, restoreItemVersion, vaultRestoreItemVersion, bridge::ItemSummary,                   \
      ARG(QString, itemId), ARG(uint32_t, version), ARG(std::optional<QString>, alt),            \
      ARG(std::optional<QString>, vaultId))                                                      \
    /* Stores a file (at most 52,428,800 bytes) with the item. */                                \
    X(vault, addAttachment, vaultAddAttachment, bridge::AttachmentDto, ARG(QString, itemId),     \
      ARG(QString, fileName), ARG(QString, mimeType), ARG(QByteArray, content),                  \
      ARG(std::optional<QString>, vaultId))                                                      \
    X(vault, readAttachment, vaultReadAttachment, QByteArray, ARG(QString, itemId),              \
      ARG(QString, attachmentId), ARG(std::optional<QString>, vaultId))                          \
    X(vault, removeAttachment, vaultRemoveAttachment, void, ARG(QString, itemId),                \
      ARG(QString, attachmentId), ARG(std::optional<QString>, vaultId))                          \
    /* Housekeeping after every unlock; each answers how many items it                           \
       changed. The first deletes items that have been in the trash for more                     \
       than 30 days. */                                                                          \
    X(vault, purgeExpiredTrash, vaultPurgeExpiredTrash, uint32_t, FIXED(uint32_t, 30))           \
    X(vault, backfillItemHosts, vaultBackfillItemHosts, uint32_t)                                \
    X(vault, backfillItemCreatedAt, vaultBackfillItemCreatedAt, uint32_t)                        \
    X(vault, migrateAiReadableTags, vaultMigrateAiReadableTags, uint32_t)                        \
    /* One stage of a project item, its variables' values looked up. */                          \
    X(vault, resolveProjectStage, vaultResolveProjectStage, bridge::ResolvedStageDto,            \
      ARG(QString, itemId), ARG(QString, stage), ARG(std::optional<QString>, vaultId))

TESSARO_VAULT_ITEM_CALLS(TESSARO_CALL_DECLARE_FUNCTION)
