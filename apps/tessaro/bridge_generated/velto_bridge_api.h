#pragma once

// The core API of one UI instance: one asynchronous method per core function
// that App uses, named after the function with its module in front
// (app::ping is appPing, vaults::setActiveVault is vaultsSetActiveVault). Each
// method starts the call before it returns; the task completes on the GUI
// thread with the result, or fails with FfiError (fallible functions) or a
// CallFailure (bridge_errors.h).
//
// Adding a core function on this side:
//   1. a pure virtual method here, in its module's block;
//   2. its override in VeltoBridgeApiImpl, defined in api/<module>.cpp as
//        return _handler.call<ResultT>(fn::<module>::<function>, args...);
//   3. the free function <module>::<function> in api/<module>.h/.cpp over
//      VeltoBridge::instance().api().

#include <QCoro/QCoroTask>
#include <QString>

#include "apps/tessaro/bridge_generated/wire_types.h"

namespace bridge {

class VeltoBridgeApi {
public:
    virtual ~VeltoBridgeApi() = default;

    // app
    virtual QCoro::Task<QString> appPing(QString tag) = 0;
    virtual QCoro::Task<AppVersionInfo> appVersionInfo() = 0;
};

}  // namespace bridge
