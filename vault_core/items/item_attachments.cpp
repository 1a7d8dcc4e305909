// Files attached to items: sealed with the item's vault key, each bound to
// its own row and, through its sealed facts, to its item.

#include "vault_core/items/item_attachments.h"

#include "vault_core/common/core_error.h"
#include "vault_core/crypto/random.h"
#include "vault_core/items/item_changes.h"
#include "vault_core/items/item_input.h"
#include "vault_core/items/items_internal.h"
#include "vault_core/items/secure_wipe.h"

namespace core::items {

using store::Database;

namespace {

// Counted in bytes after trimming, so a name in a multi-byte encoding reaches the limit with fewer
// characters; 255 passes and 256 is refused.
constexpr size_t kMaxNameBytes = 255;

}  // namespace

// Cuts blanks from both ends only; blanks inside the name stay. For "  a b.txt\n" the first kept
// index is 2 and the last is 8, so 8 - 2 + 1 = 7 bytes remain: "a b.txt".
std::string checkedAttachmentName(const std::string& name) {
    const size_t first = name.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        throw CoreError::invalidInput("the file name is empty");
    std::string trimmed = name.substr(first, name.find_last_not_of(" \t\r\n") - first + 1);
    if (trimmed.size() > kMaxNameBytes)
        throw CoreError::invalidInput("the file name is longer than 255 bytes");
    return trimmed;
}

std::string checkedAttachmentType(const std::string& type) {
    const size_t first = type.find_first_not_of(" \t\r\n");
    // A blank type is not an error, unlike a blank name: the generic binary type takes its place.
    if (first == std::string::npos)
        return "application/octet-stream";
    std::string trimmed = type.substr(first, type.find_last_not_of(" \t\r\n") - first + 1);
    if (trimmed.size() > kMaxNameBytes)
        throw CoreError::invalidInput("the file type is longer than 255 bytes");
    return trimmed;
}

// Zero bytes pass, so an empty file can be attached.
void checkAttachmentSize(size_t bytes) {
    if (bytes > kMaxAttachmentBytes) {
        throw CoreError::invalidInput(
            "the file is larger than 50 MiB (52428800 bytes); attach a smaller file");
    }
}

// Must run inside the caller's write transaction. The item id goes into a plain column, which
// queries match on, and also into the sealed facts, where readAttachment compares it. Facts and
// content are sealed separately, each under its own binding made from the attachment and vault
// ids, so a reader has to rebuild the same bindings.
void insertAttachmentRow(Database& db, const Session& s, const std::string& itemId,
                         const std::string& vaultId, const AttachmentDto& dto,
                         std::span<const uint8_t> content) {
    // The name, type and size are stored only in here; the plain columns hold ids, version and
    // creation time.
    const auto meta = encodeStored(AttachmentMeta{itemId, dto.fileName, dto.mimeType, dto.size});
    db.run(
        "INSERT INTO attachments (id, item_id, vault_id, version, created_at, meta, data) "
        "VALUES (?, ?, ?, ?, ?, ?, ?)",
        dto.id, itemId, vaultId, kAttachmentVersion, dto.createdAt,
        s.sealForVault(attachmentMetaBinding(dto.id, vaultId), meta),
        s.sealForVault(attachmentDataBinding(dto.id, vaultId), content));
}

AttachmentDto ItemAttachments::addAttachment(const std::string& itemId, const std::string& fileName,
                                             const std::string& mimeType,
                                             std::span<const uint8_t> content,
                                             const std::optional<std::string>& vaultId) {
    // All input is checked before the session is entered, so a refused file takes no lock and
    // writes nothing.
    const std::string name = checkedAttachmentName(fileName);
    const std::string type = checkedAttachmentType(mimeType);
    checkAttachmentSize(content.size());
    return _account.withSession([&](const Session& s) {
        const std::string vault = _memory.openScope(s, VaultScope::of(vaultId)).front();
        // Held until the lambda returns, so the lookup, the stored row and the memory edit form
        // one step for other writers using this mutex.
        std::lock_guard writer(_changes.writeMutex());
        // The pointer is dropped; the lookup is made for its own outcome, before anything is
        // written.
        _memory.readIndex([&] { return &_memory.itemIn(vault, itemId); });
        const int64_t now = _account.now();
        AttachmentDto dto{crypto::randomUuid(), name, type, static_cast<int64_t>(content.size()),
                          now};
        // The row and the vault's new time are written in one call. If either throws, the memory
        // edit below is not reached, so memory does not list a file that was not stored.
        _account.store().write([&](Database& db) {
            insertAttachmentRow(db, s, itemId, vault, dto, content);
            touchVault(db, vault, now);
        });
        _memory.editIndexed(vault, itemId,
                            [&](IndexedItem& item) { item.attachments.push_back(dto); });
        return dto;
    });
}

// Takes no writer lock and does not consult the index: the row in the store is the source.
std::vector<uint8_t> ItemAttachments::readAttachment(const std::string& itemId,
                                                     const std::string& attachmentId,
                                                     const std::optional<std::string>& vaultId) {
    return _account.withSession([&](const Session& s) {
        const std::string vault = _memory.openScope(s, VaultScope::of(vaultId)).front();
        return _account.store().read([&](Database& db) {
            auto q = db.query(
                "SELECT meta, data FROM attachments WHERE id = ? AND item_id = ? AND vault_id = ?",
                attachmentId, itemId, vault);
            // An attachment that exists under another item or vault ends here too, just like an
            // unknown id.
            if (!q.step())
                throw CoreError::notFound();
            std::string metaPlain =
                s.openForVault(attachmentMetaBinding(attachmentId, vault), q.blob(0));
            AttachmentMeta meta = decodeStored<AttachmentMeta>(metaPlain, "attachment");
            wipeValue(metaPlain);
            // The query matched only the plain item_id column; this compares the id sealed with
            // the facts, and does so before the content is opened.
            if (meta.itemId != itemId) {
                throw CoreError::corrupted("attachment " + attachmentId +
                                           " does not belong to this item; the vault file may "
                                           "have been altered");
            }
            std::string data =
                s.openForVault(attachmentDataBinding(attachmentId, vault), q.blob(1));
            // The caller gets its own plaintext copy, and the string it came from is wiped.
            std::vector<uint8_t> out(data.begin(), data.end());
            wipeValue(data);
            return out;
        });
    });
}

void ItemAttachments::removeAttachment(const std::string& itemId, const std::string& attachmentId,
                                       const std::optional<std::string>& vaultId) {
    _account.withSession([&](const Session& s) {
        const std::string vault = _memory.openScope(s, VaultScope::of(vaultId)).front();
        std::lock_guard writer(_changes.writeMutex());
        _account.store().write([&](Database& db) {
            db.run("DELETE FROM attachments WHERE id = ? AND item_id = ? AND vault_id = ?",
                   attachmentId, itemId, vault);
            // Read straight after the DELETE, so the count belongs to that statement. Throwing
            // here also skips the vault's time change and the memory edit.
            if (db.changes() == 0)
                throw CoreError::notFound();
            touchVault(db, vault, _account.now());
        });
        // Reached only after the store write has returned; erasing an id that the list lacks
        // changes nothing.
        _memory.editIndexed(vault, itemId, [&](IndexedItem& item) {
            std::erase_if(item.attachments,
                          [&](const AttachmentDto& a) { return a.id == attachmentId; });
        });
    });
}

}  // namespace core::items
