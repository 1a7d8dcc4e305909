/*
 * Seals log entries under the account key and stores them, either at once or through a background
 * writer. Each entry is clipped and sealed while the session is held; from then on just the id,
 * the time and the sealed bytes travel. record and recordAll write on the calling thread, while
 * recordSoon queues the row for writeLoop, which commits whole batches. The queue, its counters
 * and the stop flag are guarded by _pendingMutex, and one condition variable wakes both the writer
 * and those waiting in flush.
 */
#include "vault_core/items/ai_access_log.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "vault_core/crypto/random.h"
#include "vault_core/items/item_input.h"
#include "vault_core/items/secure_wipe.h"
#include "vault_core/items/stored_item.h"

namespace core::items {

using store::Database;

namespace {

// Sets a missing time and cuts the texts before sealing, which bounds the size of the stored row.
void clip(AiAccessEntryDto& entry, int64_t now) {
    if (entry.at == 0)
        entry.at = now;
    entry.client = truncatedUtf8(entry.client, 200);
    entry.itemId = truncatedUtf8(entry.itemId, 100);
    entry.action = truncatedUtf8(entry.action, 100);
    if (entry.field)
        entry.field = truncatedUtf8(*entry.field, 100);
    if (entry.detail)
        entry.detail = truncatedUtf8(*entry.detail, 1000);
}

}  // namespace

AiAccessLog::~AiAccessLog() {
    {
        std::lock_guard lock(_pendingMutex);
        // Set under the mutex, so the writer cannot miss it between testing its condition and
        // going to sleep. The join then waits until the queue is empty.
        _stopping = true;
    }
    _pendingChanged.notify_all();
    if (_writer.joinable())
        _writer.join();
}

// Wipes both the encoded text and the caller's entry once sealed, so the entry must not be used
// afterwards.
AiAccessLog::SealedRow AiAccessLog::seal(const Session& s, AiAccessEntryDto& entry) {
    SealedRow row{crypto::randomUuid(), entry.at, {}};
    auto plain = encodeStored(entry);
    // The binding is made from the row's id, and list() must build the same one from the id column
    // to open the entry.
    row.sealed = s.sealForAccount(
        aiLogBinding(row.id),
        std::string_view(reinterpret_cast<const char*>(plain.data()), plain.size()));
    wipeValue(plain);
    wipeValue(entry);
    return row;
}

// Insert and trimming share one transaction. With 5003 rows after the insert, max(0, 5003 - 5000)
// removes the 3 oldest; below the limit it removes none.
void AiAccessLog::writeRows(const std::vector<SealedRow>& rows) {
    _account.store().writeLog([&](Database& db) {
        for (const auto& row : rows)
            db.run("INSERT INTO ai_access_log (id, at, entry) VALUES (?, ?, ?)", row.id, row.at,
                   row.sealed);
        // The oldest beyond the newest kMaxEntries, taken from the old end
        // of the time index: a full log loses one row per entry, without a
        // walk over the thousands it keeps.
        db.run(
            "DELETE FROM ai_access_log WHERE rowid IN (SELECT rowid FROM ai_access_log "
            "ORDER BY at, rowid LIMIT max(0, (SELECT count(*) FROM ai_access_log) - ?))",
            static_cast<int64_t>(kMaxEntries));
    });
}

void AiAccessLog::record(AiAccessEntryDto entry) {
    std::vector<AiAccessEntryDto> one;
    one.push_back(std::move(entry));
    recordAll(std::move(one));
}

void AiAccessLog::recordAll(std::vector<AiAccessEntryDto> entries) {
    if (entries.empty())
        return;
    // One time for the whole batch, so entries without their own share it and rowid decides their
    // order.
    const int64_t now = _account.now();
    std::vector<SealedRow> rows;
    _account.withSession([&](const Session& s) {
        for (auto& entry : entries) {
            clip(entry, now);
            rows.push_back(seal(s, entry));
        }
    });
    writeRows(rows);
}

void AiAccessLog::recordSoon(AiAccessEntryDto entry) {
    clip(entry, _account.now());
    SealedRow row = _account.withSession([&](const Session& s) { return seal(s, entry); });
    {
        std::lock_guard lock(_pendingMutex);
        _pending.push_back(std::move(row));
        ++_queued;
        // The thread starts with the first queued entry; testing under the mutex keeps two callers
        // from starting two.
        if (!_writer.joinable())
            _writer = std::thread([this] { writeLoop(); });
    }
    _pendingChanged.notify_all();
}

void AiAccessLog::writeLoop() {
    std::unique_lock lock(_pendingMutex);
    while (true) {
        _pendingChanged.wait(lock, [this] { return _stopping || !_pending.empty(); });
        if (_pending.empty())
            return;  // stopping, nothing left
        // A moment before the commit: the answer to the read that queued
        // the entry goes out while nothing else runs beside it, and the
        // entries of the reads that follow share the commit. A flush or the
        // end cuts it short.
        _pendingChanged.wait_for(lock, kGather,
                                 [this] { return _stopping || _flushWanted > _stored; });
        std::vector<SealedRow> rows;
        rows.swap(_pending);
        // Released for the disk work, so that recordSoon can go on queueing while a batch is
        // written.
        lock.unlock();
        bool written = false;
        for (int attempt = 0; attempt < 3 && !written; ++attempt) {
            try {
                writeRows(rows);
                written = true;
            } catch (const std::exception& e) {
                if (attempt == 2) {
                    std::fprintf(stderr,
                                 "[Tessaro core] %zu AI access log entries were not stored: %s\n",
                                 rows.size(), e.what());
                }
                // A busy or failing disk: try again in a moment.
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
        lock.lock();
        // Counted even when all three attempts failed; otherwise a flush waiting for these rows
        // would never return.
        _stored += rows.size();
        _pendingChanged.notify_all();
    }
}

void AiAccessLog::flush() {
    std::unique_lock lock(_pendingMutex);
    // Waits for the rows queued up to now, not for later ones: with 7 queued and 5 stored it
    // returns once _stored reaches 7, however many arrive meanwhile.
    const uint64_t target = _queued;
    _flushWanted = std::max(_flushWanted, target);
    _pendingChanged.notify_all();
    _pendingChanged.wait(lock, [&] { return _stored >= target; });
}

std::vector<AiAccessEntryDto> AiAccessLog::list(uint32_t limit) {
    // Before the session is taken, so that rows still queued are in the table when it is read.
    flush();
    return _account.withSession([&](const Session& s) {
        return _account.store().read([&](Database& db) {
            std::vector<AiAccessEntryDto> out;
            auto q =
                db.query("SELECT id, entry FROM ai_access_log ORDER BY at DESC, rowid DESC LIMIT ?",
                         limit == 0 ? int64_t{-1} : int64_t{limit});
            while (q.step()) {
                std::string plain = s.openForAccount(aiLogBinding(q.text(0)), q.blob(1));
                out.push_back(decodeStored<AiAccessEntryDto>(plain, "AI access entry"));
                wipeValue(plain);
            }
            return out;
        });
    });
}

}  // namespace core::items
