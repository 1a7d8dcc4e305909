// Every core call of App, from the modules' lists: the VeltoBridgeApiImpl
// override that writes the arguments and the free function over the bridge
// of the current UI instance.

#include "apps/tessaro/bridge_generated/velto_bridge.h"
#include "apps/tessaro/bridge_generated/velto_bridge_api_impl.h"

namespace bridge {

#define TESSARO_CALL_DEFINE_OVERRIDE(module, function, method, Result, ...)                     \
    QCoro::Task<Result> VeltoBridgeApiImpl::method(TESSARO_CALL_PARAMS(__VA_ARGS__)) {          \
        return _handler.call<Result>(fn::module::function TESSARO_CALL_WIRE_ARGS(__VA_ARGS__)); \
    }
TESSARO_BRIDGE_CALLS(TESSARO_CALL_DEFINE_OVERRIDE)
#undef TESSARO_CALL_DEFINE_OVERRIDE

}  // namespace bridge

#define TESSARO_CALL_DEFINE_FUNCTION(module, function, method, Result, ...)                      \
    QCoro::Task<Result> module::function(TESSARO_CALL_PARAMS(__VA_ARGS__)) {                     \
        return bridge::VeltoBridge::instance().api().method(TESSARO_CALL_FORWARDS(__VA_ARGS__)); \
    }
TESSARO_BRIDGE_FREE_CALLS(TESSARO_CALL_DEFINE_FUNCTION)
#undef TESSARO_CALL_DEFINE_FUNCTION
