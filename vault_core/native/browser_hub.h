#pragma once

// The browser side of the socket (docs/browser-protocol.md): extensions
// announce themselves on a connection they keep open, answer the app's
// questions about their active tab, take the fills queued for their page and
// ask which logins fit a site. Browser frames carry no token; none of them
// releases a secret except a fill the user (or an AI fill request) queued for
// that site, and only within its minute, and only to a connection from one of
// our bridges (announcing, answering tab questions and taking fills are
// refused to any other program). Pushes never wait for a peer.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>

#include "vault_core/native/native_clock.h"
#include "vault_core/native/peer_connection.h"
#include "vault_core/vault_access/site_match.h"

namespace core::vault_access {
class VaultAccess;
}

namespace core::native {

// The family a browser's name belongs to, as the desktop asks for it ("chromium" → "chrome",
// "msedge" → "edge"); other names lower-cased.
std::string browserFamily(std::string name);

class BrowserHub {
public:
    inline static constexpr uint32_t kProtocolVersion = 1;

    // `isBridge` tells whether a peer is one of our browser bridges.
    BrowserHub(NativeClock& clock, int64_t fillTtlMs, size_t maxFills,
               std::function<bool(const PeerIdentity&)> isBridge);

    // Answers one frame whose `type` begins with "browser_".
    FrameReply handle(PeerConnection& connection, const nlohmann::json& request,
                      const std::optional<std::string>& id, bool unlocked,
                      const std::shared_ptr<vault_access::VaultAccess>& access);
    void connectionClosed(PeerConnection& connection);

    // Asks the announced extensions of `browser` (all of them when absent)
    // for their active tab; the first origin that comes back within `wait`.
    std::optional<std::string> requestActiveTabOrigin(const std::optional<std::string>& browser,
                                                      std::chrono::milliseconds wait);

    // Queues a fill for pages of `origin`'s site and tells the announced
    // extensions; returns its id. `field` is "all", "username" or "password".
    uint64_t enqueueFill(std::string itemId, vault_access::WebOrigin origin, std::string field);
    // Takes back a fill whose page could not be opened.
    void cancelFill(uint64_t id);
    void clearFills();
    void pushLockState(bool unlocked);
    size_t announcedCount();

private:
    struct Announced {
        PeerConnection* connection;
        std::string browser;
    };
    struct Fill {
        uint64_t id;
        std::string itemId;
        vault_access::WebOrigin origin;
        std::string field;
        int64_t expiresAt;
    };
    struct Query {
        std::set<PeerConnection*> waitingFor;
        std::optional<std::string> origin;
    };

    void announce(PeerConnection& connection, std::string browser);
    void pushToAll(const nlohmann::ordered_json& message);
    FrameReply takeFill(const vault_access::WebOrigin& page, const std::optional<std::string>& id,
                        const std::shared_ptr<vault_access::VaultAccess>& access);
    FrameReply logins(const vault_access::WebOrigin& page, const std::optional<std::string>& id,
                      const std::shared_ptr<vault_access::VaultAccess>& access);
    void answerQuery(PeerConnection& connection, const nlohmann::json& request);
    // Whether the connection's peer is a bridge; asked at each request until refused.
    bool fromBridge(PeerConnection& connection);

    NativeClock& _clock;
    int64_t _fillTtlMs;
    size_t _maxFills;
    std::function<bool(const PeerIdentity&)> _isBridge;
    std::mutex _mutex;
    std::set<PeerConnection*> _refused;
    std::condition_variable _answered;
    std::map<PeerConnection*, Announced> _announced;
    std::deque<Fill> _fills;
    std::map<uint64_t, Query> _queries;
    uint64_t _nextFill = 1;
    uint64_t _nextQuery = 1;
};

// The envelope helpers every part of the socket server answers with.
std::string okEnvelope(const std::optional<std::string>& id, const nlohmann::ordered_json& data);
std::string errorEnvelope(const std::optional<std::string>& id, const std::string& error);

}  // namespace core::native
