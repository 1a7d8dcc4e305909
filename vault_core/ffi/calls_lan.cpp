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

SyncService& sync() {
    return SyncService::shared();
}

void closeLanPairing() {
    sync().lan().closePairing();
}

void configureLanSyncPaired(const std::string& host, uint16_t port, const std::string& fingerprint,
                            const std::string& token, const OptionalText& strategy,
                            const OptionalText& vaultId) {
    sync().configureLanPaired(host, port, fingerprint, token, strategy, vaultId);
}

std::vector<LanPeerDto> lanDiscover(uint32_t milliseconds) {
    return sync().lan().discover(milliseconds);
}

std::string lanPair(const std::string& host, uint16_t port, const std::string& fingerprint,
                    const std::string& code) {
    return sync().lan().pair(host, port, fingerprint, code).token;
}

LanPairedDto lanPairByCode(const std::string& host, uint16_t port, const std::string& fingerprint,
                           const std::string& code) {
    return sync().lan().pair(host, port, fingerprint, code);
}

std::vector<LanDeviceDto> lanPairedDevices() {
    return sync().lan().devices();
}

bool lanPairingOpen() {
    return sync().lan().pairingOpen();
}

bool lanRevokeDevice(const std::string& deviceId) {
    return sync().lan().revoke(deviceId);
}

LanServerInfoDto lanSyncServerStatus() {
    return sync().lan().status();
}

LanServerInfoDto startLanSyncServer(const OptionalText& folder, const OptionalText& vaultId) {
    return sync().startLanServer(folder, vaultId);
}

void stopLanSyncServer(const OptionalText& vaultId) {
    sync().stopLanServer(vaultId);
}

}  // namespace

void registerLanCalls(Registry& registry) {
    registry.add(fn::sync::closeLanPairing, typed(&closeLanPairing));
    registry.add(fn::sync::configureLanSyncPaired, typed(&configureLanSyncPaired));
    registry.add(fn::sync::lanDiscover, typed(&lanDiscover));
    registry.add(fn::sync::lanPair, typed(&lanPair));
    registry.add(fn::sync::lanPairByCode, typed(&lanPairByCode));
    registry.add(fn::sync::lanPairedDevices, typed(&lanPairedDevices));
    registry.add(fn::sync::lanPairingOpen, typed(&lanPairingOpen));
    registry.add(fn::sync::lanRevokeDevice, typed(&lanRevokeDevice));
    registry.add(fn::sync::lanSyncServerStatus, typed(&lanSyncServerStatus));
    registry.add(fn::sync::startLanSyncServer, typed(&startLanSyncServer));
    registry.add(fn::sync::stopLanSyncServer, typed(&stopLanSyncServer));
}

}  // namespace ffi
