// Opening the vaults' items into memory, shared between threads: the rows of
// a vault are read once, in parts by rowid on connections of their own that
// all see the same commit, then opened in ranges (when every row has a title
// tag, each range as soon as it is read); both by the core's own opening
// threads and by every operation that waits for that vault, so a read that
// arrives during the opening speeds it up instead of queueing behind it. A
// search or a list that waits for the opening reads the ranges once every one
// is open, before their items are gathered into the vault's index.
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
#include <thread>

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
    std::vector<SealedRange> ranges;  // unless the ranges are opened as they are read
    // When they are: the part's rows and its first range in the vault's.
    size_t rows = 0;
    size_t firstRange = 0;
};

// The parts, and when every row has a title tag (each row's head and
// content then open together) what lets ranges be opened while the others are
// still being read: each part's place, and the files.
struct ReadPlan {
    std::vector<ReadPart> parts;
    bool openWhileReading = false;
    size_t rows = 0;
    size_t ranges = 0;
    std::vector<SealedAttachment> attachments;
};

size_t builderCount() {
    return std::clamp<size_t>(std::thread::hardware_concurrency(), 2, 4);
}

// The threads that open rows: all cores but two (one for the list that waits on the opening and
// opens rows too, one for the App drawing its home page meanwhile), ten at most. The reading of
// the rows keeps to builderCount(), so that it takes no more of the machine; while it goes on,
// the openers take the ranges as they come (and wait for them).
size_t openerCount() {
    const size_t cores = std::thread::hardware_concurrency();
    return std::clamp<size_t>(cores > 2 ? cores - 2 : cores, 2, 10);
}

// The parts of a vault's rows, each with its connection, all of them seeing
// the same commit; none when the vault has no rows.
ReadPlan planParts(store::Store& store, const std::string& vaultId) {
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
    ReadPlan plan;
    // In the commit the parts see: with every row tagged, how many rows each
    // part holds (a count over the vault's index) places its ranges among the
    // vault's, and the files are read first, for the ranges opened meanwhile.
    Database& db = *parts.front().db;
    if (allRowsTagged(db, vaultId)) {
        plan.openWhileReading = true;
        // Each part counted on its own connection, at once.
        std::vector<std::thread> counters;
        std::vector<std::exception_ptr> failed(parts.size());
        const auto count = [&](size_t i) {
            try {
                parts[i].rows =
                    countSealedRows(*parts[i].db, vaultId, parts[i].first, parts[i].last);
            } catch (...) {
                failed[i] = std::current_exception();
            }
        };
        for (size_t i = 1; i < parts.size(); ++i)
            counters.emplace_back(count, i);
        count(0);
        for (std::thread& t : counters)
            t.join();
        for (const std::exception_ptr& e : failed) {
            if (e)
                std::rethrow_exception(e);
        }
        for (ReadPart& part : parts) {
            part.firstRange = plan.ranges;
            plan.rows += part.rows;
            plan.ranges += (part.rows + kOpenRange - 1) / kOpenRange;
        }
        plan.attachments = readSealedAttachments(db, vaultId);
    }
    plan.parts = std::move(parts);
    return plan;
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
    bool planned = false;  // the parts are set
    // The ranges are opened as they are read (every row has a title tag): the
    // opening begins in the reading state.
    bool openWhileReading = false;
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
    // Every range is open and its items, search texts and order are still in
    // it: searches and lists may read the ranges (each counted in
    // rangeReaders, under the index, shared) until the gathering takes the
    // texts, which waits for those readers.
    bool rangesOpen = false;
    size_t rangeReaders = 0;
    bool gathered = false;  // the items are in vault.index
    std::exception_ptr error;
    SealedVault vault;
    size_t rowCount = 0;    // rows read
    bool contents = false;  // every head is open; the contents are being opened
    // The ranges in the order they can be handed out: each one once it is
    // read; all of them, in order, once the reading is over.
    std::vector<size_t> readRanges;
    size_t next = 0;  // the first of readRanges of this pass not handed out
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
                if (unlocked && rangeToOpen(*b)) {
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
    ReadPlan plan;
    std::exception_ptr error;
    try {
        plan = planParts(_account.store(), b->vaultId);
    } catch (...) {
        error = std::current_exception();
    }
    {
        std::lock_guard lock(_buildMutex);
        b->parts = std::move(plan.parts);
        b->partsLeft = b->parts.size();
        b->planned = true;
        b->error = error;
        if (plan.openWhileReading && !error) {
            // Every range has its place before any is read; the threads that
            // read them fill those places in.
            b->openWhileReading = true;
            b->vault.headsFirst = false;
            b->contents = true;
            b->vault.index.identity = b->identity;
            b->vault.ranges.resize(plan.ranges);
            b->vault.opened.resize(plan.ranges);
            b->vault.rowCount = b->rowCount = plan.rows;
            b->vault.attachments = std::move(plan.attachments);
            groupSealedAttachments(b->vault);
            b->readRanges.reserve(plan.ranges);
        }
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
    if (!skip && b->openWhileReading) {
        // Each range into its place as soon as it is read, for the opening
        // threads to take.
        const size_t places = (part->rows + kOpenRange - 1) / kOpenRange;
        size_t read = 0;
        try {
            readSealedRows(*part->db, b->vaultId, part->first, part->last,
                           [&](SealedRange&& range) {
                               if (read == places)
                                   throw CoreError::corrupted("the rows changed while being read");
                               const size_t at = part->firstRange + read++;
                               b->vault.ranges[at] = std::move(range);
                               {
                                   std::lock_guard lock(_buildMutex);
                                   b->readRanges.push_back(at);
                               }
                               _buildChanged.notify_all();
                           });
            if (read != places)
                throw CoreError::corrupted("the rows changed while being read");
        } catch (...) {
            error = std::current_exception();
        }
    } else if (!skip) {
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
        if (first && !b->openWhileReading)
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
    if ((b.error || b.stale) && b.openWhileReading && b.inFlight != 0) {
        // Ranges are still being opened: the last one to leave drops the build.
        if (b.error)
            abandon(b);
        b.state = Build::State::opening;
    } else if (b.error || b.stale) {
        dropBuild(b, b.error != nullptr);
    } else if (b.openWhileReading) {
        // Every range is in its place (and handed out, or about to be).
        b.state = Build::State::opening;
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
        b.readRanges.resize(b.vault.opened.size());
        for (size_t i = 0; i < b.readRanges.size(); ++i)
            b.readRanges[i] = i;
        b.state = Build::State::opening;
    }
    b.parts.clear();
}

bool ItemMemory::rangeToOpen(const Build& b) {
    if (b.stale || b.finishing)
        return false;
    if (b.state == Build::State::reading)
        return b.openWhileReading && b.next < b.readRanges.size();
    // A range, or the finishing once the last one is back.
    return b.state == Build::State::opening && (b.next < b.readRanges.size() || b.inFlight == 0);
}

void ItemMemory::awaitRows(const std::shared_ptr<Build>& b, bool starter) {
    if (starter)
        readBuild(b);
    std::unique_lock lock(_buildMutex);
    while (true) {
        // Helps with the reading while there are parts left to read.
        // Ranges opened as they are read are opened alongside, once no part
        // is left to read.
        const auto opening = [&] {
            return b->state != Build::State::reading ||
                   (b->openWhileReading && b->nextPart >= b->parts.size());
        };
        _buildChanged.wait(lock, [&] { return opening() || b->nextPart < b->parts.size(); });
        if (opening())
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
        const bool reading = b->state == Build::State::reading && b->openWhileReading;
        if ((b->state != Build::State::opening && !reading) || b->finishing)
            return false;
        if (b->stale) {
            if (b->inFlight == 0 && !reading)
                dropBuild(*b, b->error != nullptr);
            return false;
        }
        if (!b->contents && b->next >= b->vault.opened.size() && b->inFlight == 0) {
            b->contents = passed = true;  // no rows: straight to the second pass
            b->next = 0;
        }
        if (headsOnly && b->contents) {
            stop = true;
        } else if (b->next >= b->readRanges.size()) {
            if (b->inFlight != 0 || reading)
                return false;
            b->finishing = true;
        } else {
            range = b->readRanges[b->next++];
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
            else if (b->inFlight == 0)
                wipeOpened(b->vault);  // the rows are still being read; dropped after
        } else if (!b->finishing && b->inFlight == 0 && b->state == Build::State::opening &&
                   b->next >= b->vault.opened.size()) {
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
                           Ready wanted) {
    bool starter = false;
    const std::shared_ptr<Build> b = joinUnlessIndexed(vaultId, identity, starter);
    if (!b)
        return true;
    awaitRows(b, starter);
    const Pass pass = wanted == Ready::summaries ? Pass::listed
                      : wanted == Ready::ranges  ? Pass::ranges
                                                 : Pass::list;
    std::unique_lock lock(_buildMutex, std::defer_lock);
    const auto ready = [&] {
        return b->listable || (wanted == Ready::summaries && b->listed) ||
               (wanted == Ready::ranges && b->rangesOpen);
    };
    while (true) {
        while (openRange(s, b, pass)) {
        }
        lock.lock();
        // Also wakes for a range read meanwhile (or the last one back), to
        // open it alongside (or finish).
        _buildChanged.wait(lock, [&] {
            return ready() || b->stale || rangeToOpen(*b) ||
                   (b->state != Build::State::reading && b->state != Build::State::opening);
        });
        if (!rangeToOpen(*b) || ready())
            break;
        lock.unlock();
    }
    return b->state == Build::State::done || (ready() && !b->stale);
}

bool ItemMemory::withOpenRanges(const Session& s, const VaultContext& ctx,
                                const std::vector<std::string>& vaults, bool rangesOnly,
                                const std::function<void(const std::vector<RangeSource>&)>& read) {
    for (const std::string& id : vaults) {
        if (!listReady(s, id, ctx.identityOf(id).value_or(0), Ready::ranges))
            return false;
    }
    std::vector<std::shared_ptr<Build>> entered;
    const auto leave = [&] {
        if (entered.empty())
            return;
        {
            std::lock_guard lock(_buildMutex);
            for (const auto& b : entered)
                --b->rangeReaders;
        }
        _buildChanged.notify_all();
    };
    try {
        std::shared_lock index(_indexMutex);
        std::vector<RangeSource> sources;
        {
            std::lock_guard lock(_buildMutex);
            for (const std::string& id : vaults) {
                const uint64_t identity = ctx.identityOf(id).value_or(0);
                if (const auto v = _vaults.find(id); v != _vaults.end()) {
                    if (v->second.identity != identity || rangesOnly)
                        break;
                    sources.push_back({&v->second, nullptr});
                    continue;
                }
                const auto slot = _builds.find(id);
                if (slot == _builds.end())
                    break;
                Build& b = *slot->second;
                if (b.identity != identity || b.stale)
                    break;
                if (b.rangesOpen) {
                    ++b.rangeReaders;
                    entered.push_back(slot->second);
                    sources.push_back({nullptr, &b.vault});
                } else if (b.listable && !rangesOnly) {
                    sources.push_back({&b.vault.index, nullptr});
                } else {
                    break;
                }
            }
        }
        const bool complete = sources.size() == vaults.size();
        if (complete)
            read(sources);
        index.unlock();
        leave();
        return complete;
    } catch (...) {
        leave();
        throw;
    }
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
    // A list that waited for the summaries alone, or a search or list that
    // reads the open ranges, leaves the rest to the opening threads.
    const bool leaveRest = pass == Pass::listed || pass == Pass::ranges;
    {
        std::lock_guard lock(_buildMutex);
        if (!b->error && !b->stale) {
            b->listed = std::move(listed);
            b->rangesOpen = true;
        }
        if (leaveRest)
            _toFinish.push_back(b);
    }
    _buildChanged.notify_all();
    if (leaveRest)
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
    std::exception_ptr error;
    try {
        gatherSealedItems(b->vault);
    } catch (...) {
        error = std::current_exception();
    }
    {
        // The texts leave the ranges once no one reads them; a reader that
        // comes later reads the gathered index, or waits for it.
        std::unique_lock lock(_buildMutex);
        _buildChanged.wait(lock, [&] { return b->rangeReaders == 0; });
        b->rangesOpen = false;
    }
    try {
        if (!error)
            gatherSealedTexts(b->vault);
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        std::lock_guard lock(_buildMutex);
        if (!b->error)
            b->error = error;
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
            const VaultIndex& published =
                _vaults.emplace(b->vaultId, std::move(b->vault.index)).first->second;
            if (!b->vault.listOrder.empty()) {
                // A list merged the ranges' orders: the same items, in the order a list of this
                // index sorts them into.
                std::lock_guard order(_listOrderMutex);
                _listOrder = std::make_shared<const ListOrder>(
                    ListOrder{_indexGeneration, {&published}, std::move(b->vault.listOrder)});
                b->vault.listOrder.clear();
            }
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
    b.rangesOpen = false;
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
    // A build still reading its rows drops itself when it has them (what it
    // opened meanwhile is wiped now, or by the last range to leave).
    if (b.state == Build::State::opening && b.inFlight == 0 && !b.finishing)
        dropBuild(b, b.error != nullptr);
    else if (b.state == Build::State::reading && b.inFlight == 0)
        wipeOpened(b.vault);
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
        std::unique_lock lock(_buildMutex, std::defer_lock);
        while (true) {
            while (openRange(s, b)) {
            }
            lock.lock();
            // Also wakes for a range read meanwhile (or the last one back), to
            // open it alongside (or finish).
            _buildChanged.wait(lock, [&] {
                return rangeToOpen(*b) ||
                       (b->state != Build::State::reading && b->state != Build::State::opening);
            });
            if (!rangeToOpen(*b))
                break;
            lock.unlock();
        }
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
        if (b->state == Build::State::opening && b->contents && !b->openWhileReading)
            n += b->rowCount;  // opened or being opened
        else if (b->state == Build::State::opening || b->openWhileReading)
            n += std::min(b->next * kOpenRange, b->rowCount);
    }
    return n;
}

size_t ItemMemory::openingsUnderWay() {
    std::lock_guard lock(_buildMutex);
    return _builds.size();
}

}  // namespace core::items
