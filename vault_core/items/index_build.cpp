// Opening the vaults' items into memory, shared between threads: the rows of
// a vault are read once, in parts by rowid on connections of their own that
// all see the same commit, then opened in ranges; both by the core's own
// opening threads and by every operation that waits for that vault, so a
// read that arrives during the opening speeds it up instead of queueing
// behind it.
//
// Ranges are taken and opened while the taker holds the session, so a lock
// (which needs the session exclusively) always finds no range half-opened:
// it wipes what was opened and nothing is published. A write to a vault
// while its rows are being opened makes the opening start over, so the index
// never misses a change.

#include <malloc.h>

#include <algorithm>
#include <exception>
#include <iterator>
#include <limits>
#include <optional>

#include "vault_core/common/core_error.h"
#include "vault_core/items/item_memory.h"
#include "vault_core/items/items_internal.h"

namespace core::items {

using store::Database;

namespace {

// The rows with a rowid in [first, last], read by one thread on a connection
// of its own.
struct ReadPart {
    int64_t first = 0;
    int64_t last = 0;
    std::optional<Database> db;
    std::vector<SealedRange> ranges;
};

size_t builderCount() {
    return std::clamp<size_t>(std::thread::hardware_concurrency(), 2, 4);
}

// The threads that open rows: all cores but two (one for the list that waits on the opening and
// opens rows too, one for the App drawing its home page meanwhile). The reading of the rows keeps
// to builderCount(), so that it takes no more of the machine.
size_t openerCount() {
    const size_t cores = std::thread::hardware_concurrency();
    return std::clamp<size_t>(cores > 2 ? cores - 2 : cores, 2, 6);
}

// The parts of a vault's rows, each with its connection, all of them seeing
// the same commit; none when the vault has no rows.
std::vector<ReadPart> planParts(store::Store& store, const std::string& vaultId) {
    const auto bounds = store.read([&](Database& db) { return sealedRowBounds(db, vaultId); });
    if (!bounds)
        return {};
    // Parts of about the same number of rowids. The first and last part are
    // open-ended, so a row is read whatever the bounds were.
    const int64_t low = bounds->first;
    const int64_t high = bounds->second;
    const auto span = static_cast<uint64_t>(high) - static_cast<uint64_t>(low) + 1;
    const size_t n = std::clamp<uint64_t>(span / kOpenRange, 1, builderCount());
    std::vector<Database> connections = store.snapshots(n);
    std::vector<ReadPart> parts(n);
    const auto boundary = [&](size_t i) {
        const uint64_t step = span / n, rest = span % n;
        return static_cast<int64_t>(static_cast<uint64_t>(low) + step * i + rest * i / n);
    };
    for (size_t i = 0; i < n; ++i) {
        parts[i].first = i == 0 ? std::numeric_limits<int64_t>::min() : boundary(i);
        parts[i].last = i + 1 == n ? std::numeric_limits<int64_t>::max() : boundary(i + 1) - 1;
        parts[i].db.emplace(std::move(connections[i]));
    }
    return parts;
}

}  // namespace

struct ItemMemory::Build {
    enum class State { reading, opening, done, dropped, failed };
    using Part = ReadPart;
    std::string vaultId;
    uint64_t identity = 0;
    // The rest is guarded by _buildMutex, but for the rows of a range taken
    // and a part taken, which only their taker touches until it hands them
    // back.
    State state = State::reading;
    bool planned = false;                       // the parts are set
    std::vector<Part> parts;                    // while reading
    size_t nextPart = 0;                        // the first part not handed out
    size_t partsLeft = 0;                       // parts not read yet
    std::vector<SealedAttachment> attachments;  // read with the first part
    bool stale = false;                         // given up: dropped once no range is being opened
    bool finishing = false;
    // Finishing, and every item is in vault.index with the summary a list
    // shows, its files and its search text: lists and searches may read it
    // under the index (shared) until it is published.
    bool listable = false;
    // Every range is open: the summaries as a list writes them, until the index is published.
    std::shared_ptr<const ListedSummaries> listed;
    bool gathered = false;  // the items are in vault.index
    std::exception_ptr error;
    SealedVault vault;
    size_t rowCount = 0;    // rows read
    bool contents = false;  // every head is open; the contents are being opened
    size_t next = 0;        // the first range of this pass not handed out
    // Ranges being opened, and reads of the open heads under way: either
    // keeps the build from being finished or dropped.
    size_t inFlight = 0;
};

void ItemMemory::startBuilders() {
    if (!_builders.empty() || _stopBuilders)
        return;
    const size_t n = openerCount();
    for (size_t i = 0; i < n; ++i)
        _builders.emplace_back([this] { builderLoop(); });
}

void ItemMemory::builderLoop() {
    std::unique_lock lock(_buildMutex);
    while (true) {
        std::shared_ptr<Build> work;
        bool reading = false;
        _buildChanged.wait(lock, [&] {
            if (_stopBuilders || _openWanted || _prefetchWanted || !_retags.empty() ||
                !_toFinish.empty())
                return true;
            // Rows read ahead of an unlock wait for its keys to be opened.
            const bool unlocked = _account.isUnlocked();
            for (const auto& [id, b] : _builds) {
                if (b->state == Build::State::reading && b->nextPart < b->parts.size()) {
                    work = b;
                    reading = true;
                    return true;
                }
                if (unlocked && b->state == Build::State::opening && !b->stale && !b->finishing &&
                    (b->next < b->vault.opened.size() || b->inFlight == 0)) {
                    work = b;
                    return true;
                }
            }
            return false;
        });
        if (_stopBuilders)
            return;
        if (_prefetchWanted) {
            _prefetchWanted = false;
            const uint64_t attempt = _attempt;
            lock.unlock();
            readEveryVault(attempt);
            lock.lock();
            continue;
        }
        if (_openWanted) {
            _openWanted = false;
            lock.unlock();
            openEveryVault();
            lock.lock();
            continue;
        }
        if (!_retags.empty()) {
            std::vector<TitleRetag> retags;
            retags.swap(_retags);
            lock.unlock();
            writeRetags(retags);
            lock.lock();
            continue;
        }
        if (!_toFinish.empty()) {
            work = std::move(_toFinish.front());
            _toFinish.erase(_toFinish.begin());
            const bool gathered = work->gathered;
            lock.unlock();
            try {
                _account.withSession([&](const Session& s) {
                    if (!gathered)
                        gatherBuild(work);
                    completeBuild(s, work);
                });
            } catch (const CoreError&) {
                // Locked: the lock gave the build up; it is dropped here.
                completeBuild(std::nullopt, work);
            }
            lock.lock();
            continue;
        }
        lock.unlock();
        if (reading) {
            while (readPart(work)) {
            }
            lock.lock();
            continue;
        }
        try {
            _account.withSession([&](const Session& s) {
                while (openRange(s, work)) {
                }
            });
        } catch (const CoreError&) {
            // Locked: the lock gave the build up.
        }
        lock.lock();
    }
}

void ItemMemory::writeRetags(std::span<const TitleRetag> retags) {
    // In batches, so that other reads and writes of the store get their turn
    // while the rows of an older store get their tags.
    constexpr size_t kBatch = 1000;
    try {
        for (size_t at = 0; at < retags.size(); at += kBatch) {
            const auto batch = retags.subspan(at, std::min(kBatch, retags.size() - at));
            // Held so that no erase or restore of the store comes between,
            // and let go between batches so that a lock need not wait.
            _account.withSession([&](const Session&) {
                _account.store().write([&](Database& db) { writeTitleTags(db, batch); });
            });
        }
    } catch (const std::exception&) {
        // Locked, or a store that cannot be written: the next opening tries again.
    }
}

void ItemMemory::readEveryVault(uint64_t attempt) {
    try {
        const VaultContext ctx = loadContext();
        std::vector<std::shared_ptr<Build>> toRead;
        {
            // Under the same lock as the failure of the attempt, so that an
            // attempt that failed registers nothing and one that fails later
            // finds what it registered.
            std::lock_guard lock(_buildMutex);
            if (attempt != _attempt)
                return;
            for (const auto& [id, identity] : ctx.live) {
                bool starter = false;
                auto b = joinBuild(id, identity, starter);
                if (starter)
                    toRead.push_back(std::move(b));
            }
        }
        for (const auto& b : toRead)
            readBuild(b);
    } catch (const std::exception&) {
        // A store that cannot be read: the opening after the unlock meets the same.
    }
}

void ItemMemory::openEveryVault() {
    try {
        const VaultContext ctx = loadContext();
        // Registered while the session is held, so that a lock after this
        // gives them up; read without it (the rows are sealed).
        std::vector<std::shared_ptr<Build>> toRead;
        _account.withSession([&](const Session& s) {
            for (const auto& [id, identity] : ctx.live) {
                if (!s.hasVault(id)) {
                    // Rows read ahead for a vault whose key did not open.
                    std::lock_guard lock(_buildMutex);
                    if (const auto slot = _builds.find(id); slot != _builds.end()) {
                        const auto b = slot->second;  // abandon() lets the slot go
                        abandon(*b);
                    }
                    continue;
                }
                const bool loaded = readIndex([&, &vid = id, &videntity = identity] {
                    const auto v = _vaults.find(vid);
                    return v != _vaults.end() && v->second.identity == videntity;
                });
                if (loaded)
                    continue;
                bool starter = false;
                std::lock_guard lock(_buildMutex);
                auto b = joinBuild(id, identity, starter);
                if (starter)
                    toRead.push_back(std::move(b));
            }
        });
        // The other opening threads open the rows of one while the next is read.
        for (const auto& b : toRead)
            readBuild(b);
    } catch (const std::exception&) {
        // Locked again, or a store that cannot be read: the first operation
        // that needs the items meets the same and reports it.
    }
}

std::shared_ptr<ItemMemory::Build> ItemMemory::joinBuild(const std::string& vaultId,
                                                         uint64_t identity, bool& starter) {
    startBuilders();
    auto& slot = _builds[vaultId];
    if (slot && slot->identity == identity && !slot->stale) {
        starter = false;
        return slot;
    }
    if (slot)
        abandon(*slot);  // the vault was replaced under it
    auto b = std::make_shared<Build>();
    b->vaultId = vaultId;
    b->identity = identity;
    _builds[vaultId] = b;
    starter = true;
    return b;
}

std::shared_ptr<ItemMemory::Build> ItemMemory::joinUnlessIndexed(const std::string& vaultId,
                                                                 uint64_t identity, bool& starter) {
    // Under the index, so that a build finishing now is either seen
    // published or still found under way, never started again.
    std::shared_lock index(_indexMutex);
    if (const auto v = _vaults.find(vaultId); v != _vaults.end() && v->second.identity == identity)
        return nullptr;
    std::lock_guard lock(_buildMutex);
    return joinBuild(vaultId, identity, starter);
}

void ItemMemory::readBuild(const std::shared_ptr<Build>& b) {
    std::vector<Build::Part> parts;
    std::exception_ptr error;
    try {
        parts = planParts(_account.store(), b->vaultId);
    } catch (...) {
        error = std::current_exception();
    }
    {
        std::lock_guard lock(_buildMutex);
        b->parts = std::move(parts);
        b->partsLeft = b->parts.size();
        b->planned = true;
        b->error = error;
        if (error || b->partsLeft == 0)
            endRead(*b);
    }
    _buildChanged.notify_all();
    while (readPart(b)) {
    }
}

bool ItemMemory::readPart(const std::shared_ptr<Build>& b) {
    Build::Part* part = nullptr;
    bool first = false, skip = false;
    {
        std::lock_guard lock(_buildMutex);
        if (b->state != Build::State::reading || b->nextPart >= b->parts.size())
            return false;
        first = b->nextPart == 0;
        part = &b->parts[b->nextPart++];
        skip = b->stale || b->error;  // dropped once read: nothing to read for
    }
    std::exception_ptr error;
    std::vector<SealedAttachment> attachments;
    if (!skip) {
        try {
            readSealedRows(*part->db, b->vaultId, part->first, part->last, part->ranges);
            if (first)
                attachments = readSealedAttachments(*part->db, b->vaultId);
        } catch (...) {
            error = std::current_exception();
        }
    }
    part->db.reset();  // ends its read
    bool last = false;
    {
        std::lock_guard lock(_buildMutex);
        if (error && !b->error)
            b->error = error;
        if (first)
            b->attachments = std::move(attachments);
        last = --b->partsLeft == 0;
        if (last)
            endRead(*b);
    }
    if (last)
        _buildChanged.notify_all();
    return true;
}

void ItemMemory::endRead(Build& b) {
    if (b.error || b.stale) {
        dropBuild(b, b.error != nullptr);
    } else {
        std::vector<std::vector<SealedRange>> read;
        read.reserve(b.parts.size());
        for (Build::Part& part : b.parts)
            read.push_back(std::move(part.ranges));
        joinSealedParts(b.vault, read);
        b.vault.headsFirst =
            std::any_of(b.vault.ranges.begin(), b.vault.ranges.end(), [](const SealedRange& range) {
                return std::any_of(range.rows.begin(), range.rows.end(),
                                   [](const SealedRow& r) { return r.titleTag == kNoTitleTag; });
            });
        b.contents = !b.vault.headsFirst;
        b.vault.index.identity = b.identity;
        b.vault.attachments = std::move(b.attachments);
        groupSealedAttachments(b.vault);
        b.rowCount = b.vault.rowCount;
        b.state = Build::State::opening;
    }
    b.parts.clear();
}

void ItemMemory::awaitRows(const std::shared_ptr<Build>& b, bool starter) {
    if (starter)
        readBuild(b);
    std::unique_lock lock(_buildMutex);
    while (true) {
        // Helps with the reading while there are parts left to read.
        _buildChanged.wait(lock, [&] {
            return b->state != Build::State::reading || b->nextPart < b->parts.size();
        });
        if (b->state != Build::State::reading)
            return;
        lock.unlock();
        while (readPart(b)) {
        }
        lock.lock();
    }
}

bool ItemMemory::openRange(const Session& s, const std::shared_ptr<Build>& b, Pass pass) {
    const bool headsOnly = pass == Pass::heads;
    size_t range = 0;
    bool taken = false, contents = false, passed = false, stop = false;
    {
        std::lock_guard lock(_buildMutex);
        if (b->state != Build::State::opening || b->finishing)
            return false;
        if (b->stale) {
            if (b->inFlight == 0)
                dropBuild(*b, b->error != nullptr);
            return false;
        }
        if (!b->contents && b->next >= b->vault.opened.size() && b->inFlight == 0) {
            b->contents = passed = true;  // no rows: straight to the second pass
            b->next = 0;
        }
        if (headsOnly && b->contents) {
            stop = true;
        } else if (b->next >= b->vault.opened.size()) {
            if (b->inFlight != 0)
                return false;
            b->finishing = true;
        } else {
            range = b->next++;
            taken = true;
            contents = b->contents;
            ++b->inFlight;
        }
    }
    if (passed)
        _buildChanged.notify_all();
    if (stop)
        return false;
    if (!taken) {
        finishBuild(s, b, pass);
        return false;
    }
    std::exception_ptr error;
    try {
        if (contents)
            openSealedContents(s, b->vault, range);
        else
            openSealedHeads(s, b->vault, range);
    } catch (...) {
        error = std::current_exception();
    }
    return leaveRange(s, b, error, pass);
}

bool ItemMemory::leaveRange(const Session& s, const std::shared_ptr<Build>& b,
                            const std::exception_ptr& error, Pass pass) {
    bool last = false;
    {
        std::lock_guard lock(_buildMutex);
        --b->inFlight;
        if (error && !b->error) {
            b->error = error;
            abandon(*b);
        }
        if (b->stale) {
            if (b->inFlight == 0 && b->state == Build::State::opening)
                dropBuild(*b, b->error != nullptr);
        } else if (!b->finishing && b->inFlight == 0 && b->next >= b->vault.opened.size()) {
            if (b->contents) {
                b->finishing = last = true;
            } else {
                b->contents = true;
                b->next = 0;
            }
        }
    }
    if (last)
        finishBuild(s, b, pass);
    _buildChanged.notify_all();
    return !last && !error;
}

bool ItemMemory::headsReady(const Session& s, const std::string& vaultId, uint64_t identity) {
    bool starter = false;
    const std::shared_ptr<Build> b = joinUnlessIndexed(vaultId, identity, starter);
    if (!b)
        return true;
    awaitRows(b, starter);
    while (openRange(s, b, Pass::heads)) {
    }
    std::unique_lock lock(_buildMutex);
    _buildChanged.wait(
        lock, [&] { return b->state != Build::State::opening || b->contents || b->stale; });
    return b->state == Build::State::done || (b->state == Build::State::opening && !b->stale);
}

bool ItemMemory::withHeads(const Session& s, const VaultContext& ctx,
                           const std::vector<std::string>& vaults,
                           const std::function<void(const std::vector<VaultSource>&)>& read) {
    for (const std::string& id : vaults) {
        if (!headsReady(s, id, ctx.identityOf(id).value_or(0)))
            return false;
    }
    std::vector<std::shared_ptr<Build>> entered;
    const auto leave = [&] {
        for (const auto& b : entered)
            leaveRange(s, b, nullptr);
    };
    try {
        std::shared_lock index(_indexMutex);
        std::vector<VaultSource> sources;
        {
            std::lock_guard lock(_buildMutex);
            for (const std::string& id : vaults) {
                const uint64_t identity = ctx.identityOf(id).value_or(0);
                if (const auto v = _vaults.find(id);
                    v != _vaults.end() && v->second.identity == identity) {
                    sources.push_back({&v->second, nullptr});
                    continue;
                }
                const auto slot = _builds.find(id);
                if (slot == _builds.end())
                    break;
                Build& b = *slot->second;
                if (b.identity != identity || b.state != Build::State::opening || !b.contents ||
                    !b.vault.headsFirst || b.stale || b.finishing)
                    break;
                ++b.inFlight;
                entered.push_back(slot->second);
                sources.push_back({nullptr, &b.vault});
            }
        }
        if (sources.size() == vaults.size())
            read(sources);
        index.unlock();
        leave();
        return sources.size() == vaults.size();
    } catch (...) {
        leave();
        throw;
    }
}

bool ItemMemory::listReady(const Session& s, const std::string& vaultId, uint64_t identity,
                           bool summariesDo) {
    bool starter = false;
    const std::shared_ptr<Build> b = joinUnlessIndexed(vaultId, identity, starter);
    if (!b)
        return true;
    awaitRows(b, starter);
    const Pass pass = summariesDo ? Pass::listed : Pass::list;
    while (openRange(s, b, pass)) {
    }
    std::unique_lock lock(_buildMutex);
    const auto ready = [&] { return b->listable || (summariesDo && b->listed); };
    _buildChanged.wait(lock, [&] {
        return ready() || b->stale ||
               (b->state != Build::State::reading && b->state != Build::State::opening);
    });
    return b->state == Build::State::done || (ready() && !b->stale);
}

std::shared_ptr<const ListedSummaries> ItemMemory::listedSummaries(const std::string& vaultId,
                                                                   uint64_t identity) {
    std::lock_guard lock(_buildMutex);
    const auto slot = _builds.find(vaultId);
    if (slot == _builds.end())
        return nullptr;
    const Build& b = *slot->second;
    return b.identity == identity && !b.stale ? b.listed : nullptr;
}

const VaultIndex* ItemMemory::listableIndex(const std::string& vaultId, uint64_t identity) {
    if (const auto v = _vaults.find(vaultId); v != _vaults.end())
        return v->second.identity == identity ? &v->second : nullptr;
    std::lock_guard lock(_buildMutex);
    const auto slot = _builds.find(vaultId);
    if (slot == _builds.end())
        return nullptr;
    const Build& b = *slot->second;
    return b.identity == identity && b.listable && !b.stale ? &b.vault.index : nullptr;
}

void ItemMemory::finishBuild(const Session& s, const std::shared_ptr<Build>& b, Pass pass) {
    // The summaries first: a list that needs no more than them goes on with them while the
    // items are gathered. No other thread touches the ranges' summaries.
    std::shared_ptr<const ListedSummaries> listed = takeListedSummaries(b->vault);
    {
        std::lock_guard lock(_buildMutex);
        if (!b->error && !b->stale)
            b->listed = std::move(listed);
        // A list that waited for the summaries alone leaves the rest to the opening threads.
        if (pass == Pass::listed)
            _toFinish.push_back(b);
    }
    _buildChanged.notify_all();
    if (pass == Pass::listed)
        return;
    gatherBuild(b);
    {
        std::lock_guard lock(_buildMutex);
        // A list or a search waiting for this vault goes on at once; the
        // titles are the opening threads' to index.
        if (pass == Pass::list)
            _toFinish.push_back(b);
    }
    if (pass == Pass::list)
        _buildChanged.notify_all();
    if (pass != Pass::list)
        completeBuild(s, b);
}

void ItemMemory::gatherBuild(const std::shared_ptr<Build>& b) {
    try {
        gatherSealedVault(b->vault);
    } catch (...) {
        std::lock_guard lock(_buildMutex);
        if (!b->error)
            b->error = std::current_exception();
    }
    {
        std::lock_guard lock(_buildMutex);
        b->gathered = true;
        b->listable = !b->error;
    }
    _buildChanged.notify_all();
}

void ItemMemory::completeBuild(std::optional<std::reference_wrapper<const Session>> s,
                               const std::shared_ptr<Build>& b) {
    std::exception_ptr error;
    try {
        if (!s)
            throw CoreError::notUnlocked();
        indexSealedTitles(b->vault);
    } catch (...) {
        error = std::current_exception();
    }
    {
        std::unique_lock index(_indexMutex);
        std::lock_guard lock(_buildMutex);
        b->finishing = false;
        b->listable = false;
        b->listed.reset();  // the index's own summaries from now on
        if (error && !b->error)
            b->error = error;
        if (b->stale || b->error) {
            dropBuild(*b, b->error != nullptr);
        } else {
            ++_indexGeneration;
            if (const auto old = _vaults.find(b->vaultId); old != _vaults.end()) {
                wipeVault(old->second);
                _vaults.erase(old);
            }
            _vaults.emplace(b->vaultId, std::move(b->vault.index));
            std::move(b->vault.retags.begin(), b->vault.retags.end(), std::back_inserter(_retags));
            b->vault.retags.clear();
            b->state = Build::State::done;
            if (const auto slot = _builds.find(b->vaultId);
                slot != _builds.end() && slot->second == b) {
                _builds.erase(slot);
            }
        }
    }
    _buildChanged.notify_all();
    // The sealed rows were as large as the opened items: give their pages
    // back instead of keeping them for the life of the process.
    malloc_trim(0);
}

void ItemMemory::dropBuild(Build& b, bool failed) {
    b.listed.reset();
    wipeSealed(b.vault);
    b.state = failed ? Build::State::failed : Build::State::dropped;
    if (const auto slot = _builds.find(b.vaultId);
        slot != _builds.end() && slot->second.get() == &b)
        _builds.erase(slot);
}

void ItemMemory::abandon(Build& b) {
    b.stale = true;
    if (const auto slot = _builds.find(b.vaultId);
        slot != _builds.end() && slot->second.get() == &b)
        _builds.erase(slot);
    // A build still reading its rows drops itself when it has them.
    if (b.state == Build::State::opening && b.inFlight == 0 && !b.finishing)
        dropBuild(b, b.error != nullptr);
}

void ItemMemory::abandonBuilds() {
    {
        std::lock_guard lock(_buildMutex);
        _retags.clear();  // the next opening finds them again
        while (!_builds.empty()) {
            const auto b = _builds.begin()->second;
            abandon(*b);
        }
    }
    _buildChanged.notify_all();
}

void ItemMemory::missedChange(const std::string& vaultId) {
    {
        std::lock_guard lock(_buildMutex);
        const auto slot = _builds.find(vaultId);
        if (slot == _builds.end())
            return;
        const auto b = slot->second;
        abandon(*b);
    }
    _buildChanged.notify_all();
}

void ItemMemory::buildVault(const Session& s, const std::string& vaultId, uint64_t identity) {
    while (true) {
        std::shared_ptr<Build> b;
        bool starter = false;
        {
            std::lock_guard lock(_buildMutex);
            b = joinBuild(vaultId, identity, starter);
        }
        awaitRows(b, starter);
        while (openRange(s, b)) {
        }
        std::unique_lock lock(_buildMutex);
        _buildChanged.wait(lock, [&] {
            return b->state != Build::State::reading && b->state != Build::State::opening;
        });
        if (b->state == Build::State::done)
            return;
        if (b->state == Build::State::failed)
            std::rethrow_exception(b->error);
        // Given up for a change it did not see, or an invalidation: again.
    }
}

size_t ItemMemory::itemsInMemory() {
    std::unique_lock index(_indexMutex);
    std::lock_guard lock(_buildMutex);
    size_t n = 0;
    for (const auto& [id, v] : _vaults)
        n += v.items.size();
    for (const auto& [id, b] : _builds) {
        if (b->state == Build::State::opening)  // opened or being opened
            n += b->contents ? b->rowCount : std::min(b->next * kOpenRange, b->rowCount);
    }
    return n;
}

size_t ItemMemory::openingsUnderWay() {
    std::lock_guard lock(_buildMutex);
    return _builds.size();
}

}  // namespace core::items
