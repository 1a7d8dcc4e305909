/*
 * Converts bytes to base64 or hexadecimal text and base64 back to bytes, by way of libsodium.
 */
#include "vault_core/exchange/text_encoding.h"

#include <sodium.h>

namespace core::exchange {
namespace {

int variantOf(Base64 a) {
    return a == Base64::standard ? sodium_base64_VARIANT_ORIGINAL
                                 : sodium_base64_VARIANT_URLSAFE_NO_PADDING;
}

}  // namespace

std::string toBase64(std::span<const uint8_t> bytes, Base64 alphabet) {
    const int variant = variantOf(alphabet);
    // The length libsodium gives includes a terminating zero, which is cut off below.
    std::string out(sodium_base64_encoded_len(bytes.size(), variant), '\0');
    sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), variant);
    out.resize(out.size() - 1);  // the terminating zero
    return out;
}

std::optional<std::vector<uint8_t>> fromBase64(std::string_view text, Base64 alphabet,
                                               size_t expectedSize) {
    // Four characters carry three bytes, and the extra 3 covers an incomplete last group: 10
    // unpadded characters hold 7 bytes and get room for 9.
    std::vector<uint8_t> out(text.size() / 4 * 3 + 3);
    size_t len = 0;
    // With a null end pointer, libsodium fails on unread trailing characters instead of stopping
    // there.
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), " \t\r\n", &len,
                          nullptr, variantOf(alphabet)) != 0) {
        return std::nullopt;
    }
    out.resize(len);
    // Zero means any length, so a caller cannot use it to insist on empty data.
    if (expectedSize != 0 && len != expectedSize)
        return std::nullopt;
    return out;
}

std::string toHex(std::span<const uint8_t> bytes) {
    std::string out(bytes.size() * 2 + 1, '\0');
    sodium_bin2hex(out.data(), out.size(), bytes.data(), bytes.size());
    out.pop_back();
    return out;
}

}  // namespace core::exchange
