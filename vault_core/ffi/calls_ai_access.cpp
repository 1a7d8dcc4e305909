// The AI access module: the log of items read by AI and command-line clients.

#include "vault_core/ffi/calls.h"
#include "vault_core/ffi/wire_types.h"
#include "vault_core/items/ai_access_log.h"

namespace ffi {
namespace {

// The newest entries, at most `limit` of them (every kept one for 0).
std::vector<AiAccessEntryDto> aiAccessList(uint32_t limit) {
    return core::items::AiAccessLog::shared().list(limit);
}

}  // namespace

void registerAiAccessCalls(Registry& r) {
    r.add(fn::ai_access::aiAccessList, typed(&aiAccessList));
}

}  // namespace ffi
