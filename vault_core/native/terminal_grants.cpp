#include "vault_core/native/terminal_grants.h"

namespace core::native {

void TerminalGrants::grant(const std::string& key, int64_t durationMs) {
    std::lock_guard lock(_mutex);
    const int64_t now = _clock.nowMs();
    std::erase_if(_until, [&](const auto& g) { return g.second <= now; });
    _until[key] = now + durationMs;
}

bool TerminalGrants::active(const std::string& key) {
    std::lock_guard lock(_mutex);
    const auto it = _until.find(key);
    if (it == _until.end())
        return false;
    if (it->second <= _clock.nowMs()) {
        _until.erase(it);
        return false;
    }
    return true;
}

void TerminalGrants::clear() {
    std::lock_guard lock(_mutex);
    _until.clear();
}

}  // namespace core::native
