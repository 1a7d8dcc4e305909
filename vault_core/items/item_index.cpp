#include "vault_core/items/item_index.h"

#include "vault_core/common/core_error.h"
#include "vault_core/items/item_fields.h"
#include "vault_core/items/reminder_schedule.h"
#include "vault_core/items/secure_wipe.h"
#include "vault_core/items/site_facts.h"

namespace core::items {

ffi::ItemSummary summarize(const ItemRow& row, const StoredHead& head, const StoredBody& body) {
    const auto due = reminders::dueFacts(body.reminder, body.reminderSetAt);
    // Known two-factor sites are judged by the content, also before a
    // backfill has stored the host.
    const auto site = head.host ? head.host : primaryHost(body.body);
    return {
        .id = row.id,
        .kind = std::string(body.body.kindText()),
        .title = head.title,
        .subtitle = head.subtitle,
        .favorite = row.favorite,
        .watchtowerIgnored = row.watchtowerIgnored,
        .aiReadable = row.aiReadable,
        .aiUseOnly = row.aiUseOnly,
        .tags = head.tags,
        .createdAt = row.createdAt,
        .updatedAt = row.updatedAt,
        .lastUsedAt = row.lastUsedAt,
        .archivedAt = row.archivedAt,
        .deletedAt = row.deletedAt,
        .version = row.version,
        .host = head.host,
        .supportsTwoFactor = site && supportsTwoFactor(*site),
        .vaultId = row.vaultId,
        .reminderDueAt = due.dueAt,
        .reminderLeadDays = due.leadDays,
    };
}

void IndexedItem::refresh() {
    wipeValue(summary);
    summary = summarize(row, head, body);
    wipeValue(searchText);
    searchText = items::searchText(summary, body.body, body.customFields, attachments);
}

ffi::ItemDetail IndexedItem::detail() const {
    return {summary, body.body, body.customFields, attachments, ffi::SecurityDto{}, body.reminder};
}

std::vector<uint8_t> sealHead(const Session& s, const ItemRow& row, const StoredHead& head) {
    auto plain = encodeStored(head);
    auto sealed = s.sealForVault(headBinding(row.id, row.vaultId, row.version), plain);
    wipeValue(plain);
    return sealed;
}

std::vector<uint8_t> sealBody(const Session& s, const ItemRow& row, const StoredBody& body) {
    auto plain = encodeStored(body);
    auto sealed = s.sealForVault(bodyBinding(row.id, row.vaultId, row.version), plain);
    wipeValue(plain);
    return sealed;
}

namespace {

template <class T>
T openRecord(const Session& s, const crypto::RowBinding& binding,
             const std::vector<uint8_t>& sealed, std::string_view what) {
    std::string plain = s.openForVault(binding, sealed);
    try {
        T value = decodeStored<T>(plain, what);
        wipeValue(plain);
        return value;
    } catch (...) {
        wipeValue(plain);
        throw;
    }
}

}  // namespace

VaultIndex loadVaultIndex(store::Database& db, const Session& session, const std::string& vaultId,
                          uint64_t identity) {
    VaultIndex index;
    index.identity = identity;
    auto rows = db.query(
        "SELECT id, version, created_at, updated_at, last_used_at, archived_at, deleted_at, "
        "favorite, watchtower_ignored, ai_readable, ai_use_only, head, body "
        "FROM items WHERE vault_id = ?",
        vaultId);
    while (rows.step()) {
        IndexedItem item;
        ItemRow& r = item.row;
        r.id = rows.text(0);
        r.vaultId = vaultId;
        r.version = static_cast<uint32_t>(rows.int64(1));
        r.createdAt = rows.int64(2);
        r.updatedAt = rows.int64(3);
        r.lastUsedAt = rows.optionalInt64(4);
        r.archivedAt = rows.optionalInt64(5);
        r.deletedAt = rows.optionalInt64(6);
        r.favorite = rows.int64(7) != 0;
        r.watchtowerIgnored = rows.int64(8) != 0;
        r.aiReadable = rows.int64(9) != 0;
        r.aiUseOnly = rows.int64(10) != 0;
        try {
            item.head = openRecord<StoredHead>(session, headBinding(r.id, vaultId, r.version),
                                               rows.blob(11), "item head");
            item.body = openRecord<StoredBody>(session, bodyBinding(r.id, vaultId, r.version),
                                               rows.blob(12), "item content");
        } catch (const CoreError& e) {
            // One damaged row must not hide the rest of the vault.
            if (e.kind() != CoreError::Kind::corrupted)
                throw;
            index.unreadable.emplace(r.id, e.message());
            wipeItem(item);
            continue;
        }
        const std::string id = r.id;
        index.items.emplace(id, std::move(item));
    }

    auto files = db.query(
        "SELECT id, item_id, created_at, meta FROM attachments WHERE vault_id = ? "
        "ORDER BY created_at, rowid",
        vaultId);
    while (files.step()) {
        const std::string id = files.text(0);
        const std::string itemId = files.text(1);
        auto it = index.items.find(itemId);
        if (it == index.items.end())
            continue;
        AttachmentMeta meta;
        try {
            meta = openRecord<AttachmentMeta>(session, attachmentMetaBinding(id, vaultId),
                                              files.blob(3), "attachment");
        } catch (const CoreError& e) {
            if (e.kind() != CoreError::Kind::corrupted)
                throw;
            continue;  // reading it fails with the reason
        }
        if (meta.itemId != itemId)
            continue;  // a file moved under another item: not this item's
        it->second.attachments.push_back(
            {id, std::move(meta.fileName), std::move(meta.mimeType), meta.size, files.int64(2)});
    }
    for (auto& [id, item] : index.items)
        item.refresh();
    return index;
}

void wipeItem(IndexedItem& item) {
    wipeValue(item.head);
    wipeValue(item.body);
    wipeValue(item.attachments);
    wipeValue(item.summary);
    wipeValue(item.searchText);
}

void wipeIndex(std::map<std::string, VaultIndex>& vaults) {
    for (auto& [vaultId, v] : vaults) {
        for (auto& [id, item] : v.items)
            wipeItem(item);
    }
    vaults.clear();
}

}  // namespace core::items
