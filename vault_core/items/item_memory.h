#pragma once

// The decrypted copy of the vaults' items in memory, which every read is served from and every
// write keeps in step: the index of each vault and its opening (the sealed rows read while an
// unlock derives its key, then opened on the core's own threads; an operation that needs a vault
// before it is ready joins that work, and finds a vault that is not being opened opened for it),
// the lists in title order, and the wipe on a lock, which stops any opening under way. Items owns
// one, built first and destroyed last (its opening threads are joined then); the item classes of
// this folder reach the copy through it. Internal to the items module.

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
#include <thread>
#include <utility>
#include <vector>

#include "vault_core/account/account.h"
#include "vault_core/account/session.h"
#include "vault_core/items/item_records.h"
#include "vault_core/items/item_types.h"

namespace core::items {

struct IndexedItem;
struct VaultIndex;
struct SealedVault;
struct ListedSummaries;
struct VaultSource;
struct TitleRetag;

class ItemMemory {
public:
    explicit ItemMemory(Account& account);
    ~ItemMemory();
    ItemMemory(const ItemMemory&) = delete;
    ItemMemory& operator=(const ItemMemory&) = delete;

    // The live vaults and the active one, read once per operation.
    struct VaultContext {
        std::string activeId;
        // Id and identity (see VaultIndex::identity), in list order.
        std::vector<std::pair<std::string, uint64_t>> live;

        std::optional<uint64_t> identityOf(const std::string& id) const {
            for (const auto& [v, identity] : live) {
                if (v == id)
                    return identity;
            }
            return std::nullopt;
        }
    };

    VaultContext loadContext();
    // The vaults of the scope, their items opened. Caller holds the session.
    std::vector<std::string> openScope(const Session& s, const VaultScope& scope);
    void ensureLoaded(const Session& s, const VaultContext& ctx,
                      const std::vector<std::string>& vaults);
    // Wipes the vaults in memory that are gone, replaced or out of the session.
    void dropStale(const Session& s, const VaultContext& ctx);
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
    // Waits until the vault is in memory or every item of its opening is
    // (opening it alongside): gathered in the build's index, or also what
    // `wanted` names besides. False when the opening was given up or failed.
    // What listReady waits for besides the vault in memory: its items
    // gathered, or also the summaries just written, or also every range open
    // (its items, texts and order still in the ranges).
    enum class Ready { gathered, summaries, ranges };
    bool listReady(const Session& s, const std::string& vaultId, uint64_t identity,
                   Ready wanted = Ready::gathered);
    // For a search or a list right after an unlock: read(sources) with each
    // vault of `vaults` in memory, gathered by its opening, or with every
    // range of its opening open (the sources' `ranges`), so that neither
    // waits for the items to be gathered. With `rangesOnly`, only vaults of
    // the last kind do. False (read not called) when that cannot be had; the
    // caller then takes the whole way. Caller holds the session.
    struct RangeSource {
        const VaultIndex* loaded = nullptr;
        const SealedVault* ranges = nullptr;
    };
    bool withOpenRanges(const Session& s, const VaultContext& ctx,
                        const std::vector<std::string>& vaults, bool rangesOnly,
                        const std::function<void(const std::vector<RangeSource>&)>& read);
    // The written summaries of the vault's opening, once every range is
    // open and until its index is published; null otherwise.
    std::shared_ptr<const ListedSummaries> listedSummaries(const std::string& vaultId,
                                                           uint64_t identity);
    // writeItemList of every item, from the written summaries of the
    // vaults being opened and the indexes of those in memory. False (nothing
    // written) when a vault has neither.
    bool writeListed(const VaultScope& scope, wire::Writer& out);
    // The indexes of `vaults` in their order, held under the shared index lock, when every one
    // can be listed or searched without waiting for its titles; nothing when one cannot, or was
    // given up since (a write, a lock), and the caller takes the whole way.
    struct Listable {
        std::shared_lock<std::shared_mutex> lock;
        std::vector<const VaultIndex*> indexes;
    };
    std::optional<Listable> listableIndexes(const Session& s, const VaultContext& ctx,
                                            const std::vector<std::string>& vaults);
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
    // Calls f(const IndexedItem&) for every item of these vaults in memory.
    // Caller holds the index.
    template <class F>
    void forEachIndexed(const std::vector<std::string>& vaults, F&& f) const;
    // A write's new copy of an item, its removal, an edit in place (then its derived facts
    // refreshed; nothing when it is not in memory). Each drops a build of the vault under way.
    void replaceInIndex(IndexedItem item);
    void eraseFromIndex(const std::string& vaultId, const std::string& itemId);
    template <class F>
    void editIndexed(const std::string& vaultId, const std::string& itemId, F&& f);
    // The same list as forEachListed of ItemReads, in list order.
    void forEachListed(const VaultScope& scope, const std::function<void(const ItemView&)>& visit);
    // The vaults in memory by id. Caller holds the index.
    const std::map<std::string, VaultIndex>& vaults() const { return _vaults; }
    std::shared_mutex& indexMutex() const { return _indexMutex; }

    // Forgets the decrypted copy; the next operation reads the store again.
    void invalidate();
    // How many decrypted items this holds: in memory, and in openings under way.
    size_t itemsInMemory();
    // How many vaults are being opened (their sealed rows being read, also
    // ahead of an unlock, or their items being opened).
    size_t openingsUnderWay();

private:
    struct Build;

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
    // Whether a range of a build is there to be opened (also while its rows
    // are read, when they are opened as they are read), or the build to be
    // finished. Caller holds _buildMutex.
    static bool rangeToOpen(const Build& b);
    // Reads them when `starter`, else helps with them once whoever started
    // it has set out the parts, until every part is read (or, for ranges
    // opened as they are read, until no part is left to take).
    void awaitRows(const std::shared_ptr<Build>& b, bool starter);
    // What a thread that opens ranges of a build waits for: the heads alone,
    // every summary written as a list writes it, every range open (a search
    // or a list that reads the ranges), every item in the gathered index (a
    // list or a search), or the whole index.
    enum class Pass { heads, listed, ranges, list, whole };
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
    // The vault's index as a list or a search may read it: in memory, or
    // gathered by its opening; null when neither. Caller holds the index.
    const VaultIndex* listableIndex(const std::string& vaultId, uint64_t identity);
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
    // A change to a vault: a build of it under way may have read the rows
    // before the change, so its result is dropped. Caller holds the index
    // exclusively.
    void missedChange(const std::string& vaultId);

    Account& _account;
    int _lockListener = 0;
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
