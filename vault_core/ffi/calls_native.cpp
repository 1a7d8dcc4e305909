// The native module: the application socket server and the desktop's side
// of its confirmations, inbox and browser fills.

#include <mutex>

#include "vault_core/ffi/calls.h"
#include "vault_core/ffi/wire_types.h"
#include "vault_core/native/native_service.h"
#include "vault_core/relay/relay.h"

namespace ffi {
namespace {

// Carries the bridge's native calls to the core's native service and turns two of its results, the
// pending confirmation and the inbox report, into the bridge's own types. registerNativeCalls
// builds one instance that the handlers share. A confirmation is first polled and then answered by
// its id. The one state kept here is the once flag, which ties the vault access and the relay
// set-up to the first socket start.
class NativeCalls {
public:
    explicit NativeCalls(const CoreParts& core) : _core(core) {}

    std::string enqueueAutofill(const std::string& itemId, const std::string& origin,
                                const std::optional<std::string>& field) {
        return _core.native.enqueueAutofill(itemId, origin, field);
    }

    std::optional<CliConfirmRequest> pollPendingCliConfirm() {
        auto pending = _core.native.pollPendingCliConfirm();
        if (!pending)
            return std::nullopt;
        // The id goes out with the texts because resolveCliConfirm names the request by it. The
        // texts can be moved, since pending is a local about to end.
        return CliConfirmRequest{pending->id, std::move(pending->op), std::move(pending->detail)};
    }

    void pushLockState(bool unlocked) { _core.native.pushLockState(unlocked); }

    std::optional<std::string> requestActiveTabOrigin(const std::optional<std::string>& browser,
                                                      uint32_t waitMs) {
        return _core.native.requestActiveTabOrigin(browser, waitMs);
    }

    void resolveCliConfirm(uint64_t id, bool allow) { _core.native.resolveCliConfirm(id, allow); }

    void startNativeSocket() {
        // The item layer goes in with the first start, over this core's items; so do the phone
        // relay's routes for reads that arrive while locked.
        std::call_once(_installed, [this] {
            // Both steps come before the socket starts, so the first request finds them in place.
            // If either throws, call_once leaves the flag unset and the next start runs both
            // again.
            _core.native.setVaultAccess(_core.socketAccess);
            _core.relay.install();
        });
        // Outside the once block, so each call reaches the service, also after the set-up is done.
        _core.native.startNativeSocket();
    }

    std::vector<AiInboxEntry> takeAiInboxReport() {
        std::vector<AiInboxEntry> out;
        // The braces fill AiInboxEntry by position: at, title, saved, summary.
        for (auto& e : _core.native.takeAiInboxReport())
            out.push_back({e.at, std::move(e.title), e.saved, std::move(e.summary)});
        return out;
    }

    bool takeExternalMutation() { return _core.native.takeExternalMutation(); }

private:
    const CoreParts _core;
    // A once_flag can be neither copied nor moved, so neither can this class; the handlers share
    // it by pointer.
    std::once_flag _installed;
};

}  // namespace

void registerNativeCalls(Registry& r, const CoreParts& core) {
    const auto calls = std::make_shared<NativeCalls>(core);
    r.add(fn::native::enqueueAutofill, typed(calls, &NativeCalls::enqueueAutofill));
    r.add(fn::native::pollPendingCliConfirm, typed(calls, &NativeCalls::pollPendingCliConfirm));
    r.add(fn::native::pushLockState, typed(calls, &NativeCalls::pushLockState));
    r.add(fn::native::requestActiveTabOrigin, typed(calls, &NativeCalls::requestActiveTabOrigin));
    r.add(fn::native::resolveCliConfirm, typed(calls, &NativeCalls::resolveCliConfirm));
    r.add(fn::native::startNativeSocket, typed(calls, &NativeCalls::startNativeSocket));
    r.add(fn::native::takeAiInboxReport, typed(calls, &NativeCalls::takeAiInboxReport));
    r.add(fn::native::takeExternalMutation, typed(calls, &NativeCalls::takeExternalMutation));
}

}  // namespace ffi
