#pragma once

// Item-like rows for tests and benchmarks of the account layer: sealed
// exactly as the item code seals them (head, body, history, attachments, each
// bound to its row), so re-keying, crash and "nothing in clear" checks run on
// real encrypted rows.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "vault_core/account/account.h"

namespace core::testing {

struct SealedItem {
    std::string vaultId;
    uint64_t version = 1;
    std::string head;  // the plaintext of the sealed head
    std::string body;  // the plaintext of the sealed body
};

// Inserts one item; returns its id.
std::string insertItem(Account& account, const std::string& vaultId, const std::string& head,
                       const std::string& body, std::optional<int64_t> deletedAt = std::nullopt);
// Inserts `count` items "<prefix> <n>" in one transaction; returns their ids.
std::vector<std::string> insertItems(Account& account, const std::string& vaultId, size_t count,
                                     const std::string& prefix);
void insertHistory(Account& account, const std::string& itemId, const std::string& vaultId,
                   uint64_t version, const std::string& content);
std::string insertAttachment(Account& account, const std::string& itemId,
                             const std::string& vaultId, const std::string& fileName,
                             const std::string& data);

struct OpenedRows {
    std::map<std::string, SealedItem> items;
    std::vector<std::string> history;      // contents
    std::vector<std::string> attachments;  // "<file name>:<data>"
};

// Opens every sealed row of the live vaults; throws corrupted when one fails.
OpenedRows openAllRows(Account& account);

}  // namespace core::testing
