#pragma once

// Finding desktops that host on the local network: a device sends a probe
// over UDP to the broadcast address of each of its networks (and to this
// machine itself); a hosting desktop answers with its name, its port and
// its identity's fingerprint. The answer is a hint only: pairing and every
// later connection check that fingerprint in the handshake.

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "base/unique_fd.h"
#include "wire_codec/schema/std_side.h"
#include "wire_codec/schema/sync_types.h"

namespace core::lan {

using LanPeer = wire::schema::LanPeerDto<wire::schema::StdSide>;

class DiscoveryResponder {
public:
    // Answers probes on `port` (UDP) at `bindAddress` while it lives. A port
    // that another program holds leaves the desktop undiscoverable (it can
    // still be paired by its QR code).
    DiscoveryResponder(const std::string& bindAddress, uint16_t port, LanPeer self);
    ~DiscoveryResponder();
    DiscoveryResponder(const DiscoveryResponder&) = delete;
    DiscoveryResponder& operator=(const DiscoveryResponder&) = delete;

    bool listening() const { return _fd.valid(); }

private:
    void run();

    base::UniqueFd _fd;
    base::UniqueFd _stopFd;
    LanPeer _self;
    std::thread _thread;
};

// The desktops that answered within `milliseconds`, in the order they answered.
std::vector<LanPeer> discoverPeers(uint16_t port, uint32_t milliseconds);

// This machine's address on its local network: an IPv4 address of a private
// range on an interface that is up, not the loopback and not a tunnel; empty
// when there is none (a VPN that took over the network, say).
std::string localNetworkAddress();

}  // namespace core::lan
