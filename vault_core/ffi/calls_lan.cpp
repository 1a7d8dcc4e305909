// The sync module's LAN calls: this desktop's server with its pairing window
// and paired devices, and the joining side (discovery, pairing, configuring
// sync with a paired desktop).

#include "vault_core/ffi/calls.h"
#include "vault_core/sync/sync_service.h"

namespace ffi {
namespace {

using core::sync::SyncService;
using OptionalText = std::optional<std::string>;
using Side = wire::schema::StdSide;
using LanServerInfoDto = wire::schema::LanServerInfoDto<Side>;
using LanPeerDto = wire::schema::LanPeerDto<Side>;
using LanPairedDto = wire::schema::LanPairedDto<Side>;
using LanDeviceDto = wire::schema::LanDeviceDto<Side>;

// Splits the LAN calls between two layers. Discovery, pairing and the paired devices are handled
// by the service's lan() part, while calls that take a vault id go to SyncService itself.
class LanCalls {
public:
    explicit LanCalls(const CoreParts& core) : _core(core) {}

    // Can return a mutable service from the const _core because CoreParts holds it by reference,
    // so the copy kept here still works on the core's one service.
    SyncService& sync() { return _core.sync; }

    void closeLanPairing() { sync().lan().closePairing(); }

    // Comes after pairing on the joining side: the token is the one that lanPair or lanPairByCode
    // returned for this desktop.
    void configureLanSyncPaired(const std::string& host, uint16_t port,
                                const std::string& fingerprint, const std::string& token,
                                const OptionalText& strategy, const OptionalText& vaultId) {
        sync().configureLanPaired(host, port, fingerprint, token, strategy, vaultId);
    }

    std::vector<LanPeerDto> lanDiscover(uint32_t milliseconds) {
        return sync().lan().discover(milliseconds);
    }

    // Performs the same pairing as lanPairByCode but hands back just the token and drops the rest
    // of the answer. A caller that needs the other fields must use lanPairByCode from the start,
    // since calling it afterwards would pair again.
    std::string lanPair(const std::string& host, uint16_t port, const std::string& fingerprint,
                        const std::string& code) {
        return sync().lan().pair(host, port, fingerprint, code).token;
    }

    LanPairedDto lanPairByCode(const std::string& host, uint16_t port,
                               const std::string& fingerprint, const std::string& code) {
        return sync().lan().pair(host, port, fingerprint, code);
    }

    std::vector<LanDeviceDto> lanPairedDevices() { return sync().lan().devices(); }

    bool lanPairingOpen() { return sync().lan().pairingOpen(); }

    // The result is whatever revoke reports for this device id.
    bool lanRevokeDevice(const std::string& deviceId) { return sync().lan().revoke(deviceId); }

    LanServerInfoDto lanSyncServerStatus() { return sync().lan().status(); }

    // Answers the same kind of record as lanSyncServerStatus, so a caller learns the server's
    // state without a second call.
    LanServerInfoDto startLanSyncServer(const OptionalText& folder, const OptionalText& vaultId) {
        return sync().startLanServer(folder, vaultId);
    }

    void stopLanSyncServer(const OptionalText& vaultId) { sync().stopLanServer(vaultId); }

private:
    const CoreParts _core;
};

}  // namespace

void registerLanCalls(Registry& registry, const CoreParts& core) {
    // One LanCalls object stands behind all the entries below, shared through this pointer.
    const auto calls = std::make_shared<LanCalls>(core);
    registry.add(fn::sync::closeLanPairing, typed(calls, &LanCalls::closeLanPairing));
    registry.add(fn::sync::configureLanSyncPaired, typed(calls, &LanCalls::configureLanSyncPaired));
    registry.add(fn::sync::lanDiscover, typed(calls, &LanCalls::lanDiscover));
    registry.add(fn::sync::lanPair, typed(calls, &LanCalls::lanPair));
    registry.add(fn::sync::lanPairByCode, typed(calls, &LanCalls::lanPairByCode));
    registry.add(fn::sync::lanPairedDevices, typed(calls, &LanCalls::lanPairedDevices));
    registry.add(fn::sync::lanPairingOpen, typed(calls, &LanCalls::lanPairingOpen));
    registry.add(fn::sync::lanRevokeDevice, typed(calls, &LanCalls::lanRevokeDevice));
    registry.add(fn::sync::lanSyncServerStatus, typed(calls, &LanCalls::lanSyncServerStatus));
    registry.add(fn::sync::startLanSyncServer, typed(calls, &LanCalls::startLanSyncServer));
    registry.add(fn::sync::stopLanSyncServer, typed(calls, &LanCalls::stopLanSyncServer));
}

}  // namespace ffi
