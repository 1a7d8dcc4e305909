#pragma once

// The decrypted items of the open vaults, kept in memory from the first use
// after an unlock until the next lock, so that lists, searches and single
// reads never touch the disk or decrypt again. Writes keep it in step.
// Internal to the items module; not thread-safe by itself (ItemMemory guards it).

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vault_core/account/session.h"
#include "vault_core/items/item_fields.h"
#include "vault_core/items/item_types.h"
#include "vault_core/items/stored_item.h"
#include "vault_core/items/text_fold.h"
#include "vault_core/items/title_index.h"
#include "vault_core/store/database.h"

namespace core::items {

struct IndexedItem {
    // Where its search text lies in its vault's SearchTexts, while there.
    size_t searchSlot = SIZE_MAX;
    // The row's facts and the head live here, once: what a list shows is
    // most of what the row and the head hold. Writes change these fields and
    // call refresh(), which derives the rest (kind, two-factor, reminder).
    // The vault id is always set (vaultId() reads it).
    ItemSummary summary{.vaultId = std::string()};
    StoredBody body;
    std::vector<AttachmentDto> attachments;  // oldest first
    // Derived by refresh(). An item in a VaultIndex keeps its search text in
    // the index's SearchTexts instead (searchText is empty).
    std::string searchText;
    std::string foldedTitle;  // what selectors are compared with

    const std::string& id() const { return summary.id; }
    const std::string& vaultId() const { return *summary.vaultId; }
    // The row and the head as stored (copies, for writes and comparisons).
    ItemRow row() const;
    StoredHead head() const;
    void setRow(const ItemRow& row);
    void setHead(StoredHead head);

    void refresh();
    // The same but for the folded title, which an opening sets with the head.
    void refreshContent();
    // The facts of the content alone (kind, two-factor, reminder).
    void refreshFacts();
    // The search text alone (the files changed).
    void refreshSearchText();
    ItemView view() const {
        return {summary, body.body, body.customFields, body.reminder, attachments, foldedTitle};
    }
    ItemDetail detail() const;
};

// The search texts of a vault's items side by side in one buffer, so that a
// search is a pass of memmem over contiguous memory instead of a visit of
// every item. A changed item's old text is zeroed and its new one appended;
// the buffer is packed again once half of it is dead.
class SearchTexts {
public:
    SearchTexts() = default;
    SearchTexts(SearchTexts&&) = default;
    SearchTexts& operator=(SearchTexts&&) = default;
    SearchTexts(const SearchTexts&) = delete;
    SearchTexts& operator=(const SearchTexts&) = delete;
    ~SearchTexts() { clear(); }

    // Room for this many more items and bytes of text.
    void reserve(size_t items, size_t bytes);
    size_t bytes() const { return _text.size(); }
    size_t slots() const { return _spans.size(); }
    // Keeps the next slot empty (a row that did not open).
    void skip();
    // Takes the texts of `other` after these (leaving it empty), its first
    // one in slot `first` (slots before it left empty): an item whose text
    // was slot k of `other` must have its searchSlot at first + k already.
    void append(SearchTexts&& other, size_t first);
    // Takes the item's search text (leaving it empty).
    void add(IndexedItem& item);
    void remove(const IndexedItem& item);
    // Zeroes the texts, then frees them.
    void clear();
    std::string_view textOf(const IndexedItem& item) const;
    // f(item) for each item whose text holds every blank-separated term of
    // `foldedQuery` (nothing for a blank query), in the order they were added.
    template <class F>
    void forEachMatch(std::string_view foldedQuery, F&& f) const;

private:
    struct Span {
        size_t begin = 0;
        size_t end = 0;
        IndexedItem* item = nullptr;  // null once removed
    };
    void pack();
    const Span* spanAt(size_t offset) const;

    std::string _text;
    std::vector<Span> _spans;  // by begin
    size_t _dead = 0;          // bytes of removed texts
};

struct VaultIndex {
    VaultIndex() = default;
    VaultIndex(VaultIndex&&) = default;
    VaultIndex& operator=(VaultIndex&&) = default;
    // `titles` points into `items`: a copy would point into the original.
    VaultIndex(const VaultIndex&) = delete;
    VaultIndex& operator=(const VaultIndex&) = delete;

    // Tells a vault from a later one of the same id: a digest of its wrapped
    // key, which every new vault draws afresh.
    uint64_t identity = 0;
    std::unordered_map<std::string, IndexedItem> items;
    // Rows that failed to open, with the reason; reads of them fail with it.
    std::unordered_map<std::string, std::string> unreadable;
    // The items by title, and their search texts. Change `items` only
    // through the calls below, which keep both in step.
    TitleIndex titles;
    SearchTexts search;

    // Puts an opened item in, wiping the one of the same id it replaces.
    void put(IndexedItem item);
    void erase(const std::string& itemId);
    // f(item) on the item with this id, then its derived facts again;
    // nothing when it is not here.
    template <class F>
    void edit(const std::string& itemId, F&& f) {
        const auto it = items.find(itemId);
        if (it == items.end())
            return;
        titles.remove(&it->second);
        search.remove(it->second);
        f(it->second);
        it->second.refresh();
        titles.add(&it->second);
        search.add(it->second);
    }
};

// The list row of an item.
ItemSummary summarize(const ItemRow& row, const StoredHead& head, const StoredBody& body);

// The title tag of an item row (items.title_tag): a keyed digest of its
// folded title under a key of its vault, cut to kTitleTagBits so that one tag
// stands for many titles (a stored tag tells little even to whoever can
// compare two of them). A read by title looks up the rows of its tag and
// opens those alone; what their sealed heads hold decides, so a tag moved to
// another row only makes that row a candidate. Writes keep the tags in step;
// a row without one (an older store, a re-key) gets it at the next opening.
inline constexpr int kTitleTagBits = 16;
inline constexpr int64_t kNoTitleTag = -1;

// The tag of a folded title in one vault; notFound or corrupted as
// Session::vaultKey.
int64_t titleTag(const Session& s, std::string_view vaultId, std::string_view foldedTitle);
// The tag of a row whose head holds `title`.
int64_t titleTagOf(const Session& s, std::string_view vaultId, std::string_view title);

// The sealed head and body lie in the bytes of the row's range, side by side
// with those of the other rows (one buffer per range, not two per row).
struct SealedRow {
    ItemRow row;  // the clear columns
    int64_t titleTag = kNoTitleTag;
    uint32_t headAt = 0;
    uint32_t headSize = 0;
    uint32_t bodyAt = 0;
    uint32_t bodySize = 0;
};

// A row whose stored title tag is missing or not that of its title, to be
// set unless the row changed since (its sealed head is no longer `head`).
struct TitleRetag {
    std::string id;
    std::string vaultId;
    std::vector<uint8_t> head;
    int64_t tag = 0;
};

struct SealedAttachment {
    std::string id;
    std::string itemId;
    int64_t createdAt = 0;
    std::vector<uint8_t> meta;
};

// Rows are read and opened in ranges of at most this many, each range by one
// thread.
inline constexpr size_t kOpenRange = 256;

// Rows read together, in rowid order: their clear columns, and their sealed
// values side by side in one buffer.
struct SealedRange {
    std::vector<SealedRow> rows;  // at most kOpenRange
    std::vector<uint8_t> bytes;
};

// The head of one row as a read of a few items needs it while the contents
// are being opened: where its row is and its folded title. A few bytes, not
// a whole item, so that the first pass allocates next to nothing.
struct OpenedHead {
    uint32_t row = 0;  // see SealedVault::rowAt
    uint32_t titleBegin = 0;
    uint32_t titleSize = 0;  // the folded title, in OpenedRange::titles
    bool trashed = false;
};

// An item's place in list order (by folded title, then by id): the first sixteen bytes of its
// folded title as two integers, so that most comparisons never leave the array being sorted or
// merged. Eight bytes from `at`, zero past the end: titles whose prefixes differ compare as these
// do (a zero past the end and a zero byte are told apart by the texts, compared when these agree).
struct ListKey {
    uint64_t high = 0;  // bytes 0-7 of the title, the first the highest
    uint64_t low = 0;   // bytes 8-15
    const IndexedItem* item = nullptr;

    static ListKey of(const IndexedItem& item);
    static uint64_t prefix(std::string_view title, size_t at) {
        uint64_t key = 0;
        for (size_t i = at; i < at + 8; ++i)
            key = key << 8 | (i < title.size() ? static_cast<unsigned char>(title[i]) : 0U);
        return key;
    }
};

inline bool listedBefore(const ListKey& a, const ListKey& b) {
    if (a.high != b.high)
        return a.high < b.high;
    if (a.low != b.low)
        return a.low < b.low;
    const int byTitle = a.item->foldedTitle.compare(b.item->foldedTitle);
    return byTitle != 0 ? byTitle < 0 : a.item->id() < b.item->id();
}

// Runs each already in list order, merged into one list in that order (a run earlier in `runs`
// first among equal keys). The keys of the runs are left as they are.
std::vector<const IndexedItem*> mergeListOrder(const std::vector<std::span<const ListKey>>& runs);
// Zeroes the keys (bytes of titles), then frees them.
void wipeKeys(std::vector<ListKey>& keys);

// What one range opened. A range is opened in two passes: the heads of every
// range first (folded titles side by side in one buffer), so that a read of
// one item can find it early, then the contents into whole items, made by the
// thread that opened them (so the openers, not the reader, allocate and first
// touch that memory, side by side). The second pass changes neither the heads
// nor the rows, so readers of the heads need no lock.
struct OpenedRange {
    std::string titles;
    std::vector<OpenedHead> heads;                       // the rows whose head opened, in row order
    std::unordered_map<std::string, IndexedItem> items;  // by the second pass
    // The texts of `items`, by the second pass, one slot per row of the
    // range (an item's searchSlot is its row: see SealedVault::rowAt).
    SearchTexts search;
    // The summaries of `items` as a list writes them (in row order), written by the thread
    // that opened them, while they are at hand.
    std::vector<uint8_t> listed;
    size_t listedCount = 0;
    // `items` in list order, by the second pass (sorted by the thread that opened them), so
    // that the first list after an unlock merges the ranges' orders instead of sorting it all.
    std::vector<ListKey> order;
    // The rows that failed to open, with the reason.
    std::vector<std::pair<std::string, std::string>> unreadable;
    // Rows (see SealedVault::rowAt) whose stored title tag is not `tag`.
    std::vector<std::pair<uint32_t, int64_t>> retags;

    std::string_view titleOf(const OpenedHead& head) const {
        return std::string_view(titles).substr(head.titleBegin, head.titleSize);
    }
};

// One vault's rows as the store holds them, on their way into an index: read
// without the keys (in parts, on several connections at once), opened in
// ranges by any number of threads at once (each range by one), then
// finished. A row is numbered range * kOpenRange + its place in the range; a
// range read at the end of a part may be short.
struct SealedVault {
    VaultIndex index;  // empty until finished
    std::vector<SealedRange> ranges;
    size_t rowCount = 0;
    std::vector<SealedAttachment> attachments;  // oldest first
    // The places in `attachments` of each item's files, oldest first (groupSealedAttachments).
    std::unordered_map<std::string, std::vector<uint32_t>> filesOf;
    std::vector<OpenedRange> opened;  // one per range
    std::vector<TitleRetag> retags;   // once finished
    // Every item in list order, once a list of this vault alone merged the
    // ranges' orders; the published index's order from then on. Guarded by
    // the build's mutex (ItemMemory), as a list of the ranges sets it.
    mutable std::vector<const IndexedItem*> listOrder;
    // Whether the heads are opened in a pass of their own before the
    // contents, for reads by title while the rest opens (VaultSource). A
    // vault whose rows all have title tags has those reads answered by
    // look-ups instead: each row's head and content are opened together.
    bool headsFirst = true;

    const SealedRow& rowAt(uint32_t row) const {
        return ranges[row / kOpenRange].rows.at(row % kOpenRange);
    }
    std::span<const uint8_t> headOf(uint32_t row) const {
        const SealedRow& r = rowAt(row);
        return std::span<const uint8_t>(ranges[row / kOpenRange].bytes)
            .subspan(r.headAt, r.headSize);
    }
    std::span<const uint8_t> bodyOf(uint32_t row) const {
        const SealedRow& r = rowAt(row);
        return std::span<const uint8_t>(ranges[row / kOpenRange].bytes)
            .subspan(r.bodyAt, r.bodySize);
    }
};

// Every summary of a vault whose ranges are all open, in the bridge's layout of a list (the
// ranges' bytes one after the other, `count` summaries in all): the first list after an unlock
// copies these instead of writing every summary once the last range is open. Immutable once
// made; the bytes are zeroed when the last holder lets go.
struct ListedSummaries {
    std::vector<std::vector<uint8_t>> ranges;
    size_t count = 0;
    size_t bytes = 0;

    ListedSummaries() = default;
    ListedSummaries(const ListedSummaries&) = delete;
    ListedSummaries& operator=(const ListedSummaries&) = delete;
    ~ListedSummaries();
};

// Once every range of the vault is open: their summaries, taken out of them.
std::shared_ptr<const ListedSummaries> takeListedSummaries(SealedVault& vault);

// One vault as a read of a few items sees it: in memory, or with the heads
// of its rows open and the contents being opened.
struct VaultSource {
    const VaultIndex* loaded = nullptr;
    const SealedVault* building = nullptr;
    // Or not in memory: the items a look-up found (lookUpItems).
    const std::vector<IndexedItem>* looked = nullptr;
};

// Past this many rows of one title tag, a look-up gives way to the opening.
inline constexpr size_t kMaxLookedUp = 256;

// For a read of a few items of a vault that is not in memory, straight from
// its rows: the items with one of `ids` and, when `foldedTitle` is given,
// every item with that folded title (trashed ones too), opened whole with
// their files. Rows that do not open are left out, as the opening leaves
// them out. nullopt when the title cannot be looked up so: some row of the
// vault has no tag yet, or more than kMaxLookedUp rows share its tag. The
// caller wipes the items.
std::optional<std::vector<IndexedItem>> lookUpItems(store::Database& db, const Session& s,
                                                    const std::string& vaultId,
                                                    const std::vector<std::string>& ids,
                                                    const std::string* foldedTitle);
// Sets the tags of rows that have not changed since; answers how many.
size_t writeTitleTags(store::Database& db, std::span<const TitleRetag> retags);

// The lowest and highest rowid of the vault's rows; nullopt when it has none.
std::optional<std::pair<int64_t, int64_t>> sealedRowBounds(store::Database& db,
                                                           const std::string& vaultId);
// The vault's rows with a rowid in [first, last], in rowid order, appended to
// `out` in ranges of kOpenRange rows (the last one may be short).
void readSealedRows(store::Database& db, const std::string& vaultId, int64_t first, int64_t last,
                    std::vector<SealedRange>& out);
// The same, each range handed to `each` as soon as it is read.
void readSealedRows(store::Database& db, const std::string& vaultId, int64_t first, int64_t last,
                    const std::function<void(SealedRange&&)>& each);
// How many rows of the vault have a rowid in [first, last].
size_t countSealedRows(store::Database& db, const std::string& vaultId, int64_t first,
                       int64_t last);
// Whether every row of the vault has a title tag.
bool allRowsTagged(store::Database& db, const std::string& vaultId);
// The entries of the vault's files, oldest first.
std::vector<SealedAttachment> readSealedAttachments(store::Database& db,
                                                    const std::string& vaultId);
// Puts parts read one after another together; `parts` are emptied.
void joinSealedParts(SealedVault& vault, std::vector<std::vector<SealedRange>>& parts);
// Notes which files belong to which item (vault.filesOf), once the files are read.
void groupSealedAttachments(SealedVault& vault);
// Opens the heads of the rows of range `range`: [range * kOpenRange, (range + 1) * kOpenRange),
// noting the rows whose stored title tag is not that of their title.
void openSealedHeads(const Session& session, SealedVault& vault, size_t range);
// Then, once every head is open, their contents (or both at once, without
// headsFirst), with their files and search texts: whole items.
void openSealedContents(const Session& session, SealedVault& vault, size_t range);
// While the contents are being opened: a whole copy of the item whose head
// is `head`, opened from its sealed row and files; nullopt when it does not
// open. The caller wipes the copy.
std::optional<IndexedItem> openedCopy(const Session& session, const SealedVault& vault,
                                      const OpenedHead& head);
// Once every range is open, in two steps: the items go in the index (moving
// the nodes, so every item stays where it is), the rows that failed to open are
// set apart and the title tags to set listed (vault.retags). Meanwhile others
// may read each range's search texts and order, and the items they point to.
void gatherSealedItems(SealedVault& vault);
// Then, with no one reading the ranges, their search texts go in the index and
// the ranges are let go. From then on every summary is as a list of the vault
// shows it, and a search of the index finds what it finds once the index is
// published.
void gatherSealedTexts(SealedVault& vault);
// Both steps at once.
void gatherSealedVault(SealedVault& vault);
// Then indexes the titles, changing nothing a list or a search reads (both
// may read the index meanwhile).
void indexSealedTitles(SealedVault& vault);
// Zeroes what the ranges opened so far, leaving the ranges in place (while
// their rows are still being read in).
void wipeOpened(SealedVault& vault);
// Zeroes what the ranges opened so far, then drops the rows.
void wipeSealed(SealedVault& vault);

// Zeroes every decrypted value, then empties the index.
void wipeIndex(std::map<std::string, VaultIndex>& vaults);
void wipeVault(VaultIndex& vault);
void wipeItem(IndexedItem& item);

// The blank-separated terms of a folded query, longest first.
std::vector<std::string_view> searchTerms(std::string_view foldedQuery);

template <class F>
void SearchTexts::forEachMatch(std::string_view foldedQuery, F&& f) const {
    // A leapfrog over the terms: each in turn looks for its next occurrence
    // from the candidate text on, and one found in a later text makes that
    // text the candidate. A text in which every term finds itself matches. The
    // pass moves at the pace of the rarest term: a term that nearly every
    // text holds costs one short look per candidate, not one per text. The
    // longest term goes first, as it is usually the rarest.
    const std::vector<std::string_view> terms = searchTerms(foldedQuery);
    if (terms.empty())
        return;
    const char* const base = _text.data();
    const size_t size = _text.size();
    const Span* candidate = nullptr;
    size_t agreed = 0;  // terms in a row found in the candidate
    size_t from = 0;
    for (size_t t = 0;; t = (t + 1) % terms.size()) {
        const std::string_view term = terms[t];
        while (true) {
            if (from + term.size() > size)
                return;
            const size_t found = findBytes(std::string_view(base + from, size - from), term);
            if (found == std::string_view::npos)
                return;
            const size_t at = from + found;
            const Span* span = spanAt(at);
            if (span && span->item && at + term.size() <= span->end) {
                agreed = span == candidate ? agreed + 1 : 1;
                candidate = span;
                break;
            }
            // Across two texts or in a removed one: no text before the next
            // occurrence holds this term.
            candidate = nullptr;
            agreed = 0;
            from = at + 1;
        }
        if (agreed == terms.size()) {
            f(*candidate->item);
            from = candidate->end;
            candidate = nullptr;
            agreed = 0;
        } else {
            from = candidate->begin;
        }
    }
}

}  // namespace core::items
