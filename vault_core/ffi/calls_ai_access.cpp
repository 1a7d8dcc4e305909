// The AI access module: the log of items read by AI and command-line clients.

#include "vault_core/ffi/calls.h"
#include "vault_core/ffi/wire_types.h"
#include "vault_core/items/ai_access_log.h"

namespace ffi {
namespace {

class AiAccessCalls {
public:
    explicit AiAccessCalls(const CoreParts& core) : _core(core) {}

    // The newest entries, at most `limit` of them (every kept one for 0).
    std::vector<AiAccessEntryDto> aiAccessList(uint32_t limit) { return _core.aiLog.list(limit); }

private:
    const CoreParts _core;
};

}  // namespace

void registerAiAccessCalls(Registry& r, const CoreParts& core) {
    const auto calls = std::make_shared<AiAccessCalls>(core);
    r.add(fn::ai_access::aiAccessList, typed(calls, &AiAccessCalls::aiAccessList));
}

}  // namespace ffi
