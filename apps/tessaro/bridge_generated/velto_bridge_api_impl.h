#pragma once

// VeltoBridgeApi over the call frame: each method is one call of the handler,
// defined in api/<module>.cpp.

#include "apps/tessaro/bridge_generated/call_handler.h"
#include "apps/tessaro/bridge_generated/velto_bridge_api.h"

namespace bridge {

class VeltoBridgeApiImpl final : public VeltoBridgeApi {
public:
    explicit VeltoBridgeApiImpl(CallHandler& handler) : _handler(handler) {}

    CallHandler& handler() { return _handler; }

    // app
    QCoro::Task<QString> appPing(QString tag) override;
    QCoro::Task<AppVersionInfo> appVersionInfo() override;

private:
    CallHandler& _handler;
};

}  // namespace bridge
