// The memory copy: its life over the account's lock state, the vault list, the scope of a
// read, the look-ups ahead of an opening and the lists in title order. The opening itself is
// index_build.cpp.

#include "vault_core/items/item_memory.h"

#include <algorithm>
#include <functional>
#include <span>
#include <string_view>

#include "vault_core/common/core_error.h"
#include "vault_core/items/items_internal.h"

namespace core::items {

using store::Database;

ItemMemory::ItemMemory(Account& account)
    : _account(account),
      _heldVaults(std::make_unique<std::map<std::string, VaultIndex>>()),
      _vaults(*_heldVaults) {
    _lockListener = _account.addLockListener([this] {
        // No range of a build is being opened now (that needs the session).
        std::unique_lock lock(_indexMutex);
        ++_indexGeneration;
        wipeIndex(_vaults);
        abandonBuilds();
        std::lock_guard order(_listOrderMutex);
        _listOrder.reset();
    });
    _attemptListener = _account.addUnlockAttemptListener([this](bool started) {
        if (started) {
            {
                std::lock_guard lock(_buildMutex);
                ++_attempt;
                _prefetchWanted = true;
                startBuilders();
            }
            _buildChanged.notify_all();
            return;
        }
        // The password was wrong: the rows read for nothing go.
        std::unique_lock lock(_indexMutex);
        {
            std::lock_guard builds(_buildMutex);
            ++_attempt;
            _prefetchWanted = false;
        }
        abandonBuilds();
    });
    _unlockListener = _account.addUnlockListener([this] {
        {
            std::lock_guard lock(_buildMutex);
            // The attempt is over: its opening takes what it read, and a
            // reading it did not begin yet is left to that opening.
            ++_attempt;
            _prefetchWanted = false;
            _openWanted = true;
            startBuilders();
        }
        _buildChanged.notify_all();
    });
}

ItemMemory::~ItemMemory() {
    _account.removeUnlockListener(_unlockListener);
    _account.removeUnlockAttemptListener(_attemptListener);
    std::vector<std::thread> builders;
    {
        std::lock_guard lock(_buildMutex);
        _stopBuilders = true;
        builders.swap(_builders);
    }
    _buildChanged.notify_all();
    for (auto& t : builders)
        t.join();
    _account.removeLockListener(_lockListener);
    std::unique_lock lock(_indexMutex);
    ++_indexGeneration;
    wipeIndex(_vaults);
    abandonBuilds();
    // Builds whose rest was left to the threads just stopped: what they opened is wiped here.
    std::lock_guard builds(_buildMutex);
    for (const auto& b : _toFinish)
        dropBuild(*b, false);
    _toFinish.clear();
}

ItemMemory::VaultContext ItemMemory::loadContext() {
    // The vault list changes only by a write to the store: most calls reuse
    // the last one read instead of queueing for the database.
    const uint64_t writes = _account.store().writeCount();
    {
        std::lock_guard lock(_contextMutex);
        if (_context && _contextWrites == writes)
            return *_context;
    }
    VaultContext fresh = _account.store().read([](Database& db) {
        VaultContext ctx;
        auto active = db.prepare("SELECT active_vault_id FROM account WHERE singleton = 1");
        if (active.step())
            ctx.activeId = active.text(0);
        auto vaults = db.prepare(
            "SELECT id, key_wrap FROM vaults WHERE deleted_at IS NULL ORDER BY position, id");
        while (vaults.step()) {
            const auto wrap = vaults.blob(1);
            ctx.live.emplace_back(vaults.text(0),
                                  std::hash<std::string_view>{}(std::string_view(
                                      reinterpret_cast<const char*>(wrap.data()), wrap.size())));
        }
        return ctx;
    });
    std::lock_guard lock(_contextMutex);
    _context = std::make_shared<VaultContext>(fresh);
    _contextWrites = writes;
    return fresh;
}

std::vector<std::string> ItemMemory::scopeVaults(const Session& s, const VaultContext& ctx,
                                                 const VaultScope& scope) {
    std::vector<std::string> vaults;
    if (scope.allVaults) {
        // A vault whose key did not open is left out rather than failing the rest.
        for (const auto& [id, created] : ctx.live) {
            if (s.hasVault(id))
                vaults.push_back(id);
        }
    } else {
        const std::string id = scope.vaultId ? *scope.vaultId : ctx.activeId;
        if (!ctx.identityOf(id))
            throw CoreError::notFound();
        s.vaultKey(id);  // notFound, or corrupted for a vault whose key is damaged
        vaults.push_back(id);
    }
    return vaults;
}

std::vector<std::string> ItemMemory::openScope(const Session& s, const VaultScope& scope) {
    const VaultContext ctx = loadContext();
    auto vaults = scopeVaults(s, ctx, scope);
    ensureLoaded(s, ctx, vaults);
    return vaults;
}

void ItemMemory::dropStale(const Session& s, const VaultContext& ctx) {
    auto stale = [&](const std::string& id, const VaultIndex& v) {
        const auto identity = ctx.identityOf(id);
        return !identity || *identity != v.identity || !s.hasVault(id);
    };
    const bool any = readIndex([&] {
        return std::any_of(_vaults.begin(), _vaults.end(),
                           [&](const auto& v) { return stale(v.first, v.second); });
    });
    if (!any)
        return;
    std::unique_lock lock(_indexMutex);
    ++_indexGeneration;
    for (auto it = _vaults.begin(); it != _vaults.end();) {
        if (stale(it->first, it->second)) {
            std::map<std::string, VaultIndex> gone;
            gone.insert(_vaults.extract(it++));
            wipeIndex(gone);
        } else {
            ++it;
        }
    }
}

void ItemMemory::ensureLoaded(const Session& s, const VaultContext& ctx,
                              const std::vector<std::string>& vaults) {
    dropStale(s, ctx);
    for (const std::string& id : vaults) {
        if (!readIndex([&] { return _vaults.contains(id); }))
            buildVault(s, id, ctx.identityOf(id).value_or(0));
    }
}

const IndexedItem& ItemMemory::itemIn(const std::string& vaultId, const std::string& itemId) const {
    const auto v = _vaults.find(vaultId);
    if (v == _vaults.end())
        throw CoreError::notFound();
    if (const auto it = v->second.items.find(itemId); it != v->second.items.end())
        return it->second;
    if (const auto bad = v->second.unreadable.find(itemId); bad != v->second.unreadable.end())
        throw CoreError::corrupted(bad->second);
    throw CoreError::notFound();
}

void ItemMemory::replaceInIndex(IndexedItem item) {
    std::unique_lock lock(_indexMutex);
    ++_indexGeneration;
    missedChange(item.vaultId());
    const auto v = _vaults.find(item.vaultId());
    if (v != _vaults.end())
        v->second.put(std::move(item));  // else read from the store when it is opened
}

void ItemMemory::eraseFromIndex(const std::string& vaultId, const std::string& itemId) {
    std::unique_lock lock(_indexMutex);
    ++_indexGeneration;
    missedChange(vaultId);
    const auto v = _vaults.find(vaultId);
    if (v != _vaults.end())
        v->second.erase(itemId);
}

void ItemMemory::invalidate() {
    std::unique_lock lock(_indexMutex);
    ++_indexGeneration;
    wipeIndex(_vaults);
    abandonBuilds();
}

bool ItemMemory::writeListed(const VaultScope& scope, wire::Writer& out) {
    return _account.withSession([&](const Session& s) {
        const VaultContext ctx = loadContext();
        const auto vaults = scopeVaults(s, ctx, scope);
        dropStale(s, ctx);
        for (const std::string& id : vaults) {
            if (!listReady(s, id, ctx.identityOf(id).value_or(0), Ready::summaries))
                return false;
        }
        std::shared_lock index(_indexMutex);
        std::vector<const VaultIndex*> loaded(vaults.size(), nullptr);
        std::vector<std::shared_ptr<const ListedSummaries>> listed(vaults.size());
        size_t count = 0, bytes = 0;
        for (size_t i = 0; i < vaults.size(); ++i) {
            const uint64_t identity = ctx.identityOf(vaults[i]).value_or(0);
            if (const auto v = _vaults.find(vaults[i]); v != _vaults.end()) {
                if (v->second.identity != identity)
                    return false;
                loaded[i] = &v->second;
                count += v->second.items.size();
            } else if ((listed[i] = listedSummaries(vaults[i], identity))) {
                count += listed[i]->count;
                bytes += listed[i]->bytes;
            } else {
                return false;  // given up since (a write, a lock): the whole way
            }
        }
        out.reserve(sizeof(int32_t) + bytes);
        out.count(count);
        for (size_t i = 0; i < vaults.size(); ++i) {
            if (loaded[i]) {
                for (const auto& [itemId, item] : loaded[i]->items)
                    wire::put(out, item.summary);
                continue;
            }
            for (const std::vector<uint8_t>& range : listed[i]->ranges)
                out.append(range.data(), range.size());
        }
        return true;
    });
}

std::vector<VaultSource> ItemMemory::loadedSources(const std::vector<std::string>& vaults) const {
    std::vector<VaultSource> out;
    for (const std::string& id : vaults) {
        if (const auto v = _vaults.find(id); v != _vaults.end())
            out.push_back({&v->second, nullptr});
    }
    return out;
}

bool ItemMemory::withLookups(const Session& s, const VaultContext& ctx,
                             const std::vector<std::string>& vaults,
                             const std::vector<std::string>& ids, const std::string* foldedTitle,
                             const std::function<void(const std::vector<VaultSource>&)>& read) {
    const auto inMemory = [&](const std::string& id) -> const VaultIndex* {
        const auto v = _vaults.find(id);
        return v != _vaults.end() && v->second.identity == ctx.identityOf(id).value_or(0)
                   ? &v->second
                   : nullptr;
    };
    const std::vector<bool> loaded = readIndex([&] {
        std::vector<bool> out;
        out.reserve(vaults.size());
        for (const std::string& id : vaults)
            out.push_back(inMemory(id) != nullptr);
        return out;
    });
    if (std::all_of(loaded.begin(), loaded.end(), [](bool l) { return l; }))
        return false;
    // Looked up before the index is taken: the store is not read under it.
    std::vector<std::vector<IndexedItem>> looked(vaults.size());
    const auto wipe = [&] {
        for (auto& items : looked) {
            for (IndexedItem& item : items)
                wipeItem(item);
        }
    };
    try {
        const bool found = _account.store().read([&](Database& db) {
            for (size_t i = 0; i < vaults.size(); ++i) {
                if (loaded[i])
                    continue;
                auto items = lookUpItems(db, s, vaults[i], ids, foldedTitle);
                if (!items)
                    return false;
                looked[i] = std::move(*items);
            }
            return true;
        });
        bool answered = false;
        if (found) {
            std::shared_lock index(_indexMutex);
            std::vector<VaultSource> sources;
            for (size_t i = 0; i < vaults.size(); ++i) {
                if (!loaded[i]) {
                    sources.push_back({nullptr, nullptr, &looked[i]});
                } else if (const VaultIndex* v = inMemory(vaults[i])) {
                    sources.push_back({v, nullptr, nullptr});
                }
            }
            // A vault that went from memory since (a lock, a change of its
            // key) is not answered for.
            if (sources.size() == vaults.size()) {
                read(sources);
                answered = true;
            }
        }
        wipe();
        return answered;
    } catch (...) {
        wipe();
        throw;
    }
}

namespace {

// The items in list order: by folded title, then by id. The sort compares
// the first bytes of each title as two integers (ListKey) and looks at the
// texts only where those agree, so that it seldom leaves the array it sorts.
class TitleOrder {
public:
    void add(const IndexedItem& item) { _rows.push_back({0, 0, &item}); }
    void reserve(size_t n) { _rows.reserve(n); }
    // The items added, in list order.
    std::vector<const IndexedItem*> sorted() {
        // The items lie apart in memory, each one far from the next: the
        // passes ask for the items a few rows ahead while they read one, so
        // that the waits for memory overlap instead of adding up.
        for (size_t i = 0; i < _rows.size(); ++i) {
            if (i + kAhead < _rows.size())
                __builtin_prefetch(_rows[i + kAhead].item->foldedTitle.data());
            _rows[i] = ListKey::of(*_rows[i].item);
        }
        std::sort(_rows.begin(), _rows.end(), listedBefore);
        std::vector<const IndexedItem*> out;
        out.reserve(_rows.size());
        for (const ListKey& row : _rows)
            out.push_back(row.item);
        wipeKeys(_rows);
        return out;
    }
    // f(item) for each of `items` in turn.
    template <class F>
    static void visitInOrder(const std::vector<const IndexedItem*>& items, F&& f) {
        // The visit reads the item and then the texts it points to: the item
        // is asked for twice as far ahead, then (in memory by then) its texts.
        for (size_t i = 0; i < items.size(); ++i) {
            if (i + 2 * kAhead < items.size()) {
                const IndexedItem* later = items[i + 2 * kAhead];
                __builtin_prefetch(&later->summary);
                __builtin_prefetch(&later->summary.title);
                __builtin_prefetch(&later->body);
            }
            if (i + kAhead < items.size()) {
                const IndexedItem* next = items[i + kAhead];
                __builtin_prefetch(next->summary.id.data());
                if (const auto* login = next->body.body.as<ItemBodyDto_Login>()) {
                    if (login->username)
                        __builtin_prefetch(login->username->data());
                    if (!login->urls.empty())
                        __builtin_prefetch(login->urls.front().url.data());
                }
            }
            f(*items[i]);
        }
    }

private:
    static constexpr size_t kAhead = 8;
    std::vector<ListKey> _rows;
};

}  // namespace

std::optional<ItemMemory::Listable> ItemMemory::listableIndexes(
    const Session& s, const VaultContext& ctx, const std::vector<std::string>& vaults) {
    if (!std::all_of(vaults.begin(), vaults.end(), [&](const std::string& id) {
            return listReady(s, id, ctx.identityOf(id).value_or(0));
        }))
        return std::nullopt;
    Listable out{std::shared_lock(_indexMutex), {}};
    out.indexes.reserve(vaults.size());
    for (const std::string& id : vaults) {
        const VaultIndex* v = listableIndex(id, ctx.identityOf(id).value_or(0));
        if (!v)
            return std::nullopt;
        out.indexes.push_back(v);
    }
    return out;
}

std::shared_ptr<const ItemMemory::ListOrder> ItemMemory::listOrder(
    const std::vector<const VaultIndex*>& indexes) {
    // Only the indexes in memory are kept in order: every change of those raises the generation.
    const bool inMemory = std::all_of(indexes.begin(), indexes.end(), [&](const VaultIndex* v) {
        return std::any_of(_vaults.begin(), _vaults.end(),
                           [&](const auto& held) { return &held.second == v; });
    });
    if (inMemory) {
        std::lock_guard lock(_listOrderMutex);
        if (_listOrder && _listOrder->generation == _indexGeneration &&
            _listOrder->indexes == indexes)
            return _listOrder;
    }
    TitleOrder order;
    size_t n = 0;
    for (const VaultIndex* v : indexes)
        n += v->items.size();
    order.reserve(n);
    for (const VaultIndex* v : indexes) {
        for (const auto& [itemId, item] : v->items)
            order.add(item);
    }
    auto out = std::make_shared<ListOrder>(ListOrder{_indexGeneration, indexes, order.sorted()});
    if (inMemory) {
        std::lock_guard lock(_listOrderMutex);
        _listOrder = out;
    }
    return out;
}

void ItemMemory::forEachListed(const VaultScope& scope,
                               const std::function<void(const ItemView&)>& visit) {
    static const std::vector<AttachmentDto> noFiles;
    // What a list reads of an item: the opening is done with these before the search texts,
    // titles and files are added (and changes none of them meanwhile).
    const auto listedView = [&](const IndexedItem& item) {
        visit({item.summary, item.body.body, item.body.customFields, item.body.reminder, noFiles,
               item.foldedTitle});
    };
    // Right after an unlock: once every range of the vaults being opened is
    // open, their orders (each sorted by the thread that opened it) merged.
    const auto fromRanges = [&](const std::vector<RangeSource>& sources) {
        std::vector<std::span<const ListKey>> runs;
        for (const RangeSource& source : sources) {
            for (const OpenedRange& range : source.ranges->opened)
                runs.emplace_back(range.order);
        }
        const std::vector<const IndexedItem*> order = mergeListOrder(runs);
        if (sources.size() == 1) {
            // The order of the index this opening publishes, for the lists after it.
            std::lock_guard lock(_buildMutex);
            if (sources.front().ranges->listOrder.empty())
                sources.front().ranges->listOrder = order;
        }
        TitleOrder::visitInOrder(order, listedView);
    };
    _account.withSession([&](const Session& s) {
        const VaultContext ctx = loadContext();
        const auto vaults = scopeVaults(s, ctx, scope);
        dropStale(s, ctx);
        if (withOpenRanges(s, ctx, vaults, true, fromRanges))
            return;
        if (const auto listable = listableIndexes(s, ctx, vaults)) {
            TitleOrder::visitInOrder(listOrder(listable->indexes)->items, listedView);
            return;
        }
        ensureLoaded(s, ctx, vaults);
        readIndex([&] {
            std::vector<const VaultIndex*> indexes;
            for (const std::string& id : vaults) {
                if (const auto v = _vaults.find(id); v != _vaults.end())
                    indexes.push_back(&v->second);
            }
            TitleOrder::visitInOrder(listOrder(indexes)->items, listedView);
            return 0;
        });
    });
}

}  // namespace core::items
