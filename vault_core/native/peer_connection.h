#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "vault_core/native/peer_identity.h"

namespace core::native {

// One accepted socket connection, as the request handling sees it.
class PeerConnection {
public:
    virtual ~PeerConnection() = default;
    virtual const PeerIdentity& peer() const = 0;
    // Writes one frame (length prefix and body), waiting a bounded time for
    // the peer to take it; false when the connection is gone. Safe from any
    // thread: frames never interleave.
    virtual bool sendFrame(std::string_view body) = 0;
    // Queues one frame for the peer without waiting; false when the
    // connection is gone, or when its queue is full: then the peer is
    // dropped, as it stopped reading.
    virtual bool pushFrame(std::string_view body) = 0;
    // Whether the peer closed its end (it no longer waits for a reply).
    virtual bool peerGone() const { return false; }
};

// The answer to one request frame, and what to do once it has been written.
struct FrameReply {
    std::string body;
    std::function<void()> afterSend;
};

}  // namespace core::native
