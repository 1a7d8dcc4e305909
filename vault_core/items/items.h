#pragma once

// The items of the account's vaults: list, read, search, create, change,
// trash, move, versions, attachments, housekeeping and project stages. The
// bridge's item calls and the socket server both go through this class.
//
// Every operation is thread-safe and fails with CoreError: notUnlocked while
// locked, notFound for an item, vault, version or attachment that is not
// there, versionConflict{stored, expected} for a write that names another
// version than the stored one, invalidInput for rejected arguments. Writes
// run one at a time, each one transaction committed before it returns.
//
// Reads are served from memory: an unlock starts opening every vault's items
// on the core's own threads (the unlock does not wait for it; the sealed rows
// are read while it derives its key); an operation
// that needs a vault before it is ready joins that work and waits for it,
// and finds a vault that is not being opened opened for it. Writes keep that
// copy in step and a lock wipes it, stopping any opening under way. Vault selector: an absent vault
// id means the active vault.
//
// Versions: a new item has version 1. updateItem, restoreItemVersion and the
// flag setters raise it by one; trash, restore, use, moves, attachments and
// housekeeping leave it alone. Content replacements (updateItem,
// restoreItemVersion) keep the previous content as a history entry, the last
// kMaxHistory of them per item.

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "vault_core/account/account.h"
#include "vault_core/account/session.h"
#include "vault_core/items/item_records.h"
#include "vault_core/items/item_sync.h"
#include "vault_core/items/item_types.h"
#include "vault_core/projects/project_records.h"
#include "vault_core/store/database.h"
#include "vault_core/watchtower/scan_item.h"

namespace core::items {

// The decrypted copy in memory (item_index.h): the module's own business, so only named here.
struct IndexedItem;
struct VaultIndex;
struct ListedSummaries;
struct VaultSource;
struct TitleRetag;

// Earlier versions kept per item on the main line, and alternatives beside it.
inline constexpr size_t kMaxHistory = 10;
inline constexpr size_t kMaxAlternatives = 10;
// The largest attachment (exactly this many bytes is accepted).
inline constexpr size_t kMaxAttachmentBytes = 52'428'800;
// Legacy tags that marked an item as open to AI clients (compared ignoring case).
inline constexpr std::string_view kLegacyAiReadableTag = "ai-readable";
inline constexpr std::string_view kLegacyAiUseOnlyTag = "ai-use-only";

class Items {
public:
    explicit Items(Account& account);
    ~Items();
    Items(const Items&) = delete;
    Items& operator=(const Items&) = delete;

    // --- reads
    // Every item of the scope the filter admits; the default filter admits
    // all of them, archived and trashed ones included.
    std::vector<ItemSummary> listItems(const VaultScope& scope, const ItemFilter& filter = {});
    // The same list written straight into a reply in the bridge's layout
    // (count, then the summaries), without copying the summaries first.
    void writeItemList(const VaultScope& scope, const ItemFilter& filter, wire::Writer& out);
    ItemDetail getItem(const std::string& itemId, const std::optional<std::string>& vaultId);
    // The item with this id in any open vault.
    std::optional<ItemDetail> findItem(const std::string& itemId);
    // Items whose content (credentials aside) holds every blank-separated
    // term of the query, ignoring case. A blank query matches nothing.
    std::vector<ItemSummary> searchItemsDeep(const std::string& query, const VaultScope& scope);
    // Calls `visit` for each item of the scope, trashed ones included. The
    // view is valid during the call only; `visit` must not call back into Items.
    void forEachItem(const VaultScope& scope, const std::function<void(const ItemView&)>& visit);
    // The same for a list of every item, without their files (the view's
    // attachments are empty), in list order: by folded title, then by id.
    // Right after an unlock it goes on once the items of a vault being
    // opened are in memory, without waiting for their search texts, titles
    // and files.
    void forEachListed(const VaultScope& scope, const std::function<void(const ItemView&)>& visit);
    // The same for the items searchItemsDeep finds, in one pass and without
    // copying anything of the items it passes over.
    void forEachMatch(const std::string& query, const VaultScope& scope,
                      const std::function<void(const ItemView&)>& visit);
    // Picks one item not in the trash by selector: its id; else the one title
    // equal to the selector ignoring case; else the one title containing it.
    // `admit` (when given) decides which items count at all.
    Selection selectItem(std::string_view selector, const VaultScope& scope,
                         const std::function<bool(const ItemView&)>& admit = {});

    // --- writes
    ItemSummary createItem(const ItemInput& input, const std::optional<std::string>& vaultId,
                           const NewItemFlags& flags = {});
    // Many new items in one transaction (imports): all of them or none.
    std::vector<ItemSummary> createItems(const std::vector<ItemInput>& inputs,
                                         const std::optional<std::string>& vaultId,
                                         const NewItemFlags& flags = {});
    // The same with archive states, reminders and attachments. invalidInput
    // for an attachment name or file the single addAttachment would refuse.
    std::vector<ItemSummary> createItems(std::vector<NewItem> items,
                                         const std::optional<std::string>& vaultId,
                                         const NewItemFlags& flags = {});
    ItemSummary updateItem(const std::string& itemId, uint32_t expectedVersion,
                           const ItemInput& input, const std::optional<std::string>& vaultId);
    void deleteItem(const std::string& itemId, const std::optional<std::string>& vaultId);
    void restoreItem(const std::string& itemId, const std::optional<std::string>& vaultId);
    void permanentlyDeleteItem(const std::string& itemId,
                               const std::optional<std::string>& vaultId);
    ItemSummary setFavorite(const std::string& itemId, bool favorite, uint32_t expectedVersion,
                            const std::optional<std::string>& vaultId);
    ItemSummary setArchived(const std::string& itemId, bool archived, uint32_t expectedVersion,
                            const std::optional<std::string>& vaultId);
    ItemSummary setReminder(const std::string& itemId, const std::optional<ReminderDto>& reminder,
                            uint32_t expectedVersion, const std::optional<std::string>& vaultId);
    ItemSummary markReminderDone(const std::string& itemId, uint32_t expectedVersion,
                                 const std::optional<std::string>& vaultId);
    ItemSummary setWatchtowerIgnored(const std::string& itemId, bool ignored,
                                     uint32_t expectedVersion,
                                     const std::optional<std::string>& vaultId);
    ItemSummary setAiAccess(const std::string& itemId, bool aiReadable, bool aiUseOnly,
                            uint32_t expectedVersion, const std::optional<std::string>& vaultId);
    // Stamps the last-use time; the version stays.
    void recordItemUse(const std::string& itemId, const std::optional<std::string>& vaultId);
    // Moves the item, with its history and attachments, keeping its id.
    std::string moveItem(const std::string& itemId, const std::optional<std::string>& fromVaultId,
                         const std::string& toVaultId);
    uint32_t moveAllItems(const std::string& fromVaultId, const std::string& toVaultId);

    // --- versions
    // Earlier versions, newest first; an alternative after the main-line
    // entry of the same version.
    std::vector<ItemHistoryEntryDto> listItemHistory(const std::string& itemId,
                                                     const std::optional<std::string>& vaultId);
    ItemDetail getItemHistory(const std::string& itemId, uint32_t version,
                              const std::optional<std::string>& alt,
                              const std::optional<std::string>& vaultId);
    // Makes that content current again, as a new version.
    ItemSummary restoreItemVersion(const std::string& itemId, uint32_t version,
                                   const std::optional<std::string>& alt,
                                   const std::optional<std::string>& vaultId);
    // Keeps a change that was not applied (a sync conflict's losing side)
    // beside the main line as version `version`; returns its key.
    std::string recordAlternativeVersion(const std::string& itemId,
                                         const std::optional<std::string>& vaultId,
                                         uint32_t version, const ItemInput& content,
                                         int64_t changedAt);

    // --- attachments
    AttachmentDto addAttachment(const std::string& itemId, const std::string& fileName,
                                const std::string& mimeType, std::span<const uint8_t> content,
                                const std::optional<std::string>& vaultId);
    std::vector<uint8_t> readAttachment(const std::string& itemId, const std::string& attachmentId,
                                        const std::optional<std::string>& vaultId);
    void removeAttachment(const std::string& itemId, const std::string& attachmentId,
                          const std::optional<std::string>& vaultId);

    // --- housekeeping over every open vault; each answers how many items it
    // changed and, run again, 0.
    uint32_t purgeExpiredTrash(uint32_t days);
    uint32_t backfillItemHosts();
    uint32_t backfillItemCreatedAt();
    uint32_t migrateAiReadableTags();

    // --- projects
    projects::ResolvedStageDto resolveProjectStage(const std::string& itemId,
                                                   const std::string& stage,
                                                   const std::optional<std::string>& vaultId);

    // --- security scan
    // What the scan needs of every item of the scope.
    std::vector<watchtower::ScanItem> scanItems(const VaultScope& scope);

    // --- sync (item_sync.h)
    // The items with these ids of one vault; ids it does not hold are left out.
    std::vector<SyncedItem> syncedItems(const std::string& vaultId,
                                        const std::vector<std::string>& ids);
    // Stores items that came from the sync location, and the losers of
    // conflicts this device won, in one transaction with `alsoInTransaction`.
    SyncedApplyResult applySynced(
        const std::string& vaultId, const std::vector<SyncedWrite>& writes,
        const std::vector<SyncedAlternative>& alternatives,
        const std::function<void(store::Database&, const SyncedApplyResult&)>& alsoInTransaction);
    // The same rows, written in the caller's transaction by a caller that
    // holds the keys exclusively (a key takeover); the memory copy is not
    // touched, so the caller invalidates it afterwards.
    static SyncedApplyResult writeSynced(store::Database& db, const Session& s,
                                         const std::string& vaultId,
                                         const std::vector<SyncedWrite>& writes,
                                         const std::vector<SyncedAlternative>& alternatives,
                                         int64_t now);

    // How many decrypted items this holds: in memory, and in openings under way.
    size_t itemsInMemory();
    // How many vaults are being opened (their sealed rows being read, also
    // ahead of an unlock, or their items being opened).
    size_t openingsUnderWay();

    // Forgets the decrypted copy; the next operation reads the store again.
    // For code that changed item rows without this class.
    void invalidate();

private:
    struct VaultContext;
    struct Change;
    struct Build;

    VaultContext loadContext();
    // The vaults of the scope, their items opened. Caller holds the session.
    std::vector<std::string> openScope(const Session& s, const VaultScope& scope);
    void ensureLoaded(const Session& s, const VaultContext& ctx,
                      const std::vector<std::string>& vaults);
    // Wipes the vaults in memory that are gone, replaced or out of the session.
    void dropStale(const Session& s, const VaultContext& ctx);
    // The index of one vault, opened by whoever needs it first and joined by
    // the others. Caller holds the session `s`.
    void buildVault(const Session& s, const std::string& vaultId, uint64_t identity);
    // The build of that vault under way, or a new one the caller then reads
    // (`starter`). Caller holds _buildMutex.
    std::shared_ptr<Build> joinBuild(const std::string& vaultId, uint64_t identity, bool& starter);
    // The same, unless that vault is in the index already (null then).
    // Takes the index and _buildMutex itself.
    std::shared_ptr<Build> joinUnlessIndexed(const std::string& vaultId, uint64_t identity,
                                             bool& starter);
    // Sets out the parts of the rows of a build it started, then reads them
    // alongside any other thread that joins.
    void readBuild(const std::shared_ptr<Build>& b);
    // Reads one part of a build's rows; the one that reads the last part
    // puts them together and hands out their ranges. False when no part was
    // left.
    bool readPart(const std::shared_ptr<Build>& b);
    // Ends the reading: the parts become the ranges to open, or the build
    // is dropped (an error, given up). Caller holds _buildMutex.
    void endRead(Build& b);
    // Reads them when `starter`, else helps with them once whoever started
    // it has set out the parts, until every part is read.
    void awaitRows(const std::shared_ptr<Build>& b, bool starter);
    // What a thread that opens ranges of a build waits for: the heads alone,
    // every summary written as a list writes it, every item in the gathered
    // index (a list or a search), or the whole index.
    enum class Pass { heads, listed, list, whole };
    // Opens one range of rows of a build, and finishes it when that was the
    // last one. False when no range was left. Caller holds the session `s`.
    bool openRange(const Session& s, const std::shared_ptr<Build>& b, Pass pass = Pass::whole);
    // Hands back a range taken (or a read of the heads), then finishes or
    // drops the build when that was the last one. False when the build is
    // finished or failed.
    bool leaveRange(const Session& s, const std::shared_ptr<Build>& b,
                    const std::exception_ptr& error, Pass pass = Pass::whole);
    // Waits until the vault is in memory or the heads of its rows are open
    // (opening them alongside), starting its opening when none is under way.
    // False when the opening was given up or failed.
    bool headsReady(const Session& s, const std::string& vaultId, uint64_t identity);
    // For reads of a few items by id or title: read(sources) with each vault
    // of `vaults` either in memory or with its heads open, instead of
    // waiting for every content. False (read not called) when that cannot
    // be had; the caller then takes the whole way. Caller holds the session.
    bool withHeads(const Session& s, const VaultContext& ctx,
                   const std::vector<std::string>& vaults,
                   const std::function<void(const std::vector<VaultSource>&)>& read);
    // The scope's vaults that are in memory. Caller holds the index.
    std::vector<VaultSource> loadedSources(const std::vector<std::string>& vaults) const;
    // The vaults of the scope (not opened). Caller holds the session.
    std::vector<std::string> scopeVaults(const Session& s, const VaultContext& ctx,
                                         const VaultScope& scope);
    // Once every range is open: takes the ranges' written summaries (for a
    // list, from then on), gathers the items into the build's index
    // (listable from then on), then completes it, or leaves the rest to the
    // opening threads for a list (after the summaries for Pass::listed,
    // after the gathering for Pass::list).
    void finishBuild(const Session& s, const std::shared_ptr<Build>& b, Pass pass);
    void gatherBuild(const std::shared_ptr<Build>& b);
    // Indexes the titles and publishes the index (or drops the build: given
    // up, failed, or no session).
    void completeBuild(std::optional<std::reference_wrapper<const Session>> s,
                       const std::shared_ptr<Build>& b);
    // Waits until the vault is in memory or every item of its opening is
    // (opening it alongside): gathered in the build's index, or, when
    // `summariesDo`, also just written. False when the opening was given up
    // or failed.
    bool listReady(const Session& s, const std::string& vaultId, uint64_t identity,
                   bool summariesDo = false);
    // The written summaries of the vault's opening, once every range is
    // open and until its index is published; null otherwise.
    std::shared_ptr<const ListedSummaries> listedSummaries(const std::string& vaultId,
                                                           uint64_t identity);
    // writeItemList of every item, from the written summaries of the
    // vaults being opened and the indexes of those in memory. False (nothing
    // written) when a vault has neither.
    bool writeListed(const VaultScope& scope, wire::Writer& out);
    // The vault's index as a list or a search may read it: in memory, or
    // gathered by its opening; null when neither. Caller holds the index.
    const VaultIndex* listableIndex(const std::string& vaultId, uint64_t identity);
    // The indexes of `vaults` in their order, held under the shared index lock, when every one
    // can be listed or searched without waiting for its titles; nothing when one cannot, or was
    // given up since (a write, a lock), and the caller takes the whole way.
    struct Listable {
        std::shared_lock<std::shared_mutex> lock;
        std::vector<const VaultIndex*> indexes;
    };
    std::optional<Listable> listableIndexes(const Session& s, const VaultContext& ctx,
                                            const std::vector<std::string>& vaults);
    // The items of these indexes in list order (by folded title, then by
    // id); kept for the next list while the indexes are those in memory and
    // unchanged. Caller holds the index.
    struct ListOrder;
    std::shared_ptr<const ListOrder> listOrder(const std::vector<const VaultIndex*>& indexes);
    // Ends a build without an index, wiping what it opened. Caller holds
    // _buildMutex, and no range of the build is being opened.
    void dropBuild(Build& b, bool failed);
    // Gives a build up: it is dropped at once, or by the last thread still
    // opening a range of it. Caller holds _buildMutex.
    void abandon(Build& b);
    // Gives every build up (a lock, an invalidation). Caller holds the index
    // exclusively.
    void abandonBuilds();
    // The core's opening threads: started with the first build.
    void startBuilders();
    void builderLoop();
    void openEveryVault();
    // While an unlock derives its key: reads the rows of every live vault
    // (they are sealed), unless that unlock attempt is over.
    void readEveryVault(uint64_t attempt);
    // Sets the title tags an opening found missing or wrong.
    void writeRetags(std::span<const TitleRetag> retags);
    // For reads of a few items by id or exact title: read(sources) with the
    // vaults in memory as they are and the others looked up in the store
    // (lookUpItems), without waiting for their opening. False (read not
    // called) when every vault is in memory, or the look-up cannot be had.
    // Caller holds the session.
    bool withLookups(const Session& s, const VaultContext& ctx,
                     const std::vector<std::string>& vaults, const std::vector<std::string>& ids,
                     const std::string* foldedTitle,
                     const std::function<void(const std::vector<VaultSource>&)>& read);

    template <class F>
    auto readIndex(F&& f) const {
        std::shared_lock lock(_indexMutex);
        return std::forward<F>(f)();
    }
    // The item in the scope's single vault, or notFound / corrupted.
    const IndexedItem& itemIn(const std::string& vaultId, const std::string& itemId) const;
    // Applies one change to one item in one transaction. Caller holds the session.
    ItemSummary change(const Session& s, const std::string& itemId,
                       const std::optional<std::string>& vaultId, const Change& change);
    // A change that checks the version and raises it (the flag setters).
    ItemSummary versionedChange(const std::string& itemId, uint32_t expectedVersion,
                                const std::optional<std::string>& vaultId,
                                const std::function<void(IndexedItem&, int64_t now)>& apply);
    // f(rows): the summaries of the scope the filter admits, under the index.
    template <class F>
    auto withListed(const VaultScope& scope, const ItemFilter& filter, F&& f);
    // Calls f(const IndexedItem&) for every item of these vaults in memory.
    // Caller holds the index.
    template <class F>
    void forEachIndexed(const std::vector<std::string>& vaults, F&& f) const;
    void replaceInIndex(IndexedItem item);
    // Stores `edit`ed copies of the items of every open vault that `needed`
    // picks, keeping their versions; answers how many.
    uint32_t rewriteWhere(const std::function<bool(const IndexedItem&)>& needed,
                          const std::function<void(IndexedItem&)>& edit);
    void eraseFromIndex(const std::string& vaultId, const std::string& itemId);
    // A change to a vault: a build of it under way may have read the rows
    // before the change, so its result is dropped. Caller holds the index
    // exclusively.
    void missedChange(const std::string& vaultId);
    template <class F>
    void editIndexed(const std::string& vaultId, const std::string& itemId, F&& f);

    Account& _account;
    int _lockListener = 0;
    // One writer at a time; taken inside the session, before the index.
    std::mutex _writeMutex;
    mutable std::shared_mutex _indexMutex;
    // Held through a pointer, so that this header needs VaultIndex named only.
    const std::unique_ptr<std::map<std::string, VaultIndex>> _heldVaults;
    std::map<std::string, VaultIndex>& _vaults;  // *_heldVaults, guarded by _indexMutex
    std::mutex _contextMutex;
    std::shared_ptr<const VaultContext>
        _context;                   // the last vault list read, guarded by _contextMutex
    uint64_t _contextWrites = 0;    // the store's write count it was read at
    uint64_t _indexGeneration = 0;  // raised by every change of _vaults
    std::mutex _listOrderMutex;
    std::shared_ptr<const ListOrder> _listOrder;  // the last listOrder, guarded by _listOrderMutex
    int _unlockListener = 0;
    int _attemptListener = 0;

    // Builds under way by vault id, and the threads that work on them.
    std::mutex _buildMutex;
    std::condition_variable _buildChanged;                  // any build's state, or a new request
    std::map<std::string, std::shared_ptr<Build>> _builds;  // guarded by _buildMutex
    bool _openWanted = false;                               // guarded by _buildMutex
    bool _prefetchWanted = false;                           // guarded by _buildMutex
    uint64_t _attempt = 0;  // raised as an unlock attempt begins and ends; guarded by _buildMutex
    bool _stopBuilders = false;          // guarded by _buildMutex
    std::vector<std::thread> _builders;  // guarded by _buildMutex
    std::vector<TitleRetag> _retags;     // for the opening threads to write; guarded by _buildMutex
    // Builds whose rest is left to the opening threads. Kept here, not found in _builds: a build
    // given up meanwhile leaves _builds, and is still ended (dropped) by the thread that takes it,
    // so that whoever waits on it goes on. Guarded by _buildMutex.
    std::vector<std::shared_ptr<Build>> _toFinish;
};

}  // namespace core::items
