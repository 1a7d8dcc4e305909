// The reads of items, over the memory copy.

#include "vault_core/items/item_reads.h"

#include <algorithm>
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
using VaultContext = ItemMemory::VaultContext;

// ------------------------------------------------------------------ reads

namespace {

// Holds an item against each part of the filter except the query, which withListed handles through
// the search index. Archived and trashed are tested apart, so an item that is both needs
// includeArchived and includeTrashed to get through. An unset kind lets all kinds pass.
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

// Gives f the summaries that pass the filter and returns what f returns. The rows are pointers
// into the vault indexes, so f must copy or write out what it needs before it returns: listItems
// copies them, writeItemList encodes them.
template <class F>
auto ItemReads::withListed(const VaultScope& scope, const ItemFilter& filter, F&& f) {
    return _account.withSession([&](const Session& s) {
        const VaultContext ctx = _memory.loadContext();
        const auto vaults = _memory.scopeVaults(s, ctx, scope);
        // Folded once here for all the vaults. The later test is on filter.query itself, not on
        // this string, so a query that is set but empty still goes through the search index.
        const std::string query = filter.query ? folded(*filter.query) : std::string();
        // f over the admitted summaries of these indexes (null: none). Caller holds the index.
        const auto list = [&](const std::vector<const VaultIndex*>& indexes) {
            std::vector<const ItemSummary*> rows;
            for (const VaultIndex* v : indexes) {
                // Makes room for each item of the vaults before any is filtered: two vaults of 300
                // and 200 items reserve 500 rows, so gathering them without a query never
                // reallocates.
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
                    // The search has already added this vault's rows. Going on to the plain loop
                    // below would add matching items a second time.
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
        _memory.dropStale(s, ctx);
        // The result stays in scope while list runs over its indexes. When there is none, the
        // vaults are loaded in full and read below.
        if (const auto listable = _memory.listableIndexes(s, ctx, vaults))
            return list(listable->indexes);
        _memory.ensureLoaded(s, ctx, vaults);
        return _memory.readIndex([&] {
            std::vector<const VaultIndex*> indexes;
            for (const std::string& id : vaults) {
                const auto v = _memory.vaults().find(id);
                // A vault that is not in memory becomes a null entry, which list skips, so it adds
                // no rows and raises no error.
                indexes.push_back(v == _memory.vaults().end() ? nullptr : &v->second);
            }
            return list(indexes);
        });
    });
}

std::vector<ItemSummary> ItemReads::listItems(const VaultScope& scope, const ItemFilter& filter) {
    return withListed(scope, filter, [](const std::vector<const ItemSummary*>& rows) {
        std::vector<ItemSummary> out;
        out.reserve(rows.size());
        for (const auto* row : rows)
            out.push_back(*row);
        return out;
    });
}

void ItemReads::writeItemList(const VaultScope& scope, const ItemFilter& filter,
                              wire::Writer& out) {
    // Every item (the App's one filter): the summaries written by the opening of a vault do.
    if (!filter.favoritesOnly && filter.includeArchived && filter.includeTrashed && !filter.kind &&
        !filter.query && _memory.writeListed(scope, out))
        return;
    withListed(scope, filter, [&](const std::vector<const ItemSummary*>& rows) {
        // The count goes ahead of the rows, which is why they are gathered first and not written
        // as they are found.
        out.count(rows.size());
        for (const auto* row : rows)
            wire::put(out, *row);
        return 0;
    });
}

ItemDetail ItemReads::getItem(const std::string& itemId,
                              const std::optional<std::string>& vaultId) {
    return _account.withSession([&](const Session& s) {
        // The detail is built inside readIndex, so the index is no longer needed once this
        // returns. No check for trashed or archived items is made here.
        const auto vaults = _memory.openScope(s, VaultScope::of(vaultId));
        return _memory.readIndex([&] { return _memory.itemIn(vaults.front(), itemId).detail(); });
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
    // Pointers to copies handed out by byId and titled end here. Callers must have taken their
    // details and summaries by then, as findById and selectIn do by building their results before
    // their vaults go.
    ~FoundItems() {
        for (IndexedItem& copy : _copies)
            wipeItem(copy);
    }

    // Finds trashed items too, unlike titled on a vault being opened, so a caller that doesn't
    // want them must check deletedAt itself. Null means that this source has no such item, or that
    // its content gave no copy.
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
                // The id is compared on the sealed row that the head points to, so only the one
                // matching item has its content opened.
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
                // An empty answer from the title index is final. Only when it gives no answer at
                // all are the items scanned one by one below.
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
        // Heads are collected first and opened only after the count is known, so giving up costs
        // no opened contents.
        std::vector<const OpenedHead*> heads;
        for (const OpenedRange& range : _source.building->opened) {
            for (const OpenedHead& head : range.heads) {
                // Trashed items never count for a read by title.
                const std::string_view title = range.titleOf(head);
                if (head.trashed || !(whole ? title == wanted : containsFolded(title, wanted)))
                    continue;
                // Tested before the push: 64 matching heads are still served, and the 65th makes
                // the call return false. The list is local, so the limit holds for one vault and
                // one pass, not for the whole scope.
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
    // Opens one item's content and keeps the copy for as long as this object lives. Null when
    // openedCopy yields nothing; titled then leaves the item out and still returns true.
    const IndexedItem* copyOf(const OpenedHead& head) {
        auto copy = openedCopy(_session, *_source.building, head);
        return copy ? &_copies.emplace_back(std::move(*copy)) : nullptr;
    }

    // A reference, so a FoundItems must not outlive the withSession call that supplied the
    // session.
    const Session& _session;
    VaultSource _source;
    // A deque, because adding at its end leaves earlier elements where they are. With a vector, a
    // later copy could move the ones whose pointers were already given out.
    std::deque<IndexedItem> _copies;
};

std::vector<FoundItems> foundIn(const Session& s, const std::vector<VaultSource>& sources) {
    std::vector<FoundItems> out;
    out.reserve(sources.size());
    for (const VaultSource& source : sources)
        out.emplace_back(s, source);
    return out;
}

// Takes the vaults by value, so any opened copies are wiped when the call ends, after the detail
// has been made. If two vaults hold the same id, the first in scope order wins.
std::optional<ItemDetail> findById(std::vector<FoundItems> vaults, const std::string& itemId) {
    for (FoundItems& v : vaults) {
        if (const IndexedItem* item = v.byId(itemId))
            return item->detail();
    }
    return std::nullopt;
}

// The ids a selector names an item by: itself, and in lower case.
std::vector<std::string> selectorIds(std::string_view selector) {
    // The selector as typed comes first and the lower-case form only if it differs: "AB12" gives
    // "AB12" and "ab12", while "ab12" gives just itself.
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
    // Trashed items are refused before the caller's filter is asked, and an empty filter accepts
    // the rest.
    const auto admitted = [&](const IndexedItem& item) {
        return !item.summary.deletedAt && (!admit || admit(item.view()));
    };
    // Ids first, then whole titles, then titles containing the selector; the
    // caller's filter only for the items that match.
    const IndexedItem* byId = nullptr;
    const std::vector<std::string> ids = selectorIds(selector);
    for (FoundItems& v : vaults) {
        for (const std::string& id : ids) {
            // Once an item is accepted, the remaining rounds do no more look-ups, so the first
            // vault in scope order wins. An id match that is trashed or refused does not end the
            // selection: the titles are tried next.
            const IndexedItem* item = byId ? nullptr : v.byId(id);
            if (item && admitted(*item))
                byId = item;
        }
    }
    if (byId)
        return Selection{Selection::Outcome::found, byId->detail(), {}};
    std::vector<const IndexedItem*> matches;
    // The whole-title pass covers all vaults before the containing pass begins. With items "Mail"
    // and "Mail backup", the selector "Mail" finds the first alone and is not ambiguous, even if
    // the other is in an earlier vault. A whole match that is refused does not count, so the
    // second pass still runs.
    for (const bool whole : {true, false}) {
        for (FoundItems& v : vaults) {
            std::vector<const IndexedItem*> found;
            // One vault that cannot answer voids the whole result, even if others had matches: a
            // partial list could pass off an ambiguous selector as a single find.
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
    // Titles are compared unfolded, so capitals count in the order, and candidates with equal
    // titles come in no fixed order.
    std::sort(out.candidates.begin(), out.candidates.end(),
              [](const auto& a, const auto& b) { return a.title < b.title; });
    return out;
}

}  // namespace

// Tries the cheapest source first: rows looked up by id, then the heads of vaults being opened,
// then fully loaded vaults. Trashed items are found as well.
std::optional<ItemDetail> ItemReads::findItem(const std::string& itemId) {
    return _account.withSession([&](const Session& s) -> std::optional<ItemDetail> {
        const VaultContext ctx = _memory.loadContext();
        const auto vaults = _memory.scopeVaults(s, ctx, VaultScope::all());
        std::optional<ItemDetail> out;
        const auto find = [&](const std::vector<VaultSource>& sources) {
            out = findById(foundIn(s, sources), itemId);
        };
        // When this returns true the answer is final, even if it is nullopt for an id that does
        // not exist. That differs from selectItem, which goes on when the result is empty, because
        // an id look-up needs no titles.
        if (_memory.withLookups(s, ctx, vaults, {itemId}, nullptr, find))
            return out;
        if (_memory.withHeads(s, ctx, vaults, find))
            return out;
        _memory.ensureLoaded(s, ctx, vaults);
        return _memory.readIndex(
            [&] { return findById(foundIn(s, _memory.loadedSources(vaults)), itemId); });
    });
}

std::vector<ItemSummary> ItemReads::searchItemsDeep(const std::string& query,
                                                    const VaultScope& scope) {
    std::vector<ItemSummary> out;
    // The summaries are copied during the visit, in the order in which forEachMatch reports them.
    forEachMatch(query, scope, [&](const ItemView& v) { out.push_back(v.summary); });
    return out;
}

void ItemReads::forEachItem(const VaultScope& scope,
                            const std::function<void(const ItemView&)>& visit) {
    _account.withSession([&](const Session& s) {
        const auto vaults = _memory.openScope(s, scope);
        _memory.readIndex([&] {
            // The visitor runs while the index is being read, so a long visit keeps the read open.
            // Nothing is filtered here; a caller that cares about trashed or archived items checks
            // the summary in the view.
            _memory.forEachIndexed(vaults, [&](const IndexedItem& item) { visit(item.view()); });
            return 0;
        });
    });
}

void ItemReads::forEachListed(const VaultScope& scope,
                              const std::function<void(const ItemView&)>& visit) {
    _memory.forEachListed(scope, visit);
}

// Reports each match straight to the visitor, with no check for trashed or archived items. Vaults
// are taken in scope order on the loaded path.
void ItemReads::forEachMatch(const std::string& query, const VaultScope& scope,
                             const std::function<void(const ItemView&)>& visit) {
    const std::string terms = folded(query);
    // Over these indexes, in scope order. Caller holds the index.
    const auto search = [&](const std::vector<const VaultIndex*>& indexes) {
        for (const VaultIndex* v : indexes)
            v->search.forEachMatch(terms, [&](const IndexedItem& item) { visit(item.view()); });
    };
    // Right after an unlock a search goes on once every range of a vault
    // being opened is open (its items with their files and search texts),
    // without waiting for the items to be gathered or the titles indexed:
    // the ranges' texts in row order, as the gathered index holds them.
    const auto fromRanges = [&](const std::vector<ItemMemory::RangeSource>& sources) {
        const auto found = [&](const IndexedItem& item) { visit(item.view()); };
        for (const ItemMemory::RangeSource& source : sources) {
            // Loaded vaults and vaults still being opened can come mixed in one call. Each source
            // is searched one way or the other, never both, so no match is reported twice.
            if (source.loaded) {
                source.loaded->search.forEachMatch(terms, found);
                continue;
            }
            for (const OpenedRange& range : source.ranges->opened)
                range.search.forEachMatch(terms, found);
        }
    };
    _account.withSession([&](const Session& s) {
        const VaultContext ctx = _memory.loadContext();
        const auto vaults = _memory.scopeVaults(s, ctx, scope);
        _memory.dropStale(s, ctx);
        // True means the matches have already been reported, so the search must stop here; going
        // on would visit them again from the loaded index.
        if (_memory.withOpenRanges(s, ctx, vaults, false, fromRanges))
            return;
        _memory.ensureLoaded(s, ctx, vaults);
        _memory.readIndex([&] {
            std::vector<const VaultIndex*> indexes;
            for (const std::string& id : vaults) {
                // Vaults not in memory are left out instead of added as null, since search uses
                // each pointer without a check.
                if (const auto v = _memory.vaults().find(id); v != _memory.vaults().end())
                    indexes.push_back(&v->second);
            }
            search(indexes);
            return 0;
        });
    });
}

// A selector that is empty or all blanks gives a default Selection without touching the vaults.
// Otherwise it is tried as an id as typed and in lower case, and as a title in folded form.
Selection ItemReads::selectItem(std::string_view selector, const VaultScope& scope,
                                const std::function<bool(const ItemView&)>& admit) {
    const size_t first = selector.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    // Blanks inside the selector stay. In "  Mail \n" the first kept character is at 2 and the
    // last at 5, so 5 - 2 + 1 = 4 characters remain: "Mail".
    selector = selector.substr(first, selector.find_last_not_of(" \t\r\n") - first + 1);
    const std::string wanted = folded(selector);
    return _account.withSession([&](const Session& s) {
        const VaultContext ctx = _memory.loadContext();
        const auto vaults = _memory.scopeVaults(s, ctx, scope);
        std::optional<Selection> out;
        const auto select = [&](const std::vector<VaultSource>& sources) {
            out = selectIn(foundIn(s, sources), selector, wanted, admit);
        };
        // Right after an unlock, a read by id or title need not wait until
        // every item of a big vault is open: the title tags name the rows
        // that may hold it, else the heads name the few it needs.
        if (_memory.withLookups(s, ctx, vaults, selectorIds(selector), &wanted, select) && out)
            return std::move(*out);
        // Drops any result that select left behind although withLookups returned false, so the
        // next test sees only what withHeads produced.
        out.reset();
        if (_memory.withHeads(s, ctx, vaults, select) && out)
            return std::move(*out);
        _memory.ensureLoaded(s, ctx, vaults);
        return _memory.readIndex([&] {
            // Titles fail only on looked-up items or on a vault being opened, so with loaded
            // vaults selectIn gives a real answer and the default is just a fallback.
            return selectIn(foundIn(s, _memory.loadedSources(vaults)), selector, wanted, admit)
                .value_or(Selection{});
        });
    });
}

// --------------------------------------------------------------- projects

projects::ResolvedStageDto ItemReads::resolveProjectStage(
    const std::string& itemId, const std::string& stage,
    const std::optional<std::string>& vaultId) {
    return _account.withSession([&](const Session& s) {
        const std::string vault = _memory.openScope(s, VaultScope::of(vaultId)).front();
        // References may point into any open vault.
        const auto all = _memory.openScope(s, VaultScope::all());
        return _memory.readIndex([&] {
            const IndexedItem& item = _memory.itemIn(vault, itemId);
            // Null for an item of any other kind, which is reported as invalid input rather than
            // as an empty stage.
            const auto* project = item.body.body.as<ItemBodyDto_Project>();
            if (!project)
                throw CoreError::invalidInput("the item is not a project");
            // The project's own vault first, then the others; trashed items count as gone.
            auto find = [&](const std::string& id) -> const IndexedItem* {
                // With the project in vault B and A, B and C open, the order is B, A, C. An id
                // present in several vaults therefore resolves to the one beside the project.
                std::vector<std::string> order{vault};
                for (const auto& v : all) {
                    if (v != vault)
                        order.push_back(v);
                }
                for (const auto& v : order) {
                    const auto vi = _memory.vaults().find(v);
                    if (vi == _memory.vaults().end())
                        continue;
                    // A trashed hit does not end the search: a live item with the same id in a
                    // later vault is still found.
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
            // Keeps a missing item apart from a missing field: itemExists is set as soon as the
            // item is found, fieldExists only when the name matches one of its fields, built in or
            // custom.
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
            // The look-ups hold references to locals of this read, so they must be used only
            // during this call and not kept in the result.
            return projects::resolveStage(item.id(), item.summary.title, *project, stage, lookups);
        });
    });
}

// ------------------------------------------------------------ security scan

namespace {

// Cards are handled first because their expiry is a month and a year, not a text. Other bodies
// give a day only if they have an expiresAt and it is set; the rest give nullopt.
std::optional<int64_t> expiryDay(const ItemBodyDto& body) {
    if (const auto* card = body.as<ItemBodyDto_CreditCard>())
        return watchtower::expiryDayFromCard(card->expiryMonth, card->expiryYear);
    return body.visit([](const auto& b) -> std::optional<int64_t> {
        // Decided at compile time for each body type, so a new type with an optional text member
        // of this name is picked up without a change here.
        if constexpr (requires { b.expiresAt; }) {
            if (b.expiresAt)
                return watchtower::expiryDayFromText(*b.expiresAt);
        }
        return std::nullopt;
    });
}

}  // namespace

std::vector<watchtower::ScanItem> ItemReads::scanItems(const VaultScope& scope) {
    return _account.withSession([&](const Session& s) {
        const auto vaults = _memory.openScope(s, scope);
        return _memory.readIndex([&] {
            std::vector<watchtower::ScanItem> out;
            // Trashed and ignored items are not left out but marked by their flags below, so the
            // scan that receives them has to heed those flags.
            _memory.forEachIndexed(vaults, [&](const IndexedItem& item) {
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
                // Only an expiry reminder fills the due date and lead days. With another kind of
                // reminder, or none, both keep their defaults, even if the item itself has an
                // expiry day.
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
