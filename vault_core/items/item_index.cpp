/*
 * Turns a vault's sealed item rows into a searchable copy in memory and keeps that copy up to
 * date. Rows are read in ranges of sealed bytes, each range is opened into its own OpenedRange,
 * titles first or whole items at once, and the gather functions move the results into one
 * VaultIndex. Order matters: attachments are grouped before contents are opened, list keys are
 * used before gatherSealedTexts wipes them, and titles are indexed after the items are gathered. A
 * corrupted row is set aside with its reason instead of ending the pass. Decrypted text is wiped
 * explicitly, since freeing memory does not clear it.
 */
#include "vault_core/items/item_index.h"

#include <algorithm>
#include <exception>
#include <thread>

#include "vault_core/common/core_error.h"
#include "vault_core/items/item_fields.h"
#include "vault_core/items/reminder_schedule.h"
#include "vault_core/items/secure_wipe.h"
#include "vault_core/items/site_facts.h"
#include "vault_core/items/text_fold.h"

namespace core::items {

namespace {

// The facts a summary takes from the content rather than the row or head.
void deriveFromBody(ItemSummary& summary, const StoredBody& body) {
    // Call this after the head is set: the two-factor check prefers summary.host and falls back to
    // the content only when that is absent.
    const auto due = reminders::dueFacts(body.reminder, body.reminderSetAt);
    // Known two-factor sites are judged by the content, also before a
    // backfill has stored the host.
    const auto site = summary.host ? summary.host : primaryHost(body.body);
    summary.kind = std::string(body.body.kindText());
    summary.supportsTwoFactor = site && supportsTwoFactor(*site);
    const auto* login = body.body.as<ItemBodyDto_Login>();
    // Looks at the login's own seed only; an "otp" custom field, which hasTotpSeed counts, does
    // not set this flag.
    summary.hasTotp = login && login->totp && !login->totp->empty();
    summary.reminderDueAt = due.dueAt;
    summary.reminderLeadDays = due.leadDays;
}

}  // namespace

// The counterpart of setRow. A summary without a vault id gives a row with an empty one. A clear
// column added to ItemRow has to be added in both, or it is lost when an item passes through them.
ItemRow IndexedItem::row() const {
    return {
        .id = summary.id,
        .vaultId = summary.vaultId.value_or(std::string()),
        .version = summary.version,
        .createdAt = summary.createdAt,
        .updatedAt = summary.updatedAt,
        .lastUsedAt = summary.lastUsedAt,
        .archivedAt = summary.archivedAt,
        .deletedAt = summary.deletedAt,
        .favorite = summary.favorite,
        .watchtowerIgnored = summary.watchtowerIgnored,
        .aiReadable = summary.aiReadable,
        .aiUseOnly = summary.aiUseOnly,
    };
}

StoredHead IndexedItem::head() const {
    return {summary.title, summary.subtitle, summary.tags, summary.host};
}

void IndexedItem::setRow(const ItemRow& row) {
    summary.id = row.id;
    summary.vaultId = row.vaultId;
    summary.version = row.version;
    summary.createdAt = row.createdAt;
    summary.updatedAt = row.updatedAt;
    summary.lastUsedAt = row.lastUsedAt;
    summary.archivedAt = row.archivedAt;
    summary.deletedAt = row.deletedAt;
    summary.favorite = row.favorite;
    summary.watchtowerIgnored = row.watchtowerIgnored;
    summary.aiReadable = row.aiReadable;
    summary.aiUseOnly = row.aiUseOnly;
}

// The old values are wiped before the moves, because assigning over a string may free its buffer
// with the text still in it. `head` is taken by value, so wiping the summary cannot touch the
// source.
void IndexedItem::setHead(StoredHead head) {
    wipeValue(summary.title);
    wipeValue(summary.subtitle);
    wipeValue(summary.tags);
    wipeValue(summary.host);
    summary.title = std::move(head.title);
    summary.subtitle = std::move(head.subtitle);
    summary.tags = std::move(head.tags);
    summary.host = std::move(head.host);
}

// Goes through a temporary IndexedItem so that the row and head are mapped by the same code as for
// items in memory. The head must be set before deriveFromBody, which reads the host.
ItemSummary summarize(const ItemRow& row, const StoredHead& head, const StoredBody& body) {
    IndexedItem item;
    item.setRow(row);
    item.setHead(head);
    deriveFromBody(item.summary, body);
    return std::move(item.summary);
}

// For an item whose title may have changed. refreshContent alone leaves foldedTitle as it is,
// which suits the opening passes: they have set it already.
void IndexedItem::refresh() {
    refreshContent();
    wipeValue(foldedTitle);
    foldedTitle = folded(summary.title);
}

void IndexedItem::refreshContent() {
    refreshFacts();
    refreshSearchText();
}

void IndexedItem::refreshFacts() {
    deriveFromBody(summary, body);
}

// Attachment names are part of the text, so the files must be attached before this runs. The
// result stays in the item only until SearchTexts::add takes it over.
void IndexedItem::refreshSearchText() {
    wipeValue(searchText);
    searchText = items::searchText(summary, body.body, body.customFields, attachments);
}

// Copies the content and leaves the SecurityDto at its defaults; nothing is computed for it here.
ItemDetail IndexedItem::detail() const {
    return {summary, body.body, body.customFields, attachments, SecurityDto{}, body.reminder};
}

namespace {

// Keeps the lowest kTitleTagBits bits of a keyed digest. If that were 4 bits, a digest of 0x2B
// would give 0xB, as would 0x3B: different titles can share a tag, so a match has to be confirmed
// against the opened title, as openLooked does.
int64_t titleTag(const crypto::TagKey& key, std::string_view foldedTitle) {
    const uint64_t digest = key.digest("items.title_tag", foldedTitle);
    return static_cast<int64_t>(digest & ((uint64_t{1} << kTitleTagBits) - 1));
}

}  // namespace

int64_t titleTag(const Session& s, std::string_view vaultId, std::string_view foldedTitle) {
    return titleTag(s.vaultTagKey(vaultId), foldedTitle);
}

// Folds first, so titles that fold alike get the same tag. The folded copy is wiped because it is
// as readable as the title.
int64_t titleTagOf(const Session& s, std::string_view vaultId, std::string_view title) {
    std::string f = folded(title);
    const int64_t tag = titleTag(s, vaultId, f);
    wipeValue(f);
    return tag;
}

namespace {

// Opens a sealed value and decodes it. The plain text is wiped on both ways out, also when
// decoding throws; a failure to open throws before there is any plain text.
template <class T>
T openRecord(const Session& s, const crypto::RowBinding& binding, std::span<const uint8_t> sealed,
             std::string_view what) {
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

// Lowest and highest rowid of the vault, both inclusive, or nullopt when it has no rows. Rows of
// other vaults may lie between them, so readers of the span still filter by vault.
std::optional<std::pair<int64_t, int64_t>> sealedRowBounds(store::Database& db,
                                                           const std::string& vaultId) {
    // Each a probe of the vault's index, which holds the rowids in order.
    auto low =
        db.query("SELECT rowid FROM items WHERE vault_id = ? ORDER BY rowid LIMIT 1", vaultId);
    if (!low.step())
        return std::nullopt;
    auto high =
        db.query("SELECT rowid FROM items WHERE vault_id = ? ORDER BY rowid DESC LIMIT 1", vaultId);
    if (!high.step())
        return std::nullopt;
    return std::make_pair(low.int64(0), high.int64(0));
}

namespace {

// The rows of items that match `where`: the clear columns (readRow), then
// the head, the content and the title tag.
std::string rowQuery(std::string_view where) {
    return "SELECT id, version, created_at, updated_at, last_used_at, archived_at, deleted_at, "
           "favorite, watchtower_ignored, ai_readable, ai_use_only, head, body, title_tag "
           "FROM items WHERE " +
           std::string(where);
}
// Positions in the select list of rowQuery. A column added before them shifts these three and the
// numbers in readRow, so they have to change together.
constexpr int kHeadColumn = 11;
constexpr int kBodyColumn = 12;
constexpr int kTagColumn = 13;

// Fills the clear columns from positions 0 to 10 of rowQuery. The vault id is not selected; the
// caller passes the one its query filtered by.
void readRow(const store::Statement& q, const std::string& vaultId, ItemRow& r) {
    r.id = q.text(0);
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
}

}  // namespace

// Hands over ranges of kOpenRange rows each, the last with what is left. The sealed values of a
// range lie one after another in one buffer, and each row notes their offsets and sizes. `each`
// gets the range by move and runs while the query is still open.
void readSealedRows(store::Database& db, const std::string& vaultId, int64_t first, int64_t last,
                    const std::function<void(SealedRange&&)>& each) {
    // A walk of the table in rowid order (the `+` keeps the vault's index out
    // of it: through the index, each row would be a search of the table).
    auto q = db.query(rowQuery("rowid >= ? AND rowid <= ? AND +vault_id = ? ORDER BY rowid"), first,
                      last, vaultId);
    std::optional<SealedRange> range;
    size_t lastBytes = 0;
    while (q.step()) {
        const std::span<const uint8_t> head = q.blobView(kHeadColumn),
                                       body = q.blobView(kBodyColumn);
        // A full range is handed over only when a further row has arrived, so a row count that is
        // an exact multiple of kOpenRange ends without an empty range.
        if (range && range->rows.size() == kOpenRange) {
            lastBytes = range->bytes.size();
            each(std::move(*range));
            range.reset();
        }
        if (!range) {
            range.emplace();
            range->rows.reserve(kOpenRange);
            // Room for a range of rows like the last range, or like this row:
            // growing the buffer as it fills would copy it several times.
            const size_t guess = std::max(lastBytes, kOpenRange * (head.size() + body.size()));
            // A quarter is added for rows larger than the estimate: a guess of 1,000,000 bytes
            // reserves 1,250,000.
            range->bytes.reserve(guess + guess / 4);
        }
        SealedRow& sealed = range->rows.emplace_back();
        readRow(q, vaultId, sealed.row);
        // An absent tag becomes kNoTitleTag, which the opening passes compare with the tag they
        // compute.
        sealed.titleTag = q.optionalInt64(kTagColumn).value_or(kNoTitleTag);
        std::vector<uint8_t>& bytes = range->bytes;
        // Takes the offset before inserting. The blob views belong to the statement's current row,
        // so the bytes must be copied before the next step.
        const auto append = [&](std::span<const uint8_t> value, uint32_t& at, uint32_t& size) {
            at = static_cast<uint32_t>(bytes.size());
            size = static_cast<uint32_t>(value.size());
            bytes.insert(bytes.end(), value.begin(), value.end());
        };
        append(head, sealed.headAt, sealed.headSize);
        append(body, sealed.bodyAt, sealed.bodySize);
    }
    if (range)
        each(std::move(*range));
}

void readSealedRows(store::Database& db, const std::string& vaultId, int64_t first, int64_t last,
                    std::vector<SealedRange>& out) {
    readSealedRows(db, vaultId, first, last,
                   [&](SealedRange&& range) { out.push_back(std::move(range)); });
}

size_t countSealedRows(store::Database& db, const std::string& vaultId, int64_t first,
                       int64_t last) {
    // Through the vault's index, which holds the rowids in order.
    auto q = db.query("SELECT count(*) FROM items WHERE vault_id = ? AND rowid >= ? AND rowid <= ?",
                      vaultId, first, last);
    q.step();
    return static_cast<size_t>(q.int64(0));
}

// Also true for a vault without rows.
bool allRowsTagged(store::Database& db, const std::string& vaultId) {
    auto q =
        db.query("SELECT 1 FROM items WHERE vault_id = ? AND title_tag IS NULL LIMIT 1", vaultId);
    return !q.step();
}

// The order by creation time, then rowid, carries through groupSealedAttachments to the order in
// which an item lists its files.
std::vector<SealedAttachment> readSealedAttachments(store::Database& db,
                                                    const std::string& vaultId) {
    std::vector<SealedAttachment> out;
    auto files = db.query(
        "SELECT id, item_id, created_at, meta FROM attachments WHERE vault_id = ? "
        "ORDER BY created_at, rowid",
        vaultId);
    while (files.step())
        out.push_back({files.text(0), files.text(1), files.int64(2), files.blob(3)});
    return out;
}

// Appends the parts in the order given, so they must come in rowid order for the ranges to stay in
// that order. A part may end in a short range; row numbers are range * kOpenRange + k, so such a
// range leaves a gap in them.
void joinSealedParts(SealedVault& vault, std::vector<std::vector<SealedRange>>& parts) {
    size_t n = vault.ranges.size();
    for (const auto& part : parts)
        n += part.size();
    vault.ranges.reserve(n);
    for (auto& part : parts) {
        for (SealedRange& range : part) {
            vault.rowCount += range.rows.size();
            vault.ranges.push_back(std::move(range));
        }
        part.clear();
    }
    // One slot for each range. The opening passes write only to the slot of their own range and
    // hold references into this vector, so it must not be resized while they run.
    vault.opened.resize(vault.ranges.size());
}

// Stores positions in vault.attachments, not copies, so it has to run again whenever that list
// changes, and before the contents are opened.
void groupSealedAttachments(SealedVault& vault) {
    vault.filesOf.clear();
    for (size_t i = 0; i < vault.attachments.size(); ++i)
        vault.filesOf[vault.attachments[i].itemId].push_back(static_cast<uint32_t>(i));
}

// The first pass: opens only the heads and keeps the folded titles, so titles are known before any
// content is opened. A corrupted row goes to `unreadable` and gets no head, so `heads` can be
// shorter than the range; OpenedHead::row, not the position, leads back to the sealed row.
void openSealedHeads(const Session& session, SealedVault& vault, size_t range) {
    OpenedRange& opened = vault.opened.at(range);
    const size_t rows = vault.ranges.at(range).rows.size();
    if (rows == 0)
        return;
    opened.heads.reserve(rows);
    // All rows of a range are of one vault, so its first row gives the tag key for them all.
    const crypto::TagKey& tags =
        session.vaultTagKey(vault.rowAt(static_cast<uint32_t>(range * kOpenRange)).row.vaultId);
    for (size_t k = 0; k < rows; ++k) {
        const auto i = static_cast<uint32_t>(range * kOpenRange + k);
        const ItemRow& r = vault.rowAt(i).row;
        StoredHead head;
        try {
            head = openRecord<StoredHead>(session, headBinding(r.id, r.vaultId, r.version),
                                          vault.headOf(i), "item head");
        } catch (const CoreError& e) {
            // One damaged row must not hide the rest of the vault.
            if (e.kind() != CoreError::Kind::corrupted)
                throw;
            opened.unreadable.emplace_back(r.id, e.message());
            continue;
        }
        OpenedHead& h = opened.heads.emplace_back();
        h.row = i;
        // Titles lie end to end in one string: "bank" and then "mail" give begin 0, size 4 and
        // begin 4, size 4. Offsets are kept rather than views, since the string may move as it
        // grows.
        h.titleBegin = static_cast<uint32_t>(opened.titles.size());
        appendFolded(opened.titles, head.title);
        h.titleSize = static_cast<uint32_t>(opened.titles.size() - h.titleBegin);
        h.trashed = r.deletedAt.has_value();
        wipeValue(head);
        // titleOf needs titleBegin and titleSize, so this comes after both are set. A tag that
        // differs from the stored one is queued here and reaches writeTitleTags by way of
        // gatherSealedItems.
        if (const int64_t tag = titleTag(tags, opened.titleOf(h)); tag != vault.rowAt(i).titleTag)
            opened.retags.emplace_back(i, tag);
    }
}

namespace {

// The file's entry, or nullopt when its sealed name does not open or names
// another item (reading it then fails with the reason).
std::optional<AttachmentDto> openAttachment(const Session& session, const std::string& vaultId,
                                            const SealedAttachment& file) {
    AttachmentMeta meta;
    try {
        meta = openRecord<AttachmentMeta>(session, attachmentMetaBinding(file.id, vaultId),
                                          file.meta, "attachment");
    } catch (const CoreError& e) {
        // Only a corrupted name is passed over, so that one damaged file does not cost the item.
        // Other errors go on to the caller.
        if (e.kind() != CoreError::Kind::corrupted)
            throw;
        return std::nullopt;
    }
    if (meta.itemId != file.itemId)
        return std::nullopt;  // a file moved under another item: not this item's
    return AttachmentDto{file.id, std::move(meta.fileName), std::move(meta.mimeType), meta.size,
                         file.createdAt};
}

// Puts the search text of the item of row `row` of range `range` in the range's slot of that row.
void placeText(OpenedRange& opened, size_t range, IndexedItem& item, uint32_t row) {
    // Slots are local to the range and row numbers run over the whole vault. If kOpenRange were
    // 100, row 205 of range 2 would be slot 5; with rows 203 and 204 unreadable, two empty slots
    // are put in first.
    const size_t slot = row - range * kOpenRange;
    while (opened.search.slots() < slot)
        opened.search.skip();
    opened.search.add(item);
    // Replaces the local slot set by add with the vault-wide one. It holds once gatherSealedTexts
    // has appended the ranges, each at range * kOpenRange.
    item.searchSlot = row;
}

// Attaches the item's files (vault.filesOf), oldest first.
void attachFiles(const Session& session, const SealedVault& vault, IndexedItem& item) {
    const auto files = vault.filesOf.find(item.id());
    if (files == vault.filesOf.end())
        return;
    for (const uint32_t at : files->second) {
        if (auto entry = openAttachment(session, item.vaultId(), vault.attachments.at(at)))
            item.attachments.push_back(std::move(*entry));
    }
}

// The item of a row whose head opened before: its head again (the first pass
// kept only the title) and its content; the files are not attached.
// corrupted when the content does not open.
IndexedItem openRow(const Session& session, const SealedVault& vault, const OpenedRange& range,
                    const OpenedHead& head) {
    const ItemRow& r = vault.rowAt(head.row).row;
    IndexedItem item;
    // Any failure wipes the half-opened item before it is passed on, so the callers need no wiping
    // of their own for this step.
    try {
        item.setHead(openRecord<StoredHead>(session, headBinding(r.id, r.vaultId, r.version),
                                            vault.headOf(head.row), "item head"));
        item.body = openRecord<StoredBody>(session, bodyBinding(r.id, r.vaultId, r.version),
                                           vault.bodyOf(head.row), "item content");
    } catch (...) {
        wipeItem(item);
        throw;
    }
    item.setRow(r);
    item.foldedTitle = range.titleOf(head);
    return item;
}

}  // namespace

namespace {

// The range's items in list order (OpenedRange::order).
void orderRange(OpenedRange& opened) {
    // Needs the final addresses of the items, as each key points at its item. Moving the map's
    // nodes later keeps those pointers valid; erasing an item would not.
    wipeKeys(opened.order);
    opened.order.reserve(opened.items.size());
    for (const auto& [id, item] : opened.items)
        opened.order.push_back(ListKey::of(item));
    std::sort(opened.order.begin(), opened.order.end(), listedBefore);
}

// Writes the summaries of a range's items as they are opened, into a buffer whose earlier
// sizes are zeroed as it grows (they hold decrypted titles); handed to the range at the end.
class ListedWriter {
public:
    // `_bytes` is declared before `_out`, which takes its address here. The callback copies the
    // old bytes before wiping them, since `old` is the buffer of `_bytes` itself. It captures
    // `this`, hence no copies of the writer.
    explicit ListedWriter(size_t rows)
        : _bytes(rows * kSummaryGuess),
          _out(_bytes.data(), _bytes.size(), [this](uint8_t* old, size_t size, size_t capacity) {
              std::vector<uint8_t> grown(capacity);
              if (size != 0)
                  std::memcpy(grown.data(), old, size);
              wipeValue(_bytes);
              _bytes.swap(grown);
              return _bytes.data();
          }) {}
    ListedWriter(const ListedWriter&) = delete;
    ListedWriter& operator=(const ListedWriter&) = delete;
    ~ListedWriter() { wipeValue(_bytes); }

    void add(const ItemSummary& summary) {
        wire::put(_out, summary);
        ++_count;
    }
    // Cuts the buffer down to what was written and gives it away, so this is the last call on a
    // writer. If it is never reached, the destructor wipes the buffer.
    void handTo(OpenedRange& range) {
        _bytes.resize(_out.size());
        range.listed = std::move(_bytes);
        range.listedCount = _count;
        _bytes.clear();
    }

private:
    // About what one summary takes, so that most ranges never grow their buffer.
    static constexpr size_t kSummaryGuess = 192;
    std::vector<uint8_t> _bytes;
    wire::Writer _out;
    size_t _count = 0;
};

// The second pass without a first: each row's head and content at once.
void openSealedRows(const Session& session, SealedVault& vault, size_t range) {
    OpenedRange& opened = vault.opened.at(range);
    const size_t rows = vault.ranges.at(range).rows.size();
    if (rows == 0)
        return;
    // `order` and `search` keep pointers to the items in this map. Its nodes stay where they are
    // even if it grows; the reservation only saves rehashing.
    opened.items.reserve(rows);
    opened.search.reserve(rows, 0);
    ListedWriter listed(rows);
    const crypto::TagKey& tags =
        session.vaultTagKey(vault.rowAt(static_cast<uint32_t>(range * kOpenRange)).row.vaultId);
    for (size_t k = 0; k < rows; ++k) {
        const auto i = static_cast<uint32_t>(range * kOpenRange + k);
        const ItemRow& r = vault.rowAt(i).row;
        IndexedItem item;
        try {
            item.setHead(openRecord<StoredHead>(session, headBinding(r.id, r.vaultId, r.version),
                                                vault.headOf(i), "item head"));
            item.body = openRecord<StoredBody>(session, bodyBinding(r.id, r.vaultId, r.version),
                                               vault.bodyOf(i), "item content");
        } catch (const CoreError& e) {
            wipeItem(item);
            if (e.kind() != CoreError::Kind::corrupted)
                throw;
            opened.unreadable.emplace_back(r.id, e.message());
            continue;
        }
        item.setRow(r);
        // refreshContent below does not fold the title, and the tag check and the list keys both
        // need it.
        item.foldedTitle = folded(item.summary.title);
        if (const int64_t tag = titleTag(tags, item.foldedTitle); tag != vault.rowAt(i).titleTag)
            opened.retags.emplace_back(i, tag);
        try {
            attachFiles(session, vault, item);
        } catch (...) {
            wipeItem(item);
            throw;
        }
        // Comes after attachFiles, as the search text takes in the attachment names, and before
        // the summary is written, which needs the derived facts.
        item.refreshContent();
        listed.add(item.summary);
        // Copied out first: the item, which holds the id, is moved into the map in the same call.
        std::string id = item.id();
        placeText(opened, range, opened.items.emplace(std::move(id), std::move(item)).first->second,
                  i);
    }
    listed.handTo(opened);
    orderRange(opened);
}

}  // namespace

// Opens a range whole, or, when the heads came first, goes on from them. In that case only rows
// whose head opened are visited, so a row already listed as unreadable is not tried again, and the
// tags were checked in the first pass.
void openSealedContents(const Session& session, SealedVault& vault, size_t range) {
    if (!vault.headsFirst) {
        openSealedRows(session, vault, range);
        return;
    }
    OpenedRange& opened = vault.opened.at(range);
    opened.items.reserve(opened.heads.size());
    opened.search.reserve(opened.heads.size(), 0);
    ListedWriter listed(opened.heads.size());
    for (const OpenedHead& head : opened.heads) {
        IndexedItem item;
        try {
            item = openRow(session, vault, opened, head);
        } catch (const CoreError& e) {
            if (e.kind() != CoreError::Kind::corrupted)
                throw;
            opened.unreadable.emplace_back(vault.rowAt(head.row).row.id, e.message());
            continue;
        }
        try {
            attachFiles(session, vault, item);
        } catch (...) {
            wipeItem(item);
            throw;
        }
        item.refreshContent();
        listed.add(item.summary);
        // As in openSealedRows, the id is copied because the item that holds it is moved.
        std::string id = item.id();
        placeText(opened, range, opened.items.emplace(std::move(id), std::move(item)).first->second,
                  head.row);
    }
    listed.handTo(opened);
    orderRange(opened);
}

ListedSummaries::~ListedSummaries() {
    for (std::vector<uint8_t>& range : ranges)
        wipeValue(range);
}

// Moves the written summaries out of the ranges in their order. It has to run after the contents
// are opened and before gatherSealedTexts, which wipes whatever is still there. The ranges are
// left empty, so a second call would give a count of 0.
std::shared_ptr<const ListedSummaries> takeListedSummaries(SealedVault& vault) {
    auto listed = std::make_shared<ListedSummaries>();
    listed->ranges.reserve(vault.opened.size());
    for (OpenedRange& opened : vault.opened) {
        listed->count += opened.listedCount;
        listed->bytes += opened.listed.size();
        listed->ranges.push_back(std::move(opened.listed));
        opened.listed.clear();
        opened.listedCount = 0;
    }
    return listed;
}

// Opens one item while the rest of its vault is still sealed or being opened, without adding it to
// the range. Needs the first pass of that range and the sealed bytes. Gives nullopt when the
// content is corrupted.
std::optional<IndexedItem> openedCopy(const Session& session, const SealedVault& vault,
                                      const OpenedHead& head) {
    const OpenedRange& range = vault.opened.at(head.row / kOpenRange);
    IndexedItem copy;
    try {
        copy = openRow(session, vault, range, head);
        attachFiles(session, vault, copy);
    } catch (const CoreError& e) {
        wipeItem(copy);
        if (e.kind() != CoreError::Kind::corrupted)
            throw;
        return std::nullopt;
    }
    // Only the facts: a single copy is not entered in SearchTexts, so its search text stays empty.
    copy.refreshFacts();
    return copy;
}

namespace {

// A row read for a look-up, its sealed values copied out of the statement.
struct LookedRow {
    ItemRow row;
    std::vector<uint8_t> head;
    std::vector<uint8_t> body;
    // Set for rows asked for by id. These are kept whatever their title; the others must also
    // match the folded title.
    bool byId = false;
};

// The item of a looked-up row that is one of the ids or holds the title,
// opened whole with its files; nullopt when it is neither or does not open.
std::optional<IndexedItem> openLooked(store::Database& db, const Session& session,
                                      const LookedRow& looked, const std::string* foldedTitle) {
    const ItemRow& r = looked.row;
    IndexedItem item;
    try {
        item.setHead(openRecord<StoredHead>(session, headBinding(r.id, r.vaultId, r.version),
                                            looked.head, "item head"));
        item.foldedTitle = folded(item.summary.title);
        // The head is enough to rule a row out, so the content of a row that only shares the tag
        // is never opened.
        if (!looked.byId && (!foldedTitle || item.foldedTitle != *foldedTitle)) {
            wipeItem(item);  // another title of the same tag
            return std::nullopt;
        }
        item.body = openRecord<StoredBody>(session, bodyBinding(r.id, r.vaultId, r.version),
                                           looked.body, "item content");
        auto files = db.query(
            "SELECT id, item_id, created_at, meta FROM attachments WHERE item_id = ? AND "
            "vault_id = ? ORDER BY created_at, rowid",
            r.id, r.vaultId);
        while (files.step()) {
            const SealedAttachment file{files.text(0), files.text(1), files.int64(2),
                                        files.blob(3)};
            if (auto entry = openAttachment(session, r.vaultId, file))
                item.attachments.push_back(std::move(*entry));
        }
    } catch (const CoreError& e) {
        wipeItem(item);
        if (e.kind() != CoreError::Kind::corrupted)
            throw;
        return std::nullopt;
    } catch (...) {
        wipeItem(item);
        throw;
    }
    item.setRow(r);
    item.refreshFacts();
    return item;
}

}  // namespace

// Finds items straight in the store, by id and optionally by title. nullopt means that the look-up
// could not settle the title, which differs from an empty list: that means nothing matched or
// opened. Unknown ids are left out without an error.
std::optional<std::vector<IndexedItem>> lookUpItems(store::Database& db, const Session& s,
                                                    const std::string& vaultId,
                                                    const std::vector<std::string>& ids,
                                                    const std::string* foldedTitle) {
    std::vector<LookedRow> rows;
    const auto collect = [&](store::Statement& q, bool byId) {
        while (q.step()) {
            const std::string id = q.text(0);
            // A row found by id can turn up again by its title. The first entry stays, with its
            // byId mark, so an item is returned once.
            if (std::any_of(rows.begin(), rows.end(),
                            [&](const LookedRow& l) { return l.row.id == id; }))
                continue;
            LookedRow& l = rows.emplace_back();
            readRow(q, vaultId, l.row);
            l.head = q.blob(kHeadColumn);
            l.body = q.blob(kBodyColumn);
            l.byId = byId;
        }
    };
    for (const std::string& id : ids) {
        auto q = db.query(rowQuery("id = ? AND vault_id = ?"), id, vaultId);
        collect(q, true);
    }
    if (foldedTitle) {
        // A row without a tag may hold the title: only the opening can tell.
        auto untagged = db.query(
            "SELECT 1 FROM items WHERE vault_id = ? AND title_tag IS NULL LIMIT 1", vaultId);
        if (untagged.step())
            return std::nullopt;
        // Rows found by id do not count towards the limit: the difference taken below is the
        // number of further rows the title tag brought.
        const size_t byId = rows.size();
        auto q =
            db.query(rowQuery("vault_id = ? AND title_tag = ? LIMIT ?"), vaultId,
                     titleTag(s, vaultId, *foldedTitle), static_cast<int64_t>(kMaxLookedUp + 1));
        collect(q, false);
        if (rows.size() - byId > kMaxLookedUp)
            return std::nullopt;
    }
    std::vector<IndexedItem> out;
    out.reserve(rows.size());
    try {
        for (const LookedRow& row : rows) {
            if (auto item = openLooked(db, s, row, foldedTitle))
                out.push_back(std::move(*item));
        }
    } catch (...) {
        for (IndexedItem& item : out)
            wipeItem(item);
        throw;
    }
    return out;
}

// Returns how many rows were changed. The update also asks for the very head the tag was computed
// from, so a row edited in the meantime is skipped instead of getting the tag of its old title.
size_t writeTitleTags(store::Database& db, std::span<const TitleRetag> retags) {
    auto update =
        db.prepare("UPDATE items SET title_tag = ? WHERE id = ? AND vault_id = ? AND head = ?");
    size_t n = 0;
    for (const TitleRetag& r : retags) {
        update.bindAll(r.tag, r.id, r.vaultId, r.head);
        update.run();
        update.reset();
        n += static_cast<size_t>(db.changes());
    }
    return n;
}

// Takes over what the passes produced. The retags come first, because each copies its sealed head
// out of the ranges, and these are dropped right after; headOf, bodyOf and rowAt cannot be used
// from then on.
void gatherSealedItems(SealedVault& vault) {
    VaultIndex& index = vault.index;
    for (const OpenedRange& opened : vault.opened) {
        for (const auto& [row, tag] : opened.retags) {
            const auto head = vault.headOf(row);
            const ItemRow& r = vault.rowAt(row).row;
            vault.retags.push_back({r.id, r.vaultId, {head.begin(), head.end()}, tag});
        }
    }
    vault.ranges.clear();
    vault.rowCount = 0;
    size_t items = 0;
    for (const OpenedRange& opened : vault.opened)
        items += opened.items.size();
    index.items.reserve(items);
    for (OpenedRange& opened : vault.opened) {
        for (auto& [id, reason] : opened.unreadable)
            index.unreadable.emplace(std::move(id), std::move(reason));
        opened.unreadable.clear();
        // Moves the nodes themselves: nothing is allocated, copied or moved
        // again, and the ranges' texts and orders still point at the items.
        index.items.merge(opened.items);
    }
}

// Runs after gatherSealedItems, which fills index.items. It wipes the list keys and the listed
// summaries, so mergeListOrder and takeListedSummaries must have had them before.
void gatherSealedTexts(SealedVault& vault) {
    VaultIndex& index = vault.index;
    size_t textBytes = 0;
    for (const OpenedRange& opened : vault.opened)
        textBytes += opened.search.bytes();
    // Room for the whole text at once: growing step by step would leave copies of decrypted text
    // in freed buffers.
    index.search.reserve(index.items.size(), textBytes);
    for (OpenedRange& opened : vault.opened) {
        // The distance from the first element is the range's number, so its slots begin where
        // placeText counted them. If kOpenRange were 100, those of range 2 would begin at 200,
        // even if range 1 had only 40.
        index.search.append(std::move(opened.search),
                            static_cast<size_t>(&opened - vault.opened.data()) * kOpenRange);
        wipeValue(opened.titles);
        wipeValue(opened.listed);
        wipeKeys(opened.order);
    }
    vault.opened.clear();
    vault.attachments.clear();  // attached as the items were opened
    vault.filesOf.clear();
}

void gatherSealedVault(SealedVault& vault) {
    gatherSealedItems(vault);
    gatherSealedTexts(vault);
}

// Two pieces of the folded title, taken at offsets 0 and 8, let the sort compare keys without
// following the pointer to the item each time. The key must be rebuilt when the title changes.
ListKey ListKey::of(const IndexedItem& item) {
    const std::string_view title = item.foldedTitle;
    return {prefix(title, 0), prefix(title, 8), &item};
}

// The pieces of title in the keys are readable text, so they are zeroed before the memory is given
// back. Assigning a new vector drops the capacity too.
void wipeKeys(std::vector<ListKey>& keys) {
    for (ListKey& key : keys)
        key.high = key.low = 0;
    keys = std::vector<ListKey>();
}

// Each run must already be sorted by listedBefore, as orderRange leaves them. Empty runs, and no
// runs at all, are fine.
std::vector<const IndexedItem*> mergeListOrder(const std::vector<std::span<const ListKey>>& runs) {
    // Pairs of runs merged into one, pass after pass, into buffers that the
    // next pass reads: each pass one walk over contiguous keys.
    size_t total = 0;
    for (const auto& run : runs)
        total += run.size();
    std::vector<const IndexedItem*> out;
    out.reserve(total);
    // A single run is in order already, so its keys are not copied.
    if (runs.size() == 1) {
        for (const ListKey& key : runs.front())
            out.push_back(key.item);
        return out;
    }
    std::vector<ListKey> from, to;
    from.reserve(total);
    to.resize(total);
    // Where each run begins in `from`; the last entry is the end.
    std::vector<size_t> bounds{0};
    for (const auto& run : runs) {
        from.insert(from.end(), run.begin(), run.end());
        bounds.push_back(from.size());
    }
    // Runs of 2, 3 and 1 keys give bounds 0, 2, 5, 6. The first pass merges the first two and
    // carries the third over, leaving 0, 5, 6; the second leaves 0, 6 and ends the loop.
    while (bounds.size() > 2) {
        std::vector<size_t> merged{0};
        for (size_t r = 0; r + 1 < bounds.size(); r += 2) {
            const size_t begin = bounds[r], middle = bounds[r + 1];
            // An odd run at the end has no partner: with `end` equal to `middle` the merge just
            // copies it into `to`, where the next pass expects it.
            const size_t end = r + 2 < bounds.size() ? bounds[r + 2] : middle;
            // Among equal keys the earlier run's first, as std::merge keeps them.
            std::merge(from.begin() + static_cast<ptrdiff_t>(begin),
                       from.begin() + static_cast<ptrdiff_t>(middle),
                       from.begin() + static_cast<ptrdiff_t>(middle),
                       from.begin() + static_cast<ptrdiff_t>(end),
                       to.begin() + static_cast<ptrdiff_t>(begin), listedBefore);
            merged.push_back(end);
        }
        bounds = std::move(merged);
        from.swap(to);
    }
    for (const ListKey& key : from)
        out.push_back(key.item);
    wipeKeys(from);
    wipeKeys(to);
    return out;
}

// Adds pointers to the items in the index, so the items must have been gathered and must not be
// indexed yet.
void indexSealedTitles(SealedVault& vault) {
    for (auto& [id, item] : vault.index.items)
        vault.index.titles.add(&item);
}

// Drops the opened side only; the sealed ranges stay. The items are wiped before the map is
// cleared, as their destructors would leave the text in memory.
void wipeOpened(SealedVault& vault) {
    for (OpenedRange& opened : vault.opened) {
        for (auto& [id, item] : opened.items)
            wipeItem(item);
        opened.items.clear();
        opened.search.clear();
        wipeValue(opened.titles);
        wipeValue(opened.listed);
        opened.listedCount = 0;
        wipeKeys(opened.order);
    }
}

// Empties the vault whatever stage it has reached. `listOrder` goes as well, since its entries
// would point at items that no longer exist.
void wipeSealed(SealedVault& vault) {
    wipeOpened(vault);
    vault.opened.clear();
    wipeVault(vault.index);
    vault.ranges.clear();
    vault.rowCount = 0;
    vault.attachments.clear();
    vault.filesOf.clear();
    vault.retags.clear();
    vault.listOrder.clear();
}

// Adds or replaces an item. Its foldedTitle and searchText must be up to date, so call refresh()
// after an edit: the title index and SearchTexts take the item as it stands. A reason kept for an
// unreadable row of that id is dropped.
void VaultIndex::put(IndexedItem item) {
    unreadable.erase(item.id());
    const std::string id = item.id();
    IndexedItem* slot = nullptr;
    if (auto it = items.find(id); it != items.end()) {
        // Both look-ups have to let go of the old item while its title and slot are still intact;
        // wiping it or moving the new one in first would lose what they find it by.
        titles.remove(&it->second);
        search.remove(it->second);
        wipeItem(it->second);
        it->second = std::move(item);
        slot = &it->second;
    } else {
        slot = &items.emplace(id, std::move(item)).first->second;
    }
    titles.add(slot);
    search.add(*slot);
}

// Does nothing for an id that is not there. As in put, the item leaves the look-ups before it is
// wiped.
void VaultIndex::erase(const std::string& itemId) {
    unreadable.erase(itemId);
    if (auto it = items.find(itemId); it != items.end()) {
        titles.remove(&it->second);
        search.remove(it->second);
        wipeItem(it->second);
        items.erase(it);
    }
}

void SearchTexts::reserve(size_t items, size_t bytes) {
    _spans.reserve(_spans.size() + items);
    _text.reserve(_text.size() + bytes);
}

// Moves the item's text to the end of the shared buffer and empties the item's own, so the text is
// held once. The item must keep its address, as the span points to it.
void SearchTexts::add(IndexedItem& item) {
    item.searchSlot = _spans.size();
    _spans.push_back({_text.size(), _text.size() + item.searchText.size(), &item});
    _text += item.searchText;
    wipeValue(item.searchText);
    item.searchText = std::string();
}

// An empty slot without an item. It takes no text and keeps the later slots in step with the row
// numbers.
void SearchTexts::skip() {
    _spans.push_back({_text.size(), _text.size(), nullptr});
}

// Shifts the other's spans by the text already here: with 100 bytes in place, a span from 5 to 20
// becomes 105 to 120. Slots up to `first` are filled with empty ones when the range before was
// short. `first` must not be below the present number of slots, or the items' searchSlot values no
// longer fit.
void SearchTexts::append(SearchTexts&& other, size_t first) {
    const size_t base = _text.size();
    _text += other._text;
    _spans.reserve(first + other._spans.size());
    while (_spans.size() < first)
        _spans.push_back({base, base, nullptr});
    for (const Span& span : other._spans)
        _spans.push_back({span.begin + base, span.end + base, span.item});
    _dead += other._dead;
    other.clear();
}

void SearchTexts::remove(const IndexedItem& item) {
    // The slot must point back at this very item. A copy carries the same searchSlot but another
    // address, and so cannot remove the text of the original.
    if (item.searchSlot >= _spans.size() || _spans[item.searchSlot].item != &item)
        return;
    Span& span = _spans[item.searchSlot];
    // Zeroed at once, because the space itself is given up only by the next pack.
    std::memset(_text.data() + span.begin, 0, span.end - span.begin);
    _dead += span.end - span.begin;
    span.item = nullptr;
    // Packs once more than half is dead, which spreads the cost of copying over many removals. Of
    // 100 bytes, removing 30 leaves them in place; removing 25 more makes 55 dead, and pack keeps
    // 45.
    if (_dead * 2 > _text.size())
        pack();
}

// Copies the live texts into a new buffer and renumbers the slots without gaps, so a slot no
// longer equals a row number afterwards. The order is kept, and with it the ascending begins that
// spanAt searches by. Views from textOf become invalid.
void SearchTexts::pack() {
    std::string text;
    text.reserve(_text.size() - _dead);
    std::vector<Span> spans;
    for (const Span& span : _spans) {
        if (!span.item)
            continue;
        const size_t begin = text.size();
        text.append(_text, span.begin, span.end - span.begin);
        span.item->searchSlot = spans.size();
        spans.push_back({begin, text.size(), span.item});
    }
    wipeValue(_text);
    _text = std::move(text);
    _spans = std::move(spans);
    _dead = 0;
}

void SearchTexts::clear() {
    wipeValue(_text);
    _text = std::string();
    _spans = {};
    _dead = 0;
}

// Empty for an item that is not held here, copies included. The view lasts only until the texts
// are next changed.
std::string_view SearchTexts::textOf(const IndexedItem& item) const {
    if (item.searchSlot >= _spans.size() || _spans[item.searchSlot].item != &item)
        return {};
    const Span& span = _spans[item.searchSlot];
    return std::string_view(_text).substr(span.begin, span.end - span.begin);
}

// The terms are views into `foldedQuery`, which must outlive them. "a  bank\tlog" gives "bank",
// "log", "a": the longest come first, as they tend to occur least often, and terms of equal length
// keep their order. A blank query gives none.
std::vector<std::string_view> searchTerms(std::string_view foldedQuery) {
    std::vector<std::string_view> terms;
    for (size_t i = 0; i < foldedQuery.size();) {
        const size_t start = foldedQuery.find_first_not_of(" \t\r\n", i);
        if (start == std::string_view::npos)
            break;
        // find_first_of gives npos when the last term runs to the end of the query; the minimum
        // turns that into its size.
        const size_t end =
            std::min(foldedQuery.find_first_of(" \t\r\n", start), foldedQuery.size());
        terms.push_back(foldedQuery.substr(start, end - start));
        i = end;
    }
    std::stable_sort(terms.begin(), terms.end(),
                     [](std::string_view a, std::string_view b) { return a.size() > b.size(); });
    return terms;
}

// Of spans that share a begin the last is taken, so an empty slot does not hide the text that
// starts at the same offset. The end check turns down offsets past the text. The span of a removed
// item is still found, with a null `item`, until pack drops it.
const SearchTexts::Span* SearchTexts::spanAt(size_t offset) const {
    // The last span that begins at or before the offset.
    const auto it = std::upper_bound(_spans.begin(), _spans.end(), offset,
                                     [](size_t at, const Span& s) { return at < s.begin; });
    if (it == _spans.begin())
        return nullptr;
    const Span* span = &*(it - 1);
    return offset < span->end ? span : nullptr;
}

void wipeItem(IndexedItem& item) {
    wipeValue(item.body);
    wipeValue(item.attachments);
    wipeValue(item.summary);
    wipeValue(item.searchText);
    wipeValue(item.foldedTitle);
}

// The title index and the search texts hold pointers to the items, so they are emptied before the
// items are wiped and destroyed.
void wipeVault(VaultIndex& vault) {
    vault.titles.clear();
    vault.search.clear();
    for (auto& [id, item] : vault.items)
        wipeItem(item);
    vault.items.clear();
    vault.unreadable.clear();
}

void wipeIndex(std::map<std::string, VaultIndex>& vaults) {
    for (auto& [vaultId, v] : vaults)
        wipeVault(v);
    vaults.clear();
}

}  // namespace core::items
