#pragma once

// The log of items read or used by AI clients and the command line, kept
// sealed under the account key (client names and item ids are not for
// anyone who copies the file). The socket server appends to it; the AI
// center reads it.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "vault_core/account/account.h"
#include "vault_core/ffi/wire_types.h"

namespace core::items {

class AiAccessLog {
public:
    // Entries kept; older ones are dropped as new ones arrive.
    static constexpr size_t kMaxEntries = 5000;

    explicit AiAccessLog(Account& account) : _account(account) {}

    // The log of the process's account (Account::shared()).
    static AiAccessLog& shared();

    // Appends one entry; `at` 0 means now. Over-long texts are cut (client
    // 200, action 100, field 100, detail 1000 bytes). notUnlocked while locked.
    void record(ffi::AiAccessEntryDto entry);
    // Several entries in one transaction (busy readers share one commit).
    void recordAll(std::vector<ffi::AiAccessEntryDto> entries);

    // Newest first; at most `limit` entries, every kept one for 0.
    std::vector<ffi::AiAccessEntryDto> list(uint32_t limit);

private:
    Account& _account;
};

}  // namespace core::items
