#pragma once

// Pairing by code, so that the code proves both ends: each side turns the
// code and the channel's binding (lan_channel.h) into a group element, sends
// a random multiple of it, and both derive one key from the two multiples
// (a password-authenticated key exchange over ristretto255). Each side then
// shows it holds that key. Only two ends that know the code and share one
// channel arrive at the same key: a machine in the middle that answered in
// the desktop's place has a different channel with each side, never sees the
// code, and cannot test guesses of it except one per pairing attempt, which
// the desktop limits.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "vault_core/crypto/secret_bytes.h"

namespace core::lan {

inline constexpr size_t kPairingElement = 32;
inline constexpr size_t kPairingProof = 32;

class PairingExchange {
public:
    // A fresh secret for this side over `code` and the channel's binding.
    PairingExchange(const std::string& code, std::span<const uint8_t> binding);

    // What this side sends.
    const std::array<uint8_t, kPairingElement>& element() const { return _element; }

    // Derives the key from the other side's element (the client's and the
    // server's, in that order, go into it); false for an element no honest
    // side sends.
    bool complete(std::span<const uint8_t> clientElement, std::span<const uint8_t> serverElement,
                  bool asClient);

    // The proofs of either side (after complete).
    std::array<uint8_t, kPairingProof> serverProof() const { return proof('S'); }
    std::array<uint8_t, kPairingProof> clientProof() const { return proof('C'); }
    // Compares in constant time.
    static bool same(std::span<const uint8_t> a, std::span<const uint8_t> b);

private:
    std::array<uint8_t, kPairingProof> proof(char role) const;

    std::array<uint8_t, 32> _binding{};
    crypto::SecretBytes _scalar;
    std::array<uint8_t, kPairingElement> _element{};
    crypto::SecretBytes _key;
};

}  // namespace core::lan
