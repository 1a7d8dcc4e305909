// The app module: liveness and build facts.

#include "vault_core/ffi/build_info.h"
#include "vault_core/ffi/calls.h"
#include "vault_core/ffi/wire_types.h"

namespace ffi {
namespace {

std::string ping(const std::string& tag) {
    return "pong: " + tag;
}

AppVersionInfo versionInfo() {
    return buildInfo();
}

}  // namespace

void registerAppCalls(Registry& registry) {
    registry.add(fn::app::ping, typed(&ping));
    registry.add(fn::app::versionInfo, typed(&versionInfo));
}

}  // namespace ffi
