#pragma once

// The core's vault module, item calls: list, read, create, change, trash,
// move and search items; versions, attachments, the housekeeping after an
// unlock, and project stages. A trailing vault id names the vault that holds
// the item; absent means the active vault. Every call fails with FfiError.

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <optional>

#include "apps/tessaro/bridge_generated/wire_types.h"

namespace vault {

// Every item of the active vault, archived and trashed ones included.
QCoro::Task<QList<bridge::ItemSummary>> listItems();
// The same over all vaults; each summary names its vault.
QCoro::Task<QList<bridge::ItemSummary>> listItemsAll();
QCoro::Task<bridge::ItemDetail> getItem(QString itemId, std::optional<QString> vaultId);
QCoro::Task<bridge::ItemSummary> createItem(bridge::ItemInput input,
                                            std::optional<QString> vaultId);
// Replaces the content when `expectedVersion` is the stored version
// (versionConflict{stored, expected} otherwise).
QCoro::Task<bridge::ItemSummary> updateItem(QString itemId, uint32_t expectedVersion,
                                            bridge::ItemInput input,
                                            std::optional<QString> vaultId);
// To the trash, out of it, and for good.
QCoro::Task<void> deleteItem(QString itemId, std::optional<QString> vaultId);
QCoro::Task<void> restoreItem(QString itemId, std::optional<QString> vaultId);
QCoro::Task<void> permanentlyDeleteItem(QString itemId, std::optional<QString> vaultId);
QCoro::Task<bridge::ItemSummary> setFavorite(QString itemId, bool favorite,
                                             uint32_t expectedVersion,
                                             std::optional<QString> vaultId);
QCoro::Task<bridge::ItemSummary> setArchived(QString itemId, bool archived,
                                             uint32_t expectedVersion,
                                             std::optional<QString> vaultId);
// An absent reminder removes the item's reminder.
QCoro::Task<bridge::ItemSummary> setReminder(QString itemId,
                                             std::optional<bridge::ReminderDto> reminder,
                                             uint32_t expectedVersion,
                                             std::optional<QString> vaultId);
QCoro::Task<bridge::ItemSummary> markReminderDone(QString itemId, uint32_t expectedVersion,
                                                  std::optional<QString> vaultId);
QCoro::Task<bridge::ItemSummary> setWatchtowerIgnored(QString itemId, bool ignored,
                                                      uint32_t expectedVersion,
                                                      std::optional<QString> vaultId);
// none (false, false), read (true, false), use (true, true).
QCoro::Task<bridge::ItemSummary> setAiAccess(QString itemId, bool aiReadable, bool aiUseOnly,
                                             uint32_t expectedVersion,
                                             std::optional<QString> vaultId);
// Stamps the last use; the item's version stays.
QCoro::Task<void> recordItemUse(QString itemId, std::optional<QString> vaultId);
// The id under which the item now lies.
QCoro::Task<QString> moveItem(QString itemId, std::optional<QString> fromVaultId,
                              QString toVaultId);
// How many items were moved.
QCoro::Task<uint32_t> moveAllItems(QString fromVaultId, QString toVaultId);
// Items whose whole content matches the query (never send a blank one).
QCoro::Task<QList<bridge::ItemSummary>> searchItemsDeep(QString query);
QCoro::Task<QList<bridge::ItemSummary>> searchItemsDeepAll(QString query);

// Earlier versions, each named by (version, alt); alt goes back unchanged.
QCoro::Task<QList<bridge::ItemHistoryEntryDto>> listItemHistory(QString itemId,
                                                                std::optional<QString> vaultId);
QCoro::Task<bridge::ItemDetail> getItemHistory(QString itemId, uint32_t version,
                                               std::optional<QString> alt,
                                               std::optional<QString> vaultId);
// Makes that version current again, as a new version.
QCoro::Task<bridge::ItemSummary> restoreItemVersion(QString itemId, uint32_t version,
                                                    std::optional<QString> alt,
                                                    std::optional<QString> vaultId);

// Stores a file (at most 52,428,800 bytes) with the item.
QCoro::Task<bridge::AttachmentDto> addAttachment(QString itemId, QString fileName, QString mimeType,
                                                 QByteArray content,
                                                 std::optional<QString> vaultId);
QCoro::Task<QByteArray> readAttachment(QString itemId, QString attachmentId,
                                       std::optional<QString> vaultId);
QCoro::Task<void> removeAttachment(QString itemId, QString attachmentId,
                                   std::optional<QString> vaultId);

// Housekeeping after every unlock; each answers how many items it changed.
// Deletes items that have been in the trash for more than 30 days.
QCoro::Task<uint32_t> purgeExpiredTrash();
QCoro::Task<uint32_t> backfillItemHosts();
QCoro::Task<uint32_t> backfillItemCreatedAt();
QCoro::Task<uint32_t> migrateAiReadableTags();

// One stage of a project item, its variables' values looked up.
QCoro::Task<bridge::ResolvedStageDto> resolveProjectStage(QString itemId, QString stage,
                                                          std::optional<QString> vaultId);

}  // namespace vault
