#pragma once

// The sync location of a device that joined a desktop on the local network:
// the desktop's served folder, reached over the encrypted channel with the
// pairing token. One connection, opened when first needed and again after
// it broke. Failures carry the words the screens look for: "lan
// unreachable host:port: cause" (also "backend unavailable"), "lan_unpaired"
// for a device removed on the desktop.

#include <memory>
#include <mutex>

#include "vault_core/lan/lan_channel.h"
#include "vault_core/sync_stores/blob_store.h"

namespace core::lan {

struct LanEndpoint {
    std::string host;
    uint16_t port = 0;
    std::string fingerprint;
};

class LanClientStore : public sync::BlobStore {
public:
    LanClientStore(LanEndpoint endpoint, std::string token);

    std::optional<sync::Blob> get(const std::string& name) override;
    std::string put(const std::string& name, std::span<const uint8_t> data,
                    const sync::Precondition& precondition) override;
    std::vector<std::string> list(const std::string& prefix) override;
    void remove(const std::string& name) override;
    void flush() override;
    std::string describe() const override;

private:
    // Sends one request and answers the reader over the reply (after its status).
    std::vector<uint8_t> call(const std::vector<uint8_t>& request, const std::string& name);
    // f(reader at the status) over a reply; unpaired and unreadable replies throw.
    template <class F>
    auto parsed(const std::vector<uint8_t>& reply, F&& f);

    LanEndpoint _endpoint;
    std::string _token;
    std::mutex _mutex;
    std::unique_ptr<LanChannel> _channel;  // guarded by _mutex
};

// Pairs with the desktop by its code; answers the token and the device id.
struct PairingResult {
    std::string token;
    std::string deviceId;
};
PairingResult pairWith(const LanEndpoint& endpoint, const std::string& code,
                       const std::string& deviceName);

}  // namespace core::lan
