#pragma once

// VeltoBridgeApi over the call frame: each method is one call of the handler
// with the arguments in wire order, constants included (api/calls.cpp).

#include "apps/tessaro/bridge_generated/call_handler.h"
#include "apps/tessaro/bridge_generated/velto_bridge_api.h"

namespace bridge {

class VeltoBridgeApiImpl final : public VeltoBridgeApi {
public:
    explicit VeltoBridgeApiImpl(CallHandler& handler) : _handler(handler) {}

    CallHandler& handler() { return _handler; }

    TESSARO_BRIDGE_CALLS(TESSARO_CALL_DECLARE_OVERRIDE)

private:
    CallHandler& _handler;
};

}  // namespace bridge
