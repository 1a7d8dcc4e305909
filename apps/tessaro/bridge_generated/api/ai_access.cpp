/*
 * Reads the log of AI access from the core: the free function goes through the bridge instance's
 * API to the override, which sends the limit and returns the handler's task.
 */
#include "apps/tessaro/bridge_generated/api/ai_access.h"

#include "apps/tessaro/bridge_generated/velto_bridge.h"
#include "apps/tessaro/bridge_generated/velto_bridge_api_impl.h"

namespace bridge {

QCoro::Task<QList<AiAccessEntryDto>> VeltoBridgeApiImpl::aiAccessAiAccessList(uint32_t limit) {
    return _handler.call<QList<AiAccessEntryDto>>(fn::ai_access::aiAccessList, limit);
}

}  // namespace bridge

namespace ai_access {

QCoro::Task<QList<bridge::AiAccessEntryDto>> aiAccessList() {
    // 0: no limit.
    return bridge::VeltoBridge::instance().api().aiAccessAiAccessList(0);
}

}  // namespace ai_access
