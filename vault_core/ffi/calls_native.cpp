// The native module: the application socket server and the desktop's side
// of its confirmations, inbox and browser fills.

#include <mutex>

#include "vault_core/ffi/calls.h"
#include "vault_core/ffi/wire_types.h"
#include "vault_core/native/items_vault_access.h"
#include "vault_core/native/native.h"
#include "vault_core/relay/relay.h"

namespace ffi {
namespace {

namespace native = core::native;

std::string enqueueAutofill(const std::string& itemId, const std::string& origin,
                            const std::optional<std::string>& field) {
    return native::enqueueAutofill(itemId, origin, field);
}

std::optional<CliConfirmRequest> pollPendingCliConfirm() {
    auto pending = native::pollPendingCliConfirm();
    if (!pending)
        return std::nullopt;
    return CliConfirmRequest{pending->id, std::move(pending->op), std::move(pending->detail)};
}

void pushLockState(bool unlocked) {
    native::pushLockState(unlocked);
}

std::optional<std::string> requestActiveTabOrigin(const std::optional<std::string>& browser,
                                                  uint32_t waitMs) {
    return native::requestActiveTabOrigin(browser, waitMs);
}

void resolveCliConfirm(uint64_t id, bool allow) {
    native::resolveCliConfirm(id, allow);
}

void startNativeSocket() {
    // The item layer goes in with the first start, over the process's core.
    static std::once_flag installed;
    // So do the phone relay's routes for reads that arrive while locked.
    std::call_once(installed, [] {
        native::installItemsVaultAccess();
        core::relay::Relay::shared().install();
    });
    native::startNativeSocket();
}

std::vector<AiInboxEntry> takeAiInboxReport() {
    std::vector<AiInboxEntry> out;
    for (auto& e : native::takeAiInboxReport())
        out.push_back({e.at, std::move(e.title), e.saved, std::move(e.summary)});
    return out;
}

bool takeExternalMutation() {
    return native::takeExternalMutation();
}

}  // namespace

void registerNativeCalls(Registry& r) {
    r.add(fn::native::enqueueAutofill, typed(&enqueueAutofill));
    r.add(fn::native::pollPendingCliConfirm, typed(&pollPendingCliConfirm));
    r.add(fn::native::pushLockState, typed(&pushLockState));
    r.add(fn::native::requestActiveTabOrigin, typed(&requestActiveTabOrigin));
    r.add(fn::native::resolveCliConfirm, typed(&resolveCliConfirm));
    r.add(fn::native::startNativeSocket, typed(&startNativeSocket));
    r.add(fn::native::takeAiInboxReport, typed(&takeAiInboxReport));
    r.add(fn::native::takeExternalMutation, typed(&takeExternalMutation));
}

}  // namespace ffi
