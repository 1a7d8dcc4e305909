// The vault module's item calls: list, read, write, trash, move, search,
// versions, attachments, housekeeping and project stages.

#include <cstring>

#include "vault_core/ffi/calls.h"
#include "vault_core/ffi/wire_types.h"
#include "vault_core/items/items.h"
#include "vault_core/native/ssh_keys.h"

namespace ffi {
namespace {

using core::items::Items;
using core::items::VaultScope;
using Vault = std::optional<std::string>;

// Routes the bridge's item calls to the matching part of the core's item layer: reads, writes,
// versions, attachments or housekeeping. Rules about items live there; this class adds two things
// of its own. Creating and updating first complete an SSH key on a copy of the input, and the
// searches write their matches straight into the reply, putting the count in afterwards. The lists
// and searches fill a Writer they are given, while the other calls return a value or nothing.
class ItemCalls {
public:
    explicit ItemCalls(const CoreParts& core) : _core(core) {}

    // Gives out a changeable item layer from const parts, since CoreParts refers to it. The item
    // layer has to outlive the handlers.
    Items& items() { return _core.items; }

    // --- reads and writes

    // The lists are written straight from memory: they are the largest replies.
    void listItems(const ItemFilter& filter, wire::Writer& result) {
        // The reply is written into result, so nothing is returned. This call covers the active
        // scope and listItemsAll the scope of all vaults; the filter works the same way in both.
        items().reads().writeItemList(VaultScope::active(), filter, result);
    }

    void listItemsAll(const ItemFilter& filter, wire::Writer& result) {
        items().reads().writeItemList(VaultScope::all(), filter, result);
    }

    ItemDetail getItem(const std::string& itemId, const Vault& vaultId) {
        return items().reads().getItem(itemId, vaultId);
    }

    // An SSH key saved without its private key gets a new Ed25519 key, and every SSH key its
    // public key and fingerprint, as the editor promises; the socket's writes do the same.
    ItemInput withCompleteSshKey(const ItemInput& input) {
        // The input is const and belongs to the caller, so the key is completed in a copy. Other
        // kinds of item are copied too and come back unchanged.
        ItemInput out = input;
        // The lookup gives null when the body is not an SSH key, and the step is skipped. It
        // returns a const pointer although out is a local that may change, hence the cast.
        if (auto* key = const_cast<core::items::ItemBodyDto_SshKey*>(
                out.body.as<core::items::ItemBodyDto_SshKey>()))
            core::native::completeSshKey(*key);
        return out;
    }

    ItemSummary createItem(const ItemInput& input, const Vault& vaultId) {
        // Completed before the write, so the stored item and the returned summary come from the
        // finished key. updateItem does the same, and a new way of saving items from the editor
        // would need it as well.
        return items().writes().createItem(withCompleteSshKey(input), vaultId);
    }

    ItemSummary updateItem(const std::string& itemId, uint32_t expectedVersion,
                           const ItemInput& input, const Vault& vaultId) {
        // expectedVersion is handed on with the write, as in the setters below. Nothing is
        // compared here; a mismatch is for the item layer to deal with.
        return items().writes().updateItem(itemId, expectedVersion, withCompleteSshKey(input),
                                           vaultId);
    }

    // Deleting, restoring and permanent deletion take no expected version, unlike the setters, so
    // the caller can't tie them to the state it last saw.
    void deleteItem(const std::string& itemId, const Vault& vaultId) {
        items().writes().deleteItem(itemId, vaultId);
    }

    void restoreItem(const std::string& itemId, const Vault& vaultId) {
        items().writes().restoreItem(itemId, vaultId);
    }

    void permanentlyDeleteItem(const std::string& itemId, const Vault& vaultId) {
        items().writes().permanentlyDeleteItem(itemId, vaultId);
    }

    ItemSummary setFavorite(const std::string& itemId, bool favorite, uint32_t expectedVersion,
                            const Vault& vaultId) {
        return items().writes().setFavorite(itemId, favorite, expectedVersion, vaultId);
    }

    ItemSummary setArchived(const std::string& itemId, bool archived, uint32_t expectedVersion,
                            const Vault& vaultId) {
        return items().writes().setArchived(itemId, archived, expectedVersion, vaultId);
    }

    // An absent reminder is passed on as absent, and is a different request from markReminderDone,
    // which has its own call.
    ItemSummary setReminder(const std::string& itemId, const std::optional<ReminderDto>& reminder,
                            uint32_t expectedVersion, const Vault& vaultId) {
        return items().writes().setReminder(itemId, reminder, expectedVersion, vaultId);
    }

    ItemSummary markReminderDone(const std::string& itemId, uint32_t expectedVersion,
                                 const Vault& vaultId) {
        return items().writes().markReminderDone(itemId, expectedVersion, vaultId);
    }

    ItemSummary setWatchtowerIgnored(const std::string& itemId, bool ignored,
                                     uint32_t expectedVersion, const Vault& vaultId) {
        return items().writes().setWatchtowerIgnored(itemId, ignored, expectedVersion, vaultId);
    }

    // Both flags go in one call under one expected version. Sent as two calls, the second would
    // need the version left by the first.
    ItemSummary setAiAccess(const std::string& itemId, bool aiReadable, bool aiUseOnly,
                            uint32_t expectedVersion, const Vault& vaultId) {
        return items().writes().setAiAccess(itemId, aiReadable, aiUseOnly, expectedVersion,
                                            vaultId);
    }

    // Returns nothing and takes no version, so a caller can report a use without holding a current
    // summary.
    void recordItemUse(const std::string& itemId, const Vault& vaultId) {
        items().writes().recordItemUse(itemId, vaultId);
    }

    // The source may be left out but the target must be named. The returned text is the item
    // layer's answer, passed on as it is.
    std::string moveItem(const std::string& itemId, const Vault& fromVaultId,
                         const std::string& toVaultId) {
        return items().writes().moveItem(itemId, fromVaultId, toVaultId);
    }

    // Here both vaults must be named: a move of everything takes no default for its source.
    uint32_t moveAllItems(const std::string& fromVaultId, const std::string& toVaultId) {
        return items().writes().moveAllItems(fromVaultId, toVaultId);
    }

    // The matches are written into the reply as they are found (their count goes in front once
    // known), without a copy of each summary first: a common word finds thousands of them.
    void writeMatches(const std::string& query, const VaultScope& scope, wire::Writer& result) {
        // An offset and not a pointer, because the buffer may move as the reply grows. It need not
        // be zero: result may already hold bytes.
        const size_t at = result.size();
        // Keeps the place for the count. This relies on a count taking the same number of bytes
        // whatever its value; otherwise the copy at the end would run into the first summary or
        // leave a gap.
        result.count(0);
        size_t found = 0;
        // Each match writes one summary and raises found by one. The two must stay together, since
        // a reader of the reply trusts the count to know how many summaries follow.
        items().reads().forEachMatch(query, scope, [&](const core::items::ItemView& v) {
            wire::put(result, v.summary);
            ++found;
        });
        // A second Writer encodes the count, so its byte format is the Writer's own and is not
        // repeated here.
        wire::Writer count;
        count.count(found);
        // The address is taken now, after the last growth of the buffer. With three matches the 0
        // at the offset becomes 3 and the summaries behind it stay put; with none, 0 is written
        // over 0.
        std::memcpy(result.data() + at, count.data(), count.size());
    }

    // Differs from searchItemsDeepAll in scope alone; both replies have the same form, a count and
    // then the summaries.
    void searchItemsDeep(const std::string& query, wire::Writer& result) {
        writeMatches(query, VaultScope::active(), result);
    }

    void searchItemsDeepAll(const std::string& query, wire::Writer& result) {
        writeMatches(query, VaultScope::all(), result);
    }

    // --- versions

    std::vector<ItemHistoryEntryDto> listItemHistory(const std::string& itemId,
                                                     const Vault& vaultId) {
        return items().versions().listItemHistory(itemId, vaultId);
    }

    // A past state is named by its version and an optional alt, and restoreItemVersion takes the
    // same pair, so what was viewed here can be restored with the same arguments.
    ItemDetail getItemHistory(const std::string& itemId, uint32_t version,
                              const std::optional<std::string>& alt, const Vault& vaultId) {
        return items().versions().getItemHistory(itemId, version, alt, vaultId);
    }

    ItemSummary restoreItemVersion(const std::string& itemId, uint32_t version,
                                   const std::optional<std::string>& alt, const Vault& vaultId) {
        return items().versions().restoreItemVersion(itemId, version, alt, vaultId);
    }

    // --- attachments

    AttachmentDto addAttachment(const std::string& itemId, const std::string& fileName,
                                const std::string& mimeType, const std::vector<uint8_t>& content,
                                const Vault& vaultId) {
        // The content is one block of bytes in memory, not a stream, so a large file is held whole
        // during the call. readAttachment returns it the same way.
        return items().attachments().addAttachment(itemId, fileName, mimeType, content, vaultId);
    }

    std::vector<uint8_t> readAttachment(const std::string& itemId, const std::string& attachmentId,
                                        const Vault& vaultId) {
        return items().attachments().readAttachment(itemId, attachmentId, vaultId);
    }

    void removeAttachment(const std::string& itemId, const std::string& attachmentId,
                          const Vault& vaultId) {
        items().attachments().removeAttachment(itemId, attachmentId, vaultId);
    }

    // --- housekeeping

    uint32_t purgeExpiredTrash(uint32_t days) {
        // The number of days is passed on as given, zero included; no smallest age is set here.
        return items().housekeeping().purgeExpiredTrash(days);
    }

    // This and the two calls below take neither a vault nor an item, so what they cover is up to
    // the housekeeping part.
    uint32_t backfillItemHosts() { return items().housekeeping().backfillItemHosts(); }

    uint32_t backfillItemCreatedAt() { return items().housekeeping().backfillItemCreatedAt(); }

    uint32_t migrateAiReadableTags() { return items().housekeeping().migrateAiReadableTags(); }

    // --- projects

    ResolvedStageDto resolveProjectStage(const std::string& itemId, const std::string& stage,
                                         const Vault& vaultId) {
        // Goes through the reads, although it sits with the projects: it resolves a stage by its
        // name and returns the result.
        return items().reads().resolveProjectStage(itemId, stage, vaultId);
    }

private:
    const CoreParts _core;
};

}  // namespace

void registerVaultItemCalls(Registry& r, const CoreParts& core) {
    // The handlers share this instance and it has no changing members, so one call leaves nothing
    // in it for the next.
    const auto calls = std::make_shared<ItemCalls>(core);
    // typed accepts both shapes of method used here: those that fill a Writer, such as this one,
    // and those that return their result.
    r.add(fn::vault::listItems, typed(calls, &ItemCalls::listItems));
    r.add(fn::vault::listItemsAll, typed(calls, &ItemCalls::listItemsAll));
    r.add(fn::vault::getItem, typed(calls, &ItemCalls::getItem));
    r.add(fn::vault::createItem, typed(calls, &ItemCalls::createItem));
    r.add(fn::vault::updateItem, typed(calls, &ItemCalls::updateItem));
    r.add(fn::vault::deleteItem, typed(calls, &ItemCalls::deleteItem));
    r.add(fn::vault::restoreItem, typed(calls, &ItemCalls::restoreItem));
    r.add(fn::vault::permanentlyDeleteItem, typed(calls, &ItemCalls::permanentlyDeleteItem));
    r.add(fn::vault::setFavorite, typed(calls, &ItemCalls::setFavorite));
    r.add(fn::vault::setArchived, typed(calls, &ItemCalls::setArchived));
    r.add(fn::vault::setReminder, typed(calls, &ItemCalls::setReminder));
    r.add(fn::vault::markReminderDone, typed(calls, &ItemCalls::markReminderDone));
    r.add(fn::vault::setWatchtowerIgnored, typed(calls, &ItemCalls::setWatchtowerIgnored));
    r.add(fn::vault::setAiAccess, typed(calls, &ItemCalls::setAiAccess));
    r.add(fn::vault::recordItemUse, typed(calls, &ItemCalls::recordItemUse));
    r.add(fn::vault::moveItem, typed(calls, &ItemCalls::moveItem));
    r.add(fn::vault::moveAllItems, typed(calls, &ItemCalls::moveAllItems));
    r.add(fn::vault::searchItemsDeep, typed(calls, &ItemCalls::searchItemsDeep));
    r.add(fn::vault::searchItemsDeepAll, typed(calls, &ItemCalls::searchItemsDeepAll));
    r.add(fn::vault::listItemHistory, typed(calls, &ItemCalls::listItemHistory));
    r.add(fn::vault::getItemHistory, typed(calls, &ItemCalls::getItemHistory));
    r.add(fn::vault::restoreItemVersion, typed(calls, &ItemCalls::restoreItemVersion));
    r.add(fn::vault::addAttachment, typed(calls, &ItemCalls::addAttachment));
    r.add(fn::vault::readAttachment, typed(calls, &ItemCalls::readAttachment));
    r.add(fn::vault::removeAttachment, typed(calls, &ItemCalls::removeAttachment));
    r.add(fn::vault::purgeExpiredTrash, typed(calls, &ItemCalls::purgeExpiredTrash));
    r.add(fn::vault::backfillItemHosts, typed(calls, &ItemCalls::backfillItemHosts));
    r.add(fn::vault::backfillItemCreatedAt, typed(calls, &ItemCalls::backfillItemCreatedAt));
    r.add(fn::vault::migrateAiReadableTags, typed(calls, &ItemCalls::migrateAiReadableTags));
    r.add(fn::vault::resolveProjectStage, typed(calls, &ItemCalls::resolveProjectStage));
}

}  // namespace ffi
