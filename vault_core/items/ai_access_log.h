#pragma once

// The log of items read or used by AI clients and the command line, kept
// sealed under the account key (client names and item ids are not for
// anyone who copies the file). The socket server appends to it; the AI
// center reads it.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "vault_core/account/account.h"
#include "vault_core/items/item_records.h"

namespace core::items {

class AiAccessLog {
public:
    // Entries kept; older ones are dropped as new ones arrive.
    static constexpr size_t kMaxEntries = 5000;

    explicit AiAccessLog(Account& account) : _account(account) {}
    // Writes what still waits.
    ~AiAccessLog();
    AiAccessLog(const AiAccessLog&) = delete;
    AiAccessLog& operator=(const AiAccessLog&) = delete;

    // Appends one entry; `at` 0 means now. Over-long texts are cut (client
    // 200, action 100, field 100, detail 1000 bytes). notUnlocked while locked.
    void record(AiAccessEntryDto entry);
    // Several entries in one transaction.
    void recordAll(std::vector<AiAccessEntryDto> entries);
    // For busy readers: seals the entry at once (so a lock cannot lose it)
    // and stores it a moment later, in one commit with the others that
    // arrived meanwhile. list() sees it; flush() waits until it is stored.
    // notUnlocked while locked.
    void recordSoon(AiAccessEntryDto entry);
    void flush();

    // Newest first; at most `limit` entries, every kept one for 0.
    std::vector<AiAccessEntryDto> list(uint32_t limit);

private:
    struct SealedRow {
        std::string id;
        int64_t at = 0;
        std::vector<uint8_t> sealed;
    };
    SealedRow seal(const Session& s, AiAccessEntryDto& entry);
    void writeRows(const std::vector<SealedRow>& rows);
    void writeLoop();

    Account& _account;
    std::mutex _pendingMutex;
    std::condition_variable _pendingChanged;
    std::vector<SealedRow> _pending;
    // How long the writer lets entries gather before it commits them.
    static constexpr std::chrono::milliseconds kGather{2};

    uint64_t _queued = 0, _stored = 0;  // rows handed in, rows written (or given up)
    uint64_t _flushWanted = 0;          // rows a flush() waits for: no gathering for them
    bool _stopping = false;
    std::thread _writer;
};

}  // namespace core::items
