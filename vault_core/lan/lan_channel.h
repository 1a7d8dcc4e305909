#pragma once

// The encrypted channel between two devices on the local network, over TCP.
//
// Handshake (libsodium): the client sends a protocol tag and a fresh X25519
// key; the server answers with a fresh X25519 key, its long-term Ed25519
// identity key and a signature by that key over the tag and both fresh keys.
// The client accepts only the identity whose fingerprint it expects (from
// the pairing code's QR payload, the discovery answer or its pairing), so a
// machine in the middle cannot stand in for the desktop. Both sides derive
// one key per direction from the fresh keys (crypto_kx): a recorded session
// cannot be read later even with the identity key.
//
// Frames: a 4-byte little-endian length, then the message sealed with
// XChaCha20-Poly1305 under the direction's key and a counter nonce, so a
// frame that is dropped, replayed, reordered or altered ends the channel.
// The client proves who it is inside the channel, with its pairing token.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/unique_fd.h"
#include "vault_core/crypto/secret_bytes.h"

namespace core::lan {

// The identity of a LAN server: an Ed25519 key pair.
struct LanIdentity {
    std::vector<uint8_t> publicKey;  // 32 bytes
    crypto::SecretBytes secretKey;   // 64 bytes

    static LanIdentity generate();
};

// The fingerprint people and payloads compare: lower-case hex of a 128-bit
// digest of the identity key.
std::string fingerprintOf(std::span<const uint8_t> publicKey);

// The largest message (an attachment with room for the rest).
inline constexpr uint32_t kMaxMessage = (64u << 20) + 4096;
// The largest message of a peer that has not proved its pairing yet (pairing
// and proving a pairing need far less).
inline constexpr uint32_t kMaxUnauthenticatedMessage = 4096;

// What the frames being received hold in memory, over every channel that
// shares it (a server's connections): now and at most.
class FrameBudget {
public:
    void take(size_t n) {
        const size_t now = _held.fetch_add(n) + n;
        size_t peak = _peak.load();
        while (now > peak && !_peak.compare_exchange_weak(peak, now)) {
        }
    }
    void give(size_t n) { _held.fetch_sub(n); }
    size_t held() const { return _held.load(); }
    size_t peak() const { return _peak.load(); }

private:
    std::atomic<size_t> _held{0};
    std::atomic<size_t> _peak{0};
};

class LanChannel {
public:
    // Takes the connected socket.
    explicit LanChannel(base::UniqueFd fd,
                        std::chrono::milliseconds timeout = std::chrono::seconds(30),
                        FrameBudget* budget = nullptr);
    ~LanChannel();
    LanChannel(const LanChannel&) = delete;
    LanChannel& operator=(const LanChannel&) = delete;

    // Throws std::runtime_error naming the cause (the caller words it for the user);
    // IdentityMismatch when the server is not the expected one.
    void handshakeAsClient(const std::string& expectedFingerprint);
    void handshakeAsServer(const LanIdentity& identity);

    // What both ends saw of the handshake (their fresh keys and the server's
    // identity), as a 32-byte digest: two ends of one channel see the same,
    // a machine in the middle has a different one with each side.
    std::span<const uint8_t> binding() const { return _binding; }

    // Every wait ends by `deadline` too (none: only the timeout applies).
    void setDeadline(std::optional<std::chrono::steady_clock::time_point> deadline) {
        _deadline = deadline;
    }
    // The wait left before the deadline, at most `limit`.
    std::chrono::milliseconds waitLeft(std::chrono::milliseconds limit) const;

    void send(std::span<const uint8_t> message);
    // Waits up to the timeout; throws on a closed, late or damaged frame, and on
    // one announced larger than `limit`. The frame's memory grows as its bytes
    // arrive, not as announced.
    std::vector<uint8_t> receive(uint32_t limit = kMaxMessage);
    // Waits for the next frame without a time limit (a server's idle connection),
    // until `stop` becomes readable.
    bool waitReadable(int stopFd, std::chrono::milliseconds idle);

    int fd() const { return _fd.get(); }
    void shutdown();

    class IdentityMismatch : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

private:
    void writeAll(std::span<const uint8_t> bytes);
    void readAll(uint8_t* out, size_t n);
    int pollWait() const;

    base::UniqueFd _fd;
    std::chrono::milliseconds _timeout;
    FrameBudget* _budget;
    std::optional<std::chrono::steady_clock::time_point> _deadline;
    std::vector<uint8_t> _binding;
    crypto::SecretBytes _rx;
    crypto::SecretBytes _tx;
    uint64_t _rxCounter = 0;
    uint64_t _txCounter = 0;
};

// Connects to host:port within `timeout`; throws std::runtime_error with the cause.
base::UniqueFd connectTcp(const std::string& host, uint16_t port,
                          std::chrono::milliseconds timeout);

}  // namespace core::lan
