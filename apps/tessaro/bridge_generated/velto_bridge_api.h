#pragma once

// The core API of one UI instance: one asynchronous method per core function
// that App uses, named after the function with its module in front
// (app::ping is appPing, vaults::setActiveVault is vaultsSetActiveVault), with
// the arguments of the free function `module::function`. Each method starts
// the call before it returns; the task completes on the GUI thread with the
// result, or fails with FfiError (fallible functions) or a CallFailure
// (bridge_errors.h).
//
// Every method, its override and its free function come from one entry in
// the module's list (api/<module>.h; the entries' form is in call_list.h).

#include <QCoro/QCoroTask>

#include "apps/tessaro/bridge_generated/api/ai_access.h"
#include "apps/tessaro/bridge_generated/api/app.h"
#include "apps/tessaro/bridge_generated/api/biometric.h"
#include "apps/tessaro/bridge_generated/api/crypto.h"
#include "apps/tessaro/bridge_generated/api/native.h"
#include "apps/tessaro/bridge_generated/api/rekey.h"
#include "apps/tessaro/bridge_generated/api/shared_vault.h"
#include "apps/tessaro/bridge_generated/api/totp.h"
#include "apps/tessaro/bridge_generated/api/vault_account.h"
#include "apps/tessaro/bridge_generated/api/vault_exchange.h"
#include "apps/tessaro/bridge_generated/api/vault_items.h"
#include "apps/tessaro/bridge_generated/api/vaults.h"
#include "apps/tessaro/bridge_generated/api/watchtower.h"

// Every module's list. A new module adds its header above and its list here.
#define TESSARO_BRIDGE_CALLS(X)     \
    TESSARO_APP_CALLS(X)            \
    TESSARO_VAULT_ACCOUNT_CALLS(X)  \
    TESSARO_VAULTS_CALLS(X)         \
    TESSARO_REKEY_CALLS(X)          \
    TESSARO_CRYPTO_CALLS(X)         \
    TESSARO_TOTP_CALLS(X)           \
    TESSARO_BIOMETRIC_CALLS(X)      \
    TESSARO_VAULT_ITEM_CALLS(X)     \
    TESSARO_VAULT_EXCHANGE_CALLS(X) \
    TESSARO_SHARED_VAULT_CALLS(X)   \
    TESSARO_WATCHTOWER_CALLS(X)     \
    TESSARO_AI_ACCESS_CALLS(X)      \
    TESSARO_NATIVE_CALLS(X)

namespace bridge {

class VeltoBridgeApi {
public:
    virtual ~VeltoBridgeApi() = default;

    TESSARO_BRIDGE_CALLS(TESSARO_CALL_DECLARE_VIRTUAL)
};

}  // namespace bridge
