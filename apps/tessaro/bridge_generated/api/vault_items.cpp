/*
 * Carries the item calls (listing, editing, trash, moves, search, history, attachments and upkeep)
 * from the app to the core. Each free function in namespace vault forwards to the method with the
 * vault prefix on the object that api() returns, and that method passes its arguments, in the core
 * function's order, to _handler.call. Two values are settled on the way: the list filter and the
 * number of days the trash is kept. Versions and vault ids pass through as the caller gave them,
 * and failures travel in the returned task, which must not hold references to the parameters, as
 * they end when the function returns.
 */
#include "apps/tessaro/bridge_generated/api/vault_items.h"

#include "apps/tessaro/bridge_generated/velto_bridge.h"
#include "apps/tessaro/bridge_generated/velto_bridge_api_impl.h"

namespace bridge {

using Vault = std::optional<QString>;

// The filter is open at this level; it is the free function listItems that fixes it to kEveryItem.
// A narrower list can therefore be had here without touching the core call.
QCoro::Task<QList<ItemSummary>> VeltoBridgeApiImpl::vaultListItems(ItemFilter filter) {
    return _handler.call<QList<ItemSummary>>(fn::vault::listItems, filter);
}

QCoro::Task<QList<ItemSummary>> VeltoBridgeApiImpl::vaultListItemsAll(ItemFilter filter) {
    return _handler.call<QList<ItemSummary>>(fn::vault::listItemsAll, filter);
}

// An absent vaultId is sent as absent. No kActiveVault is put in its place, so what absent means
// is left to the core function.
QCoro::Task<ItemDetail> VeltoBridgeApiImpl::vaultGetItem(QString itemId, Vault vaultId) {
    return _handler.call<ItemDetail>(fn::vault::getItem, itemId, vaultId);
}

QCoro::Task<ItemSummary> VeltoBridgeApiImpl::vaultCreateItem(ItemInput input, Vault vaultId) {
    return _handler.call<ItemSummary>(fn::vault::createItem, input, vaultId);
}

// expectedVersion stands before the input here, while in the set calls below it follows the new
// value. The order mirrors the core function's parameters and has to change together with them.
QCoro::Task<ItemSummary> VeltoBridgeApiImpl::vaultUpdateItem(QString itemId,
                                                             uint32_t expectedVersion,
                                                             ItemInput input, Vault vaultId) {
    return _handler.call<ItemSummary>(fn::vault::updateItem, itemId, expectedVersion, input,
                                      vaultId);
}

// Deleting, restoring and permanently deleting take no expectedVersion and answer void, unlike the
// edits around them: the caller gets no fresh summary back and has to fetch the item or the list
// again to show the new state.
QCoro::Task<void> VeltoBridgeApiImpl::vaultDeleteItem(QString itemId, Vault vaultId) {
    return _handler.call<void>(fn::vault::deleteItem, itemId, vaultId);
}

QCoro::Task<void> VeltoBridgeApiImpl::vaultRestoreItem(QString itemId, Vault vaultId) {
    return _handler.call<void>(fn::vault::restoreItem, itemId, vaultId);
}

QCoro::Task<void> VeltoBridgeApiImpl::vaultPermanentlyDeleteItem(QString itemId, Vault vaultId) {
    return _handler.call<void>(fn::vault::permanentlyDeleteItem, itemId, vaultId);
}

QCoro::Task<ItemSummary> VeltoBridgeApiImpl::vaultSetFavorite(QString itemId, bool favorite,
                                                              uint32_t expectedVersion,
                                                              Vault vaultId) {
    return _handler.call<ItemSummary>(fn::vault::setFavorite, itemId, favorite, expectedVersion,
                                      vaultId);
}

QCoro::Task<ItemSummary> VeltoBridgeApiImpl::vaultSetArchived(QString itemId, bool archived,
                                                              uint32_t expectedVersion,
                                                              Vault vaultId) {
    return _handler.call<ItemSummary>(fn::vault::setArchived, itemId, archived, expectedVersion,
                                      vaultId);
}

// The reminder is an optional inside the argument list: an absent one is still passed as an
// argument in its place, so the positions of expectedVersion and vaultId do not shift.
QCoro::Task<ItemSummary> VeltoBridgeApiImpl::vaultSetReminder(QString itemId,
                                                              std::optional<ReminderDto> reminder,
                                                              uint32_t expectedVersion,
                                                              Vault vaultId) {
    return _handler.call<ItemSummary>(fn::vault::setReminder, itemId, reminder, expectedVersion,
                                      vaultId);
}

// Takes no reminder value, so the version directly follows the item id; copying the argument list
// of vaultSetReminder would put it in the wrong place.
QCoro::Task<ItemSummary> VeltoBridgeApiImpl::vaultMarkReminderDone(QString itemId,
                                                                   uint32_t expectedVersion,
                                                                   Vault vaultId) {
    return _handler.call<ItemSummary>(fn::vault::markReminderDone, itemId, expectedVersion,
                                      vaultId);
}

QCoro::Task<ItemSummary> VeltoBridgeApiImpl::vaultSetWatchtowerIgnored(QString itemId, bool ignored,
                                                                       uint32_t expectedVersion,
                                                                       Vault vaultId) {
    return _handler.call<ItemSummary>(fn::vault::setWatchtowerIgnored, itemId, ignored,
                                      expectedVersion, vaultId);
}

QCoro::Task<ItemSummary> VeltoBridgeApiImpl::vaultSetAiAccess(QString itemId, bool aiReadable,
                                                              bool aiUseOnly,
                                                              uint32_t expectedVersion,
                                                              Vault vaultId) {
    return _handler.call<ItemSummary>(fn::vault::setAiAccess, itemId, aiReadable, aiUseOnly,
                                      expectedVersion, vaultId);
}

QCoro::Task<void> VeltoBridgeApiImpl::vaultRecordItemUse(QString itemId, Vault vaultId) {
    return _handler.call<void>(fn::vault::recordItemUse, itemId, vaultId);
}

// The source vault may be absent but the target must be named: toVaultId is a plain QString, so
// the compiler rejects std::nullopt there.
QCoro::Task<QString> VeltoBridgeApiImpl::vaultMoveItem(QString itemId, Vault fromVaultId,
                                                       QString toVaultId) {
    return _handler.call<QString>(fn::vault::moveItem, itemId, fromVaultId, toVaultId);
}

QCoro::Task<uint32_t> VeltoBridgeApiImpl::vaultMoveAllItems(QString fromVaultId,
                                                            QString toVaultId) {
    return _handler.call<uint32_t>(fn::vault::moveAllItems, fromVaultId, toVaultId);
}

// Search takes no vault id. This method and vaultSearchItemsDeepAll send the same single argument,
// so the core function chosen is the whole difference between them.
QCoro::Task<QList<ItemSummary>> VeltoBridgeApiImpl::vaultSearchItemsDeep(QString query) {
    return _handler.call<QList<ItemSummary>>(fn::vault::searchItemsDeep, query);
}

QCoro::Task<QList<ItemSummary>> VeltoBridgeApiImpl::vaultSearchItemsDeepAll(QString query) {
    return _handler.call<QList<ItemSummary>>(fn::vault::searchItemsDeepAll, query);
}

QCoro::Task<QList<ItemHistoryEntryDto>> VeltoBridgeApiImpl::vaultListItemHistory(QString itemId,
                                                                                 Vault vaultId) {
    return _handler.call<QList<ItemHistoryEntryDto>>(fn::vault::listItemHistory, itemId, vaultId);
}

// alt goes along with version, and an absent alt is passed on as absent. vaultRestoreItemVersion
// takes the same four arguments in the same order, so the values that read an old version can be
// reused to restore it.
QCoro::Task<ItemDetail> VeltoBridgeApiImpl::vaultGetItemHistory(QString itemId, uint32_t version,
                                                                std::optional<QString> alt,
                                                                Vault vaultId) {
    return _handler.call<ItemDetail>(fn::vault::getItemHistory, itemId, version, alt, vaultId);
}

QCoro::Task<ItemSummary> VeltoBridgeApiImpl::vaultRestoreItemVersion(QString itemId,
                                                                     uint32_t version,
                                                                     std::optional<QString> alt,
                                                                     Vault vaultId) {
    return _handler.call<ItemSummary>(fn::vault::restoreItemVersion, itemId, version, alt, vaultId);
}

// The content travels as one QByteArray, so the whole file is in memory for the call; there is no
// chunked form, and large files cost accordingly.
QCoro::Task<AttachmentDto> VeltoBridgeApiImpl::vaultAddAttachment(QString itemId, QString fileName,
                                                                  QString mimeType,
                                                                  QByteArray content,
                                                                  Vault vaultId) {
    return _handler.call<AttachmentDto>(fn::vault::addAttachment, itemId, fileName, mimeType,
                                        content, vaultId);
}

QCoro::Task<QByteArray> VeltoBridgeApiImpl::vaultReadAttachment(QString itemId,
                                                                QString attachmentId,
                                                                Vault vaultId) {
    return _handler.call<QByteArray>(fn::vault::readAttachment, itemId, attachmentId, vaultId);
}

QCoro::Task<void> VeltoBridgeApiImpl::vaultRemoveAttachment(QString itemId, QString attachmentId,
                                                            Vault vaultId) {
    return _handler.call<void>(fn::vault::removeAttachment, itemId, attachmentId, vaultId);
}

// The period is a plain argument without a default at this level; the free function
// purgeExpiredTrash supplies kTrashDays.
QCoro::Task<uint32_t> VeltoBridgeApiImpl::vaultPurgeExpiredTrash(uint32_t days) {
    return _handler.call<uint32_t>(fn::vault::purgeExpiredTrash, days);
}

// The two backfills and the tag migration below take no arguments, not even a vault id, and answer
// a uint32_t.
QCoro::Task<uint32_t> VeltoBridgeApiImpl::vaultBackfillItemHosts() {
    return _handler.call<uint32_t>(fn::vault::backfillItemHosts);
}

QCoro::Task<uint32_t> VeltoBridgeApiImpl::vaultBackfillItemCreatedAt() {
    return _handler.call<uint32_t>(fn::vault::backfillItemCreatedAt);
}

QCoro::Task<uint32_t> VeltoBridgeApiImpl::vaultMigrateAiReadableTags() {
    return _handler.call<uint32_t>(fn::vault::migrateAiReadableTags);
}

QCoro::Task<ResolvedStageDto> VeltoBridgeApiImpl::vaultResolveProjectStage(QString itemId,
                                                                           QString stage,
                                                                           Vault vaultId) {
    return _handler.call<ResolvedStageDto>(fn::vault::resolveProjectStage, itemId, stage, vaultId);
}

}  // namespace bridge

namespace vault {

namespace {

using bridge::VeltoBridge;
using Vault = std::optional<QString>;

// Asks instance() at each call and keeps no reference of its own. It sits in the unnamed namespace
// because namespace vault is also opened in other source files, where a second vault::api() with
// external linkage would clash at link time.
bridge::VeltoBridgeApi& api() {
    return VeltoBridge::instance().api();
}

// The one filter the app sends: every item, archived and trashed ones included.
constexpr bridge::ItemFilter kEveryItem{};

// The trash keeps items for this many days.
constexpr uint32_t kTrashDays = 30;

}  // namespace

// Callers cannot pass a filter, so sorting out archived and trashed items is left to them.
// kEveryItem is constexpr, which requires ItemFilter to stay a literal type; giving it a QString
// member would stop this from compiling.
QCoro::Task<QList<bridge::ItemSummary>> listItems() {
    return api().vaultListItems(kEveryItem);
}

QCoro::Task<QList<bridge::ItemSummary>> listItemsAll() {
    return api().vaultListItemsAll(kEveryItem);
}

// The Vault alias is just another name for std::optional<QString>, so callers may pass a QString,
// which converts to a present value, or std::nullopt. An empty QString counts as present, not as
// absent.
QCoro::Task<bridge::ItemDetail> getItem(QString itemId, Vault vaultId) {
    return api().vaultGetItem(std::move(itemId), std::move(vaultId));
}

QCoro::Task<bridge::ItemSummary> createItem(bridge::ItemInput input, Vault vaultId) {
    return api().vaultCreateItem(std::move(input), std::move(vaultId));
}

QCoro::Task<bridge::ItemSummary> updateItem(QString itemId, uint32_t expectedVersion,
                                            bridge::ItemInput input, Vault vaultId) {
    // Each moved parameter is used once, so the order in which the compiler evaluates these
    // arguments does not matter. Logging or reusing itemId or input after this call would read a
    // moved-from value.
    return api().vaultUpdateItem(std::move(itemId), expectedVersion, std::move(input),
                                 std::move(vaultId));
}

// The item id comes first and the vault id second. A QString converts to the optional without a
// word from the compiler, so two swapped ids would still compile.
QCoro::Task<void> deleteItem(QString itemId, Vault vaultId) {
    return api().vaultDeleteItem(std::move(itemId), std::move(vaultId));
}

QCoro::Task<void> restoreItem(QString itemId, Vault vaultId) {
    return api().vaultRestoreItem(std::move(itemId), std::move(vaultId));
}

QCoro::Task<void> permanentlyDeleteItem(QString itemId, Vault vaultId) {
    return api().vaultPermanentlyDeleteItem(std::move(itemId), std::move(vaultId));
}

QCoro::Task<bridge::ItemSummary> setFavorite(QString itemId, bool favorite,
                                             uint32_t expectedVersion, Vault vaultId) {
    // bool and uint32_t convert into each other silently, so the order matters here. With favorite
    // true and expectedVersion 7, swapping the two would send true and version 1, and the compiler
    // need not object.
    return api().vaultSetFavorite(std::move(itemId), favorite, expectedVersion, std::move(vaultId));
}

QCoro::Task<bridge::ItemSummary> setArchived(QString itemId, bool archived,
                                             uint32_t expectedVersion, Vault vaultId) {
    return api().vaultSetArchived(std::move(itemId), archived, expectedVersion, std::move(vaultId));
}

// std::nullopt is an accepted value for the reminder, so a caller with none to set must say so
// explicitly; there is no overload that leaves it out.
QCoro::Task<bridge::ItemSummary> setReminder(QString itemId,
                                             std::optional<bridge::ReminderDto> reminder,
                                             uint32_t expectedVersion, Vault vaultId) {
    return api().vaultSetReminder(std::move(itemId), std::move(reminder), expectedVersion,
                                  std::move(vaultId));
}

// The version comes from the caller, as in the other versioned edits. Nothing here reads the
// current one or tries again, so a failed call has to be handled by whoever awaits the task.
QCoro::Task<bridge::ItemSummary> markReminderDone(QString itemId, uint32_t expectedVersion,
                                                  Vault vaultId) {
    return api().vaultMarkReminderDone(std::move(itemId), expectedVersion, std::move(vaultId));
}

QCoro::Task<bridge::ItemSummary> setWatchtowerIgnored(QString itemId, bool ignored,
                                                      uint32_t expectedVersion, Vault vaultId) {
    return api().vaultSetWatchtowerIgnored(std::move(itemId), ignored, expectedVersion,
                                           std::move(vaultId));
}

QCoro::Task<bridge::ItemSummary> setAiAccess(QString itemId, bool aiReadable, bool aiUseOnly,
                                             uint32_t expectedVersion, Vault vaultId) {
    // Two flags of the same type stand side by side: false, true means not readable but use-only,
    // and swapping them would state the reverse while still compiling. Both are sent on each call,
    // so changing one means passing the current value of the other too.
    return api().vaultSetAiAccess(std::move(itemId), aiReadable, aiUseOnly, expectedVersion,
                                  std::move(vaultId));
}

// Takes no version and returns no summary, so a caller needs only the ids to report a use.
QCoro::Task<void> recordItemUse(QString itemId, Vault vaultId) {
    return api().vaultRecordItemUse(std::move(itemId), std::move(vaultId));
}

QCoro::Task<QString> moveItem(QString itemId, Vault fromVaultId, QString toVaultId) {
    return api().vaultMoveItem(std::move(itemId), std::move(fromVaultId), std::move(toVaultId));
}

// Both vaults are plain QStrings, so neither can be absent, unlike the source in moveItem. They
// also share a type: swapped arguments compile and move the items the opposite way.
QCoro::Task<uint32_t> moveAllItems(QString fromVaultId, QString toVaultId) {
    return api().vaultMoveAllItems(std::move(fromVaultId), std::move(toVaultId));
}

QCoro::Task<QList<bridge::ItemSummary>> searchItemsDeep(QString query) {
    return api().vaultSearchItemsDeep(std::move(query));
}

QCoro::Task<QList<bridge::ItemSummary>> searchItemsDeepAll(QString query) {
    return api().vaultSearchItemsDeepAll(std::move(query));
}

QCoro::Task<QList<bridge::ItemHistoryEntryDto>> listItemHistory(QString itemId, Vault vaultId) {
    return api().vaultListItemHistory(std::move(itemId), std::move(vaultId));
}

QCoro::Task<bridge::ItemDetail> getItemHistory(QString itemId, uint32_t version,
                                               std::optional<QString> alt, Vault vaultId) {
    return api().vaultGetItemHistory(std::move(itemId), version, std::move(alt),
                                     std::move(vaultId));
}

// The version here picks the entry to bring back; it is not the expectedVersion of the edits, and
// this call has no parameter for that one.
QCoro::Task<bridge::ItemSummary> restoreItemVersion(QString itemId, uint32_t version,
                                                    std::optional<QString> alt, Vault vaultId) {
    return api().vaultRestoreItemVersion(std::move(itemId), version, std::move(alt),
                                         std::move(vaultId));
}

// Three QStrings come in a row, so a file name and a MIME type given in the wrong order would
// compile and be sent that way.
QCoro::Task<bridge::AttachmentDto> addAttachment(QString itemId, QString fileName, QString mimeType,
                                                 QByteArray content, Vault vaultId) {
    return api().vaultAddAttachment(std::move(itemId), std::move(fileName), std::move(mimeType),
                                    std::move(content), std::move(vaultId));
}

// Needs both ids, the item's and the attachment's, and hands back the full content as one array
// once the task completes.
QCoro::Task<QByteArray> readAttachment(QString itemId, QString attachmentId, Vault vaultId) {
    return api().vaultReadAttachment(std::move(itemId), std::move(attachmentId),
                                     std::move(vaultId));
}

QCoro::Task<void> removeAttachment(QString itemId, QString attachmentId, Vault vaultId) {
    return api().vaultRemoveAttachment(std::move(itemId), std::move(attachmentId),
                                       std::move(vaultId));
}

// Sends days = 30 on each call. Callers of this function cannot choose another period, so changing
// kTrashDays changes it for all of them at once.
QCoro::Task<uint32_t> purgeExpiredTrash() {
    return api().vaultPurgeExpiredTrash(kTrashDays);
}

QCoro::Task<uint32_t> backfillItemHosts() {
    return api().vaultBackfillItemHosts();
}

QCoro::Task<uint32_t> backfillItemCreatedAt() {
    return api().vaultBackfillItemCreatedAt();
}

// Like the backfills, this runs when a caller asks for it; nothing in these functions starts it or
// remembers that it has run.
QCoro::Task<uint32_t> migrateAiReadableTags() {
    return api().vaultMigrateAiReadableTags();
}

// The stage is free text at this level and is not checked against a list; a name the core does not
// accept can show up only in the task's outcome.
QCoro::Task<bridge::ResolvedStageDto> resolveProjectStage(QString itemId, QString stage,
                                                          Vault vaultId) {
    return api().vaultResolveProjectStage(std::move(itemId), std::move(stage), std::move(vaultId));
}

}  // namespace vault
