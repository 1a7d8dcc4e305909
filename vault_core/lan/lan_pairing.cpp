/*
 * Runs one side of a password-authenticated key exchange on ristretto255. The constructor turns
 * the code and channel binding into a generator and multiplies it by a random scalar to get the
 * element to send; complete combines that scalar with the other side's element into _key; the
 * proofs are then keyed hashes under _key. An object serves one exchange, in that order, because
 * complete wipes the scalar.
 */
#include "vault_core/lan/lan_pairing.h"

#include <sodium.h>

#include <algorithm>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace core::lan {

namespace {

constexpr std::string_view kElementContext = "tessaro-lan-pairing-v2-element";
constexpr std::string_view kKeyContext = "tessaro-lan-pairing-v2-key";

void append(std::vector<uint8_t>& out, std::span<const uint8_t> bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}
void append(std::vector<uint8_t>& out, std::string_view text) {
    out.insert(out.end(), text.begin(), text.end());
}

}  // namespace

PairingExchange::PairingExchange(const std::string& code, std::span<const uint8_t> binding)
    : _scalar(crypto_core_ristretto255_SCALARBYTES) {
    crypto::ensureInitialized();
    if (binding.size() != _binding.size())
        throw std::logic_error("a channel binding of the wrong size");
    std::copy(binding.begin(), binding.end(), _binding.begin());
    // The code's element on this channel: the code, its length and the binding.
    std::vector<uint8_t> input;
    append(input, kElementContext);
    // The length byte marks where the code ends and the binding begins; a six-digit code
    // contributes 6. Both sides must hash the same bytes in the same order, or their generators
    // differ.
    input.push_back(static_cast<uint8_t>(std::min<size_t>(code.size(), 255)));
    append(input, code);
    append(input, binding);
    uint8_t hash[crypto_hash_sha512_BYTES];
    crypto_hash_sha512(hash, input.data(), input.size());
    sodium_memzero(input.data(), input.size());
    uint8_t generator[crypto_core_ristretto255_BYTES];
    crypto_core_ristretto255_from_hash(generator, hash);
    sodium_memzero(hash, sizeof hash);
    // Draws again if the product is the identity element, which libsodium reports as a failure.
    do {
        crypto_core_ristretto255_scalar_random(_scalar.data());
    } while (crypto_scalarmult_ristretto255(_element.data(), _scalar.data(), generator) != 0);
    sodium_memzero(generator, sizeof generator);
}

bool PairingExchange::complete(std::span<const uint8_t> clientElement,
                               std::span<const uint8_t> serverElement, bool asClient) {
    if (clientElement.size() != kPairingElement || serverElement.size() != kPairingElement)
        return false;
    // Each side passes both elements in the same order, and asClient picks which of them came from
    // the other end.
    const auto peer = asClient ? serverElement : clientElement;
    if (crypto_core_ristretto255_is_valid_point(peer.data()) != 1)
        return false;
    uint8_t shared[crypto_scalarmult_ristretto255_BYTES];
    // Refuses an identity result, which would be the same whatever the scalar.
    if (crypto_scalarmult_ristretto255(shared, _scalar.data(), peer.data()) != 0)
        return false;
    std::vector<uint8_t> input;
    input.reserve(kKeyContext.size() + clientElement.size() + serverElement.size() +
                  _binding.size() + sizeof shared);
    append(input, kKeyContext);
    append(input, clientElement);
    append(input, serverElement);
    append(input, _binding);
    append(input, std::span<const uint8_t>(shared, sizeof shared));
    sodium_memzero(shared, sizeof shared);
    _key = crypto::SecretBytes(crypto_generichash_BYTES);
    crypto_generichash(_key.data(), _key.size(), input.data(), input.size(), nullptr, 0);
    sodium_memzero(input.data(), input.size());
    _scalar.wipe();
    return true;
}

std::array<uint8_t, kPairingProof> PairingExchange::proof(char role) const {
    // An empty _key means complete has not succeeded.
    if (_key.empty())
        throw std::logic_error("the pairing exchange is not complete");
    std::array<uint8_t, kPairingProof> out{};
    // The role byte makes the two proofs differ, so one side cannot pass by sending back the proof
    // it received.
    const uint8_t message[] = {static_cast<uint8_t>(role)};
    crypto_generichash(out.data(), out.size(), message, sizeof message, _key.data(), _key.size());
    return out;
}

bool PairingExchange::same(std::span<const uint8_t> a, std::span<const uint8_t> b) {
    // The sizes are compared first, since sodium_memcmp reads a.size() bytes from both.
    return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace core::lan
