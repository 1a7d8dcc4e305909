#include "vault_core/items/item_index.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>

#include "vault_core/common/core_error.h"
#include "vault_core/items/item_fields.h"
#include "vault_core/items/reminder_schedule.h"
#include "vault_core/items/secure_wipe.h"
#include "vault_core/items/site_facts.h"
#include "vault_core/items/text_fold.h"

namespace core::items {

ItemSummary summarize(const ItemRow& row, const StoredHead& head, const StoredBody& body) {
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
    wipeValue(foldedTitle);
    foldedTitle = folded(head.title);
}

ItemDetail IndexedItem::detail() const {
    return {summary, body.body, body.customFields, attachments, SecurityDto{}, body.reminder};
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

namespace {

// Runs f(i) for i in [0, n) on a few threads when n is large: opening the
// items of a big vault is most of what the first use after an unlock costs.
template <class F>
void parallelFor(size_t n, F&& f) {
    constexpr size_t kChunk = 256;
    const size_t threads =
        n < 2 * kChunk ? 1 : std::min<size_t>(4, std::max(1u, std::thread::hardware_concurrency()));
    std::atomic<size_t> next{0};
    std::exception_ptr failure;
    std::mutex failureMutex;
    auto work = [&] {
        try {
            for (size_t begin; (begin = next.fetch_add(kChunk)) < n;) {
                const size_t end = std::min(begin + kChunk, n);
                for (size_t i = begin; i < end; ++i)
                    f(i);
            }
        } catch (...) {
            std::lock_guard lock(failureMutex);
            if (!failure)
                failure = std::current_exception();
            next = n;
        }
    };
    std::vector<std::thread> helpers;
    for (size_t t = 1; t < threads; ++t)
        helpers.emplace_back(work);
    work();
    for (auto& h : helpers)
        h.join();
    if (failure)
        std::rethrow_exception(failure);
}

struct SealedRow {
    IndexedItem* item;  // in the index already, head and body still to open
    std::vector<uint8_t> head;
    std::vector<uint8_t> body;
    std::optional<std::string> unreadable;
};

}  // namespace

VaultIndex loadVaultIndex(store::Database& db, const Session& session, const std::string& vaultId,
                          uint64_t identity) {
    VaultIndex index;
    index.identity = identity;
    // The items go into the index first, so that opening them fills them
    // where they will stay.
    std::vector<SealedRow> rows;
    {
        auto count = db.query("SELECT count(*) FROM items WHERE vault_id = ?", vaultId);
        count.step();
        const auto n = static_cast<size_t>(count.int64(0));
        index.items.reserve(n);
        rows.reserve(n);
        auto q = db.query(
            "SELECT id, version, created_at, updated_at, last_used_at, archived_at, deleted_at, "
            "favorite, watchtower_ignored, ai_readable, ai_use_only, head, body "
            "FROM items WHERE vault_id = ?",
            vaultId);
        while (q.step()) {
            auto [it, fresh] = index.items.try_emplace(q.text(0));
            ItemRow& r = it->second.row;
            r.id = it->first;
            r.vaultId = vaultId;
            r.version = static_cast<uint32_t>(q.int64(1));
            r.createdAt = q.int64(2);
            r.updatedAt = q.int64(3);
            r.lastUsedAt = q.optionalInt64(4);
            r.archivedAt = q.optionalInt64(5);
            r.deletedAt = q.optionalInt64(6);
            r.favorite = q.int64(7) != 0;
            r.watchtowerIgnored = q.int64(8) != 0;
            r.aiReadable = q.int64(9) != 0;
            r.aiUseOnly = q.int64(10) != 0;
            rows.push_back({&it->second, q.blob(11), q.blob(12), std::nullopt});
        }
    }

    // Attachment facts by item (few, opened here).
    std::unordered_map<std::string, std::vector<AttachmentDto>> files;
    {
        auto q = db.query(
            "SELECT id, item_id, created_at, meta FROM attachments WHERE vault_id = ? "
            "ORDER BY created_at, rowid",
            vaultId);
        while (q.step()) {
            const std::string id = q.text(0);
            const std::string itemId = q.text(1);
            AttachmentMeta meta;
            try {
                meta = openRecord<AttachmentMeta>(session, attachmentMetaBinding(id, vaultId),
                                                  q.blob(3), "attachment");
            } catch (const CoreError& e) {
                if (e.kind() != CoreError::Kind::corrupted)
                    throw;
                continue;  // reading it fails with the reason
            }
            if (meta.itemId != itemId)
                continue;  // a file moved under another item: not this item's
            files[itemId].push_back(
                {id, std::move(meta.fileName), std::move(meta.mimeType), meta.size, q.int64(2)});
        }
    }

    parallelFor(rows.size(), [&](size_t i) {
        SealedRow& sealed = rows[i];
        IndexedItem& item = *sealed.item;
        const ItemRow& r = item.row;
        try {
            item.head = openRecord<StoredHead>(session, headBinding(r.id, vaultId, r.version),
                                               sealed.head, "item head");
            item.body = openRecord<StoredBody>(session, bodyBinding(r.id, vaultId, r.version),
                                               sealed.body, "item content");
        } catch (const CoreError& e) {
            // One damaged row must not hide the rest of the vault.
            if (e.kind() != CoreError::Kind::corrupted)
                throw;
            sealed.unreadable = e.message();
            wipeItem(item);
            return;
        }
        if (auto f = files.find(r.id); f != files.end())
            item.attachments = f->second;
        item.refresh();
    });

    for (auto& sealed : rows) {
        if (!sealed.unreadable)
            continue;
        std::string id = sealed.item->row.id;
        index.items.erase(id);
        index.unreadable.emplace(std::move(id), std::move(*sealed.unreadable));
    }
    return index;
}

void wipeItem(IndexedItem& item) {
    wipeValue(item.head);
    wipeValue(item.body);
    wipeValue(item.attachments);
    wipeValue(item.summary);
    wipeValue(item.searchText);
    wipeValue(item.foldedTitle);
}

void wipeIndex(std::map<std::string, VaultIndex>& vaults) {
    for (auto& [vaultId, v] : vaults) {
        for (auto& [id, item] : v.items)
            wipeItem(item);
    }
    vaults.clear();
}

}  // namespace core::items
