#pragma once

// Read grants for terminals: after the user allows one read, the same
// terminal (PeerIdentity::terminalKey) reads without asking until the grant
// ends. Grants are forgotten when the vault locks.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "vault_core/native/native_clock.h"

namespace core::native {

class TerminalGrants {
public:
    explicit TerminalGrants(NativeClock& clock) : _clock(clock) {}

    void grant(const std::string& key, int64_t durationMs);
    bool active(const std::string& key);
    void clear();

private:
    NativeClock& _clock;
    std::mutex _mutex;
    std::map<std::string, int64_t> _until;
};

}  // namespace core::native
