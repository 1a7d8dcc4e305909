#pragma once

// The records the native module hands to the desktop application.

#include <cstdint>
#include <string>

namespace core::native {

// A socket request that waits for the user's decision in the desktop window.
struct CliConfirmRequest {
    uint64_t id = 0;
    // "read", "create", "edit", "delete", or the request type of another write.
    std::string op;
    // What the request wants, as a sentence for the dialog (never a secret value).
    std::string detail;

    bool operator==(const CliConfirmRequest&) const = default;
};

// One write an AI client queued while the vault was locked, as applied at unlock.
struct AiInboxEntry {
    int64_t at = 0;  // queued at, ms since the epoch
    std::string title;
    bool saved = false;
    std::string summary;

    bool operator==(const AiInboxEntry&) const = default;
};

}  // namespace core::native
