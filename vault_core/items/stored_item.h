#pragma once

// How an item lies in the store. In the clear (columns of `items`): id,
// vault, version, times and the state flags. Sealed, each bound to its row
// and version: the list facts (head) and the content (body). Earlier versions
// (item_history.content) and attachments (meta, data) are sealed the same way.
//
// A sealed value is a format byte followed by the record in the bridge's byte
// layout, so reading one costs no parsing beyond the wire decoder.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vault_core/crypto/aead.h"
#include "vault_core/items/item_records.h"

namespace core {
class Session;
}

namespace core::items {

// The clear columns of one item row.
struct ItemRow {
    std::string id;
    std::string vaultId;
    uint32_t version = 1;
    int64_t createdAt = 0;  // 0: none recorded
    int64_t updatedAt = 0;
    std::optional<int64_t> lastUsedAt;
    std::optional<int64_t> archivedAt;
    std::optional<int64_t> deletedAt;
    bool favorite = false;
    bool watchtowerIgnored = false;
    bool aiReadable = false;
    bool aiUseOnly = false;
    bool operator==(const ItemRow&) const = default;
};

// items.head: what a list row shows.
struct StoredHead {
    std::string title;
    std::optional<std::string> subtitle;
    std::vector<std::string> tags;
    // The host of the item's main site, once known (filled by writes and by
    // the host backfill).
    std::optional<std::string> host;
    WIRE_RECORD(StoredHead, title, subtitle, tags, host)
};

// items.body: the content.
struct StoredBody {
    ItemBodyDto body;
    std::vector<CustomFieldDto> customFields;
    std::optional<ReminderDto> reminder;
    // When a recurring reminder that repeats every N days was set: its first
    // due time counts from here until it is first marked done.
    std::optional<int64_t> reminderSetAt;
    // When the item's password last changed, as far as this store saw it.
    std::optional<int64_t> passwordChangedAt;
    WIRE_RECORD(StoredBody, body, customFields, reminder, reminderSetAt, passwordChangedAt)
};

// item_history.content: the item as it was at one version. The owner's id
// inside binds the version to its item.
struct HistorySnapshot {
    std::string itemId;
    StoredHead head;
    StoredBody body;
    bool favorite = false;
    WIRE_RECORD(HistorySnapshot, itemId, head, body, favorite)
};

// attachments.meta. The owner's id inside the sealed value binds the file to
// its item: a row moved under another item no longer opens.
struct AttachmentMeta {
    std::string itemId;
    std::string fileName;
    std::string mimeType;
    int64_t size = 0;
    WIRE_RECORD(AttachmentMeta, itemId, fileName, mimeType, size)
};

// The format byte in front of every sealed record of this module.
inline constexpr uint8_t kStoredFormat = 1;

template <class T>
std::vector<uint8_t> encodeStored(const T& value) {
    wire::Writer w;
    w.u8(kStoredFormat);
    wire::put(w, value);
    return w.toVector();
}

// corrupted when the bytes are not a record of this format.
[[noreturn]] void throwUndecodable(std::string_view what);

template <class T>
T decodeStored(std::string_view plaintext, std::string_view what) {
    try {
        wire::Reader r(reinterpret_cast<const uint8_t*>(plaintext.data()), plaintext.size());
        if (r.u8() != kStoredFormat)
            throwUndecodable(what);
        T value = wire::get<T>(r);
        if (r.remaining() != 0)
            throwUndecodable(what);
        return value;
    } catch (const wire::DecodeError&) {
        throwUndecodable(what);
    }
}

// The bindings of the sealed values (table, column, row id, vault, version).
inline crypto::RowBinding headBinding(std::string_view id, std::string_view vault,
                                      uint64_t version) {
    return {"items", "head", id, vault, version};
}
inline crypto::RowBinding bodyBinding(std::string_view id, std::string_view vault,
                                      uint64_t version) {
    return {"items", "body", id, vault, version};
}
inline crypto::RowBinding historyBinding(std::string_view historyId, std::string_view vault,
                                         uint64_t version) {
    return {"item_history", "content", historyId, vault, version};
}
// Attachment rows are written once; their version column stays 1.
inline constexpr uint64_t kAttachmentVersion = 1;
inline crypto::RowBinding attachmentMetaBinding(std::string_view id, std::string_view vault) {
    return {"attachments", "meta", id, vault, kAttachmentVersion};
}
inline crypto::RowBinding attachmentDataBinding(std::string_view id, std::string_view vault) {
    return {"attachments", "data", id, vault, kAttachmentVersion};
}
inline crypto::RowBinding aiLogBinding(std::string_view id) {
    return {"ai_access_log", "entry", id, "", 1};
}

// The head and the body of one item row, sealed for its vault and bound to the row.
std::vector<uint8_t> sealHead(const Session& s, const ItemRow& row, const StoredHead& head);
std::vector<uint8_t> sealBody(const Session& s, const ItemRow& row, const StoredBody& body);

}  // namespace core::items
