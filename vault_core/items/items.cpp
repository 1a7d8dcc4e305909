#include "vault_core/items/items.h"

#include <algorithm>
#include <cctype>
#include <deque>
#include <functional>
#include <string_view>

#include "base/ascii.h"
#include "vault_core/common/core_error.h"
#include "vault_core/items/item_fields.h"
#include "vault_core/items/items_internal.h"
#include "vault_core/items/reminder_schedule.h"
#include "vault_core/items/text_fold.h"
#include "vault_core/projects/project_resolver.h"
#include "vault_core/watchtower/expiry_date.h"

namespace core::items {

using store::Database;

Items::Items(Account& account)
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

Items::~Items() {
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
}

Items::VaultContext Items::loadContext() {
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

std::vector<std::string> Items::scopeVaults(const Session& s, const VaultContext& ctx,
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

std::vector<std::string> Items::openScope(const Session& s, const VaultScope& scope) {
    const VaultContext ctx = loadContext();
    auto vaults = scopeVaults(s, ctx, scope);
    ensureLoaded(s, ctx, vaults);
    return vaults;
}

void Items::dropStale(const Session& s, const VaultContext& ctx) {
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

void Items::ensureLoaded(const Session& s, const VaultContext& ctx,
                         const std::vector<std::string>& vaults) {
    dropStale(s, ctx);
    for (const std::string& id : vaults) {
        if (!readIndex([&] { return _vaults.contains(id); }))
            buildVault(s, id, ctx.identityOf(id).value_or(0));
    }
}

const IndexedItem& Items::itemIn(const std::string& vaultId, const std::string& itemId) const {
    const auto v = _vaults.find(vaultId);
    if (v == _vaults.end())
        throw CoreError::notFound();
    if (const auto it = v->second.items.find(itemId); it != v->second.items.end())
        return it->second;
    if (const auto bad = v->second.unreadable.find(itemId); bad != v->second.unreadable.end())
        throw CoreError::corrupted(bad->second);
    throw CoreError::notFound();
}

void Items::replaceInIndex(IndexedItem item) {
    std::unique_lock lock(_indexMutex);
    ++_indexGeneration;
    missedChange(item.vaultId());
    const auto v = _vaults.find(item.vaultId());
    if (v != _vaults.end())
        v->second.put(std::move(item));  // else read from the store when it is opened
}

void Items::eraseFromIndex(const std::string& vaultId, const std::string& itemId) {
    std::unique_lock lock(_indexMutex);
    ++_indexGeneration;
    missedChange(vaultId);
    const auto v = _vaults.find(vaultId);
    if (v != _vaults.end())
        v->second.erase(itemId);
}

void Items::invalidate() {
    std::unique_lock lock(_indexMutex);
    ++_indexGeneration;
    wipeIndex(_vaults);
    abandonBuilds();
}

// ------------------------------------------------------------------ reads

namespace {

bool admitted(const ItemSummary& s, const ItemFilter& f) {
    if (f.favoritesOnly && !s.favorite)
        return false;
    if (!f.includeArchived && s.archivedAt)
        return false;
    if (!f.includeTrashed && s.deletedAt)
        return false;
    if (f.kind && s.kind != *f.kind)
        return false;
    return true;
}

}  // namespace

template <class F>
auto Items::withListed(const VaultScope& scope, const ItemFilter& filter, F&& f) {
    return _account.withSession([&](const Session& s) {
        const VaultContext ctx = loadContext();
        const auto vaults = scopeVaults(s, ctx, scope);
        const std::string query = filter.query ? folded(*filter.query) : std::string();
        // f over the admitted summaries of these indexes (null: none). Caller holds the index.
        const auto list = [&](const std::vector<const VaultIndex*>& indexes) {
            std::vector<const ItemSummary*> rows;
            for (const VaultIndex* v : indexes) {
                if (v)
                    rows.reserve(rows.size() + v->items.size());
            }
            for (const VaultIndex* v : indexes) {
                if (!v)
                    continue;
                if (filter.query) {
                    v->search.forEachMatch(query, [&](const IndexedItem& item) {
                        if (admitted(item.summary, filter))
                            rows.push_back(&item.summary);
                    });
                    continue;
                }
                for (const auto& [itemId, item] : v->items) {
                    if (admitted(item.summary, filter))
                        rows.push_back(&item.summary);
                }
            }
            return f(rows);
        };
        // A list needs every summary (and with a query the search texts), not
        // the titles: it need not wait for those of a vault being opened.
        dropStale(s, ctx);
        if (const auto listable = listableIndexes(s, ctx, vaults))
            return list(listable->indexes);
        ensureLoaded(s, ctx, vaults);
        return readIndex([&] {
            std::vector<const VaultIndex*> indexes;
            for (const std::string& id : vaults) {
                const auto v = _vaults.find(id);
                indexes.push_back(v == _vaults.end() ? nullptr : &v->second);
            }
            return list(indexes);
        });
    });
}

std::vector<ItemSummary> Items::listItems(const VaultScope& scope, const ItemFilter& filter) {
    return withListed(scope, filter, [](const std::vector<const ItemSummary*>& rows) {
        std::vector<ItemSummary> out;
        out.reserve(rows.size());
        for (const auto* row : rows)
            out.push_back(*row);
        return out;
    });
}

bool Items::writeListed(const VaultScope& scope, wire::Writer& out) {
    return _account.withSession([&](const Session& s) {
        const VaultContext ctx = loadContext();
        const auto vaults = scopeVaults(s, ctx, scope);
        dropStale(s, ctx);
        for (const std::string& id : vaults) {
            if (!listReady(s, id, ctx.identityOf(id).value_or(0), true))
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

void Items::writeItemList(const VaultScope& scope, const ItemFilter& filter, wire::Writer& out) {
    // Every item (the App's one filter): the summaries written by the opening of a vault do.
    if (!filter.favoritesOnly && filter.includeArchived && filter.includeTrashed && !filter.kind &&
        !filter.query && writeListed(scope, out))
        return;
    withListed(scope, filter, [&](const std::vector<const ItemSummary*>& rows) {
        out.count(rows.size());
        for (const auto* row : rows)
            wire::put(out, *row);
        return 0;
    });
}

ItemDetail Items::getItem(const std::string& itemId, const std::optional<std::string>& vaultId) {
    return _account.withSession([&](const Session& s) {
        const auto vaults = openScope(s, VaultScope::of(vaultId));
        return readIndex([&] { return itemIn(vaults.front(), itemId).detail(); });
    });
}

namespace {

// Past this many items found by their heads alone, a read waits for the
// whole vault instead of opening each one's content for itself.
constexpr size_t kMaxOpenedAhead = 64;

// The items of one vault that a read by id or title finds: in memory, or,
// while the vault's contents are being opened, whole copies of the items
// their heads name, wiped when this goes.
class FoundItems {
public:
    FoundItems(const Session& s, const VaultSource& source) : _session(s), _source(source) {}
    FoundItems(const FoundItems&) = delete;
    FoundItems& operator=(const FoundItems&) = delete;
    FoundItems(FoundItems&&) = default;
    ~FoundItems() {
        for (IndexedItem& copy : _copies)
            wipeItem(copy);
    }

    const IndexedItem* byId(const std::string& id) {
        if (const VaultIndex* v = _source.loaded) {
            const auto it = v->items.find(id);
            return it == v->items.end() ? nullptr : &it->second;
        }
        if (const auto* looked = _source.looked) {
            const auto it = std::find_if(looked->begin(), looked->end(),
                                         [&](const IndexedItem& item) { return item.id() == id; });
            return it == looked->end() ? nullptr : &*it;
        }
        const SealedVault& building = *_source.building;
        for (const OpenedRange& range : building.opened) {
            for (const OpenedHead& head : range.heads) {
                if (building.rowAt(head.row).row.id == id)
                    return copyOf(head);
            }
        }
        return nullptr;
    }

    // Adds the items whose folded title is `wanted` (whole) or contains it.
    // False when that would open more than kMaxOpenedAhead contents.
    bool titled(const std::string& wanted, bool whole, std::vector<const IndexedItem*>& out) {
        if (const VaultIndex* v = _source.loaded) {
            if (whole) {
                const auto& exact = v->titles.exact(wanted);
                out.insert(out.end(), exact.begin(), exact.end());
            } else if (auto found = v->titles.containing(wanted)) {
                out.insert(out.end(), found->begin(), found->end());
            } else {
                for (const auto& [id, item] : v->items) {
                    if (containsFolded(item.foldedTitle, wanted))
                        out.push_back(&item);
                }
            }
            return true;
        }
        if (const auto* looked = _source.looked) {
            if (!whole)
                return false;  // only the whole vault's titles can tell
            for (const IndexedItem& item : *looked) {
                if (item.foldedTitle == wanted)
                    out.push_back(&item);
            }
            return true;
        }
        std::vector<const OpenedHead*> heads;
        for (const OpenedRange& range : _source.building->opened) {
            for (const OpenedHead& head : range.heads) {
                // Trashed items never count for a read by title.
                const std::string_view title = range.titleOf(head);
                if (head.trashed || !(whole ? title == wanted : containsFolded(title, wanted)))
                    continue;
                if (heads.size() == kMaxOpenedAhead)
                    return false;
                heads.push_back(&head);
            }
        }
        for (const OpenedHead* head : heads) {
            if (const IndexedItem* copy = copyOf(*head))
                out.push_back(copy);
        }
        return true;
    }

private:
    const IndexedItem* copyOf(const OpenedHead& head) {
        auto copy = openedCopy(_session, *_source.building, head);
        return copy ? &_copies.emplace_back(std::move(*copy)) : nullptr;
    }

    const Session& _session;
    VaultSource _source;
    std::deque<IndexedItem> _copies;
};

std::vector<FoundItems> foundIn(const Session& s, const std::vector<VaultSource>& sources) {
    std::vector<FoundItems> out;
    out.reserve(sources.size());
    for (const VaultSource& source : sources)
        out.emplace_back(s, source);
    return out;
}

std::optional<ItemDetail> findById(std::vector<FoundItems> vaults, const std::string& itemId) {
    for (FoundItems& v : vaults) {
        if (const IndexedItem* item = v.byId(itemId))
            return item->detail();
    }
    return std::nullopt;
}

// The ids a selector names an item by: itself, and in lower case.
std::vector<std::string> selectorIds(std::string_view selector) {
    std::vector<std::string> ids{std::string(selector)};
    if (std::string lower = base::lowerAscii(selector); lower != ids.front())
        ids.push_back(std::move(lower));
    return ids;
}

// selectItem over the scope's vaults; nullopt when it would open too many
// items ahead of their vault, or needs titles a look-up did not bring.
std::optional<Selection> selectIn(std::vector<FoundItems> vaults, std::string_view selector,
                                  const std::string& wanted,
                                  const std::function<bool(const ItemView&)>& admit) {
    const auto admitted = [&](const IndexedItem& item) {
        return !item.summary.deletedAt && (!admit || admit(item.view()));
    };
    // Ids first, then whole titles, then titles containing the selector; the
    // caller's filter only for the items that match.
    const IndexedItem* byId = nullptr;
    const std::vector<std::string> ids = selectorIds(selector);
    for (FoundItems& v : vaults) {
        for (const std::string& id : ids) {
            const IndexedItem* item = byId ? nullptr : v.byId(id);
            if (item && admitted(*item))
                byId = item;
        }
    }
    if (byId)
        return Selection{Selection::Outcome::found, byId->detail(), {}};
    std::vector<const IndexedItem*> matches;
    for (const bool whole : {true, false}) {
        for (FoundItems& v : vaults) {
            std::vector<const IndexedItem*> found;
            if (!v.titled(wanted, whole, found))
                return std::nullopt;
            for (const IndexedItem* item : found) {
                if (admitted(*item))
                    matches.push_back(item);
            }
        }
        if (!matches.empty())
            break;
    }
    if (matches.empty())
        return Selection{};
    if (matches.size() == 1)
        return Selection{Selection::Outcome::found, matches.front()->detail(), {}};
    Selection out{Selection::Outcome::ambiguous, std::nullopt, {}};
    for (const IndexedItem* m : matches)
        out.candidates.push_back(m->summary);
    std::sort(out.candidates.begin(), out.candidates.end(),
              [](const auto& a, const auto& b) { return a.title < b.title; });
    return out;
}

}  // namespace

std::vector<VaultSource> Items::loadedSources(const std::vector<std::string>& vaults) const {
    std::vector<VaultSource> out;
    for (const std::string& id : vaults) {
        if (const auto v = _vaults.find(id); v != _vaults.end())
            out.push_back({&v->second, nullptr});
    }
    return out;
}

bool Items::withLookups(const Session& s, const VaultContext& ctx,
                        const std::vector<std::string>& vaults, const std::vector<std::string>& ids,
                        const std::string* foldedTitle,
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

std::optional<ItemDetail> Items::findItem(const std::string& itemId) {
    return _account.withSession([&](const Session& s) -> std::optional<ItemDetail> {
        const VaultContext ctx = loadContext();
        const auto vaults = scopeVaults(s, ctx, VaultScope::all());
        std::optional<ItemDetail> out;
        const auto find = [&](const std::vector<VaultSource>& sources) {
            out = findById(foundIn(s, sources), itemId);
        };
        if (withLookups(s, ctx, vaults, {itemId}, nullptr, find))
            return out;
        if (withHeads(s, ctx, vaults, find))
            return out;
        ensureLoaded(s, ctx, vaults);
        return readIndex([&] { return findById(foundIn(s, loadedSources(vaults)), itemId); });
    });
}

std::vector<ItemSummary> Items::searchItemsDeep(const std::string& query, const VaultScope& scope) {
    std::vector<ItemSummary> out;
    forEachMatch(query, scope, [&](const ItemView& v) { out.push_back(v.summary); });
    return out;
}

void Items::forEachItem(const VaultScope& scope,
                        const std::function<void(const ItemView&)>& visit) {
    _account.withSession([&](const Session& s) {
        const auto vaults = openScope(s, scope);
        readIndex([&] {
            forEachIndexed(vaults, [&](const IndexedItem& item) { visit(item.view()); });
            return 0;
        });
    });
}

namespace {

// The items in list order: by folded title, then by id. The sort compares
// the first bytes of each title as two integers and looks at the texts only
// where those agree, so that it seldom leaves the array it sorts.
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
            const std::string_view title = _rows[i].item->foldedTitle;
            _rows[i].high = prefix(title, 0);
            _rows[i].low = prefix(title, 8);
        }
        std::sort(_rows.begin(), _rows.end(), [](const Row& a, const Row& b) {
            if (a.high != b.high)
                return a.high < b.high;
            if (a.low != b.low)
                return a.low < b.low;
            const int byTitle = a.item->foldedTitle.compare(b.item->foldedTitle);
            return byTitle != 0 ? byTitle < 0 : a.item->id() < b.item->id();
        });
        std::vector<const IndexedItem*> out;
        out.reserve(_rows.size());
        for (Row& row : _rows) {
            out.push_back(row.item);
            row.high = row.low = 0;  // bytes of the titles
        }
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
    struct Row {
        uint64_t high = 0;  // bytes 0-7 of the title, the first the highest
        uint64_t low = 0;   // bytes 8-15
        const IndexedItem* item = nullptr;
    };
    // Eight bytes of the title from `at`, zero past its end: titles whose
    // prefixes differ compare as these do (a zero past the end and a zero
    // byte are told apart by the texts, which are compared when these agree).
    static uint64_t prefix(std::string_view title, size_t at) {
        uint64_t key = 0;
        for (size_t i = at; i < at + 8; ++i)
            key = key << 8 | (i < title.size() ? static_cast<unsigned char>(title[i]) : 0U);
        return key;
    }
    std::vector<Row> _rows;
};

}  // namespace

// The list order of indexes in memory, kept until the index changes.
struct Items::ListOrder {
    uint64_t generation = 0;
    std::vector<const VaultIndex*> indexes;
    std::vector<const IndexedItem*> items;
};

std::optional<Items::Listable> Items::listableIndexes(const Session& s, const VaultContext& ctx,
                                                      const std::vector<std::string>& vaults) {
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

std::shared_ptr<const Items::ListOrder> Items::listOrder(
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

void Items::forEachListed(const VaultScope& scope,
                          const std::function<void(const ItemView&)>& visit) {
    static const std::vector<AttachmentDto> noFiles;
    // What a list reads of an item: the opening is done with these before the search texts,
    // titles and files are added (and changes none of them meanwhile).
    const auto listedView = [&](const IndexedItem& item) {
        visit({item.summary, item.body.body, item.body.customFields, item.body.reminder, noFiles,
               item.foldedTitle});
    };
    _account.withSession([&](const Session& s) {
        const VaultContext ctx = loadContext();
        const auto vaults = scopeVaults(s, ctx, scope);
        dropStale(s, ctx);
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

void Items::forEachMatch(const std::string& query, const VaultScope& scope,
                         const std::function<void(const ItemView&)>& visit) {
    const std::string terms = folded(query);
    // Over these indexes, in scope order. Caller holds the index.
    const auto search = [&](const std::vector<const VaultIndex*>& indexes) {
        for (const VaultIndex* v : indexes)
            v->search.forEachMatch(terms, [&](const IndexedItem& item) { visit(item.view()); });
    };
    _account.withSession([&](const Session& s) {
        const VaultContext ctx = loadContext();
        const auto vaults = scopeVaults(s, ctx, scope);
        dropStale(s, ctx);
        // Right after an unlock a search goes on once every item of a vault
        // being opened is in its index (with its files and search text),
        // without waiting for the titles.
        if (const auto listable = listableIndexes(s, ctx, vaults)) {
            search(listable->indexes);
            return;
        }
        ensureLoaded(s, ctx, vaults);
        readIndex([&] {
            std::vector<const VaultIndex*> indexes;
            for (const std::string& id : vaults) {
                if (const auto v = _vaults.find(id); v != _vaults.end())
                    indexes.push_back(&v->second);
            }
            search(indexes);
            return 0;
        });
    });
}

Selection Items::selectItem(std::string_view selector, const VaultScope& scope,
                            const std::function<bool(const ItemView&)>& admit) {
    const size_t first = selector.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    selector = selector.substr(first, selector.find_last_not_of(" \t\r\n") - first + 1);
    const std::string wanted = folded(selector);
    return _account.withSession([&](const Session& s) {
        const VaultContext ctx = loadContext();
        const auto vaults = scopeVaults(s, ctx, scope);
        std::optional<Selection> out;
        const auto select = [&](const std::vector<VaultSource>& sources) {
            out = selectIn(foundIn(s, sources), selector, wanted, admit);
        };
        // Right after an unlock, a read by id or title need not wait until
        // every item of a big vault is open: the title tags name the rows
        // that may hold it, else the heads name the few it needs.
        if (withLookups(s, ctx, vaults, selectorIds(selector), &wanted, select) && out)
            return std::move(*out);
        out.reset();
        if (withHeads(s, ctx, vaults, select) && out)
            return std::move(*out);
        ensureLoaded(s, ctx, vaults);
        return readIndex([&] {
            return selectIn(foundIn(s, loadedSources(vaults)), selector, wanted, admit)
                .value_or(Selection{});
        });
    });
}

// --------------------------------------------------------------- projects

projects::ResolvedStageDto Items::resolveProjectStage(const std::string& itemId,
                                                      const std::string& stage,
                                                      const std::optional<std::string>& vaultId) {
    return _account.withSession([&](const Session& s) {
        const std::string vault = openScope(s, VaultScope::of(vaultId)).front();
        // References may point into any open vault.
        const auto all = openScope(s, VaultScope::all());
        return readIndex([&] {
            const IndexedItem& item = itemIn(vault, itemId);
            const auto* project = item.body.body.as<ItemBodyDto_Project>();
            if (!project)
                throw CoreError::invalidInput("the item is not a project");
            // The project's own vault first, then the others; trashed items count as gone.
            auto find = [&](const std::string& id) -> const IndexedItem* {
                std::vector<std::string> order{vault};
                for (const auto& v : all) {
                    if (v != vault)
                        order.push_back(v);
                }
                for (const auto& v : order) {
                    const auto vi = _vaults.find(v);
                    if (vi == _vaults.end())
                        continue;
                    if (const auto it = vi->second.items.find(id);
                        it != vi->second.items.end() && !it->second.summary.deletedAt) {
                        return &it->second;
                    }
                }
                return nullptr;
            };
            projects::ItemLookups lookups;
            lookups.item = [&](const std::string& id) -> std::optional<projects::LinkedItem> {
                const IndexedItem* found = find(id);
                if (!found)
                    return std::nullopt;
                return projects::LinkedItem{found->summary.title, found->summary.kind};
            };
            lookups.field = [&](const std::string& id, const std::string& name) {
                projects::FieldLookup out;
                const IndexedItem* found = find(id);
                if (!found)
                    return out;
                out.itemExists = true;
                const auto field = findField(
                    itemFields(found->summary.title, found->body.body, found->body.customFields),
                    name);
                if (field) {
                    out.fieldExists = true;
                    out.value = field->value;
                }
                return out;
            };
            return projects::resolveStage(item.id(), item.summary.title, *project, stage, lookups);
        });
    });
}

// ------------------------------------------------------------ security scan

namespace {

std::optional<int64_t> expiryDay(const ItemBodyDto& body) {
    if (const auto* card = body.as<ItemBodyDto_CreditCard>())
        return watchtower::expiryDayFromCard(card->expiryMonth, card->expiryYear);
    return body.visit([](const auto& b) -> std::optional<int64_t> {
        if constexpr (requires { b.expiresAt; }) {
            if (b.expiresAt)
                return watchtower::expiryDayFromText(*b.expiresAt);
        }
        return std::nullopt;
    });
}

}  // namespace

std::vector<watchtower::ScanItem> Items::scanItems(const VaultScope& scope) {
    return _account.withSession([&](const Session& s) {
        const auto vaults = openScope(s, scope);
        return readIndex([&] {
            std::vector<watchtower::ScanItem> out;
            forEachIndexed(vaults, [&](const IndexedItem& item) {
                watchtower::ScanItem scan;
                scan.id = item.id();
                scan.title = item.summary.title;
                scan.kind = item.summary.kind;
                scan.passwords = scannedPasswords(item.body.body);
                scan.urls = webAddresses(item.body.body);
                scan.hasTotp = hasTotpSeed(item.body.body, item.body.customFields);
                scan.siteSupportsTwoFactor = item.summary.supportsTwoFactor;
                scan.createdAt = item.summary.createdAt;
                scan.updatedAt = item.summary.updatedAt;
                scan.passwordChangedAt = item.body.passwordChangedAt;
                scan.expiresOnDay = expiryDay(item.body.body);
                if (item.body.reminder && item.body.reminder->kind == ReminderKindDto::expiry) {
                    const auto due = reminders::dueFacts(item.body.reminder, std::nullopt);
                    scan.expiryReminderDueAt = due.dueAt;
                    scan.reminderLeadDays = due.leadDays;
                }
                scan.ignored = item.summary.watchtowerIgnored;
                scan.trashed = item.summary.deletedAt.has_value();
                out.push_back(std::move(scan));
            });
            return out;
        });
    });
}

}  // namespace core::items
