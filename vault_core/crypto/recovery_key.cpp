/*
 * Creates recovery keys for a person to write down, reads them back from typed text, and hashes
 * them into wrapping keys. Typed text has to pass through normalizeRecoveryKey first, since
 * recoveryWrappingKey hashes exactly the characters it is given. A separate function condenses an
 * account key into a short printable fingerprint.
 */
#include "vault_core/crypto/recovery_key.h"

#include <sodium.h>

#include <cctype>
#include <string>

#include "vault_core/common/core_error.h"

namespace core::crypto {
namespace {

// Has 32 symbols, 5 bits each; I, L, O and U are left out.
constexpr std::string_view kAlphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
constexpr size_t kSymbols = 25;
constexpr size_t kGroup = 5;
constexpr std::string_view kPrefix = "TQ";

std::optional<char> canonicalSymbol(char c) {
    const char u = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (u == 'O')
        return '0';
    if (u == 'I' || u == 'L')
        return '1';
    if (kAlphabet.find(u) != std::string_view::npos)
        return u;
    return std::nullopt;
}

}  // namespace

std::string generateRecoveryKey() {
    ensureInitialized();
    std::string out(kPrefix);
    for (size_t i = 0; i < kSymbols; ++i) {
        // Puts a dash before symbols 0, 5, 10, 15 and 20; the first one separates the prefix.
        if (i % kGroup == 0)
            out.push_back('-');
        out.push_back(kAlphabet[randombytes_uniform(static_cast<uint32_t>(kAlphabet.size()))]);
    }
    return out;
}

std::optional<std::string> normalizeRecoveryKey(std::string_view typed) {
    std::string compact;
    for (char c : typed) {
        if (c == '-' || std::isspace(static_cast<unsigned char>(c)))
            continue;
        compact.push_back(c);
    }
    // T and Q are also valid symbols, so the prefix is dropped only at the full 27 characters. A
    // 25-symbol key that happens to begin with TQ keeps all its symbols.
    if (compact.size() == kSymbols + kPrefix.size() &&
        std::toupper(static_cast<unsigned char>(compact[0])) == kPrefix[0] &&
        std::toupper(static_cast<unsigned char>(compact[1])) == kPrefix[1]) {
        compact.erase(0, kPrefix.size());
    }
    if (compact.size() != kSymbols)
        return std::nullopt;
    std::string canonical;
    for (char c : compact) {
        const auto s = canonicalSymbol(c);
        if (!s)
            return std::nullopt;
        canonical.push_back(*s);
    }
    return canonical;
}

SecretBytes recoveryWrappingKey(std::string_view canonical, std::span<const uint8_t> salt) {
    ensureInitialized();
    if (salt.size() != kRecoverySaltSize) {
        throw CoreError::corrupted("the stored recovery key settings are not valid");
    }
    // The label keeps this hash apart from other uses, and the salt goes in as the hash key.
    const std::string message = std::string("tessaro-recovery-v1:").append(canonical);
    SecretBytes key(32);
    crypto_generichash(key.data(), key.size(), reinterpret_cast<const uint8_t*>(message.data()),
                       message.size(), salt.data(), salt.size());
    return key;
}

std::string accountFingerprint(const SecretBytes& accountKey) {
    ensureInitialized();
    static constexpr std::string_view label = "tessaro-fingerprint-v1";
    // Ten bytes give 20 hex digits, in five groups of four with four dashes: 24 characters.
    uint8_t digest[10];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const uint8_t*>(label.data()),
                       label.size(), accountKey.data(), accountKey.size());
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < sizeof digest; ++i) {
        if (i > 0 && i % 2 == 0)
            out.push_back('-');
        out.push_back(hex[digest[i] >> 4]);
        out.push_back(hex[digest[i] & 0x0F]);
    }
    return out;
}

}  // namespace core::crypto
