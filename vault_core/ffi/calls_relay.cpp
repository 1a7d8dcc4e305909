// The relay module: phone approval of reads asked of this desktop while its
// vault is locked, and the phone's side of answering them.

#include "vault_core/ffi/calls.h"
#include "vault_core/ffi/wire_types.h"
#include "vault_core/relay/relay.h"

namespace ffi {
namespace {

// Hands each relay call to the core's relay with its arguments unchanged and returns what comes
// back, keeping no state between calls. Requests started on the desktop are named by an id, which
// the status, pending and answer calls take again. The allow, deny and grant answers instead take
// the whole request, so nothing is looked up here. Checks and errors are therefore the relay's,
// and a change of rules belongs there.
class RelayCalls {
public:
    explicit RelayCalls(const CoreParts& core) : _core(core) {}

    // The parts are held const, yet this gives out a relay that can be changed: CoreParts refers
    // to the relay and does not contain it. The relay must outlive the handlers.
    core::relay::Relay& relay() { return _core.relay; }

    // An empty result is passed on as empty, so the caller has to handle the case of no grant.
    std::optional<RelayGrantDto> relayActiveGrant() { return relay().activeGrant(); }
    std::string relayAnswerAllow(const RelayRequestDto& request) {
        return relay().answerAllow(request);
    }
    std::string relayAnswerDeny(const RelayRequestDto& request) {
        return relay().answerDeny(request);
    }
    // The minutes go on as they came, zero included; a limit on the length of a grant is for the
    // relay to set.
    std::string relayAnswerGrant(const RelayRequestDto& request, uint32_t minutes) {
        return relay().answerGrant(request, minutes);
    }
    std::string relayAuthKey() { return relay().authKey(); }
    std::vector<RelayLogDto> relayDesktopHistory() { return relay().history(); }
    // Five strings in a row: the compiler can't tell a swapped pair, so keep this order the same
    // in the signature and in the call below.
    void relayDesktopStart(const std::string& apiBase, const std::string& accountToken,
                           const std::string& deviceSecret, const std::string& authKey,
                           const std::string& id) {
        relay().desktopStart(apiBase, accountToken, deviceSecret, authKey, id);
    }
    std::optional<RelayDesktopStatusDto> relayDesktopStatus(const std::string& id) {
        return relay().desktopStatus(id);
    }
    std::string relayDevicePubkey(const std::string& secret) {
        return relay().devicePubkey(secret);
    }
    bool relayEndGrantHere() { return relay().endGrantHere(); }
    // The pair goes back to the caller and no copy stays in this class; relayDevicePubkey takes a
    // secret again as an argument.
    RelayKeyPair relayGenerateDeviceKey() { return relay().generateDeviceKey(); }
    std::string relayGroupId(const std::string& authKey) { return relay().groupId(authKey); }
    std::optional<RelayPendingDto> relayPending(const std::string& id) {
        return relay().pending(id);
    }
    RelayPreviewDto relayPreview(const std::string& target,
                                 const std::optional<std::string>& field) {
        return relay().preview(target, field);
    }
    // The envelope and the error are each optional and travel beside the allowed flag. Whether a
    // combination of the three makes sense is not decided here.
    void relayPutAnswer(const std::string& id, const std::optional<std::string>& envelope,
                        bool allowed, const std::optional<std::string>& error) {
        relay().putAnswer(id, envelope, allowed, error);
    }

private:
    const CoreParts _core;
};

}  // namespace

void registerRelayCalls(Registry& r, const CoreParts& core) {
    // The local pointer ends with this function, so the instance lives on through the handlers
    // that typed makes from it.
    const auto calls = std::make_shared<RelayCalls>(core);
    r.add(fn::relay::relayActiveGrant, typed(calls, &RelayCalls::relayActiveGrant));
    r.add(fn::relay::relayAnswerAllow, typed(calls, &RelayCalls::relayAnswerAllow));
    r.add(fn::relay::relayAnswerDeny, typed(calls, &RelayCalls::relayAnswerDeny));
    r.add(fn::relay::relayAnswerGrant, typed(calls, &RelayCalls::relayAnswerGrant));
    r.add(fn::relay::relayAuthKey, typed(calls, &RelayCalls::relayAuthKey));
    r.add(fn::relay::relayDesktopHistory, typed(calls, &RelayCalls::relayDesktopHistory));
    r.add(fn::relay::relayDesktopStart, typed(calls, &RelayCalls::relayDesktopStart));
    r.add(fn::relay::relayDesktopStatus, typed(calls, &RelayCalls::relayDesktopStatus));
    r.add(fn::relay::relayDevicePubkey, typed(calls, &RelayCalls::relayDevicePubkey));
    r.add(fn::relay::relayEndGrantHere, typed(calls, &RelayCalls::relayEndGrantHere));
    r.add(fn::relay::relayGenerateDeviceKey, typed(calls, &RelayCalls::relayGenerateDeviceKey));
    r.add(fn::relay::relayGroupId, typed(calls, &RelayCalls::relayGroupId));
    r.add(fn::relay::relayPending, typed(calls, &RelayCalls::relayPending));
    r.add(fn::relay::relayPreview, typed(calls, &RelayCalls::relayPreview));
    r.add(fn::relay::relayPutAnswer, typed(calls, &RelayCalls::relayPutAnswer));
}

}  // namespace ffi
