/*
 * Reduces an item body to the few values that identify its credential, and compares two such
 * results. credentialOf normalises first, so compareCredentials can use plain equality:
 * surrounding blanks are cut, accounts and hosts are also lowered, while secrets and key ids keep
 * their case. Kinds without a branch leave the secret empty and so yield no credential.
 */
#include "vault_core/native/credential_match.h"

#include "base/ascii.h"

namespace core::native {
namespace {

std::string trimmed(const std::optional<std::string>& s) {
    if (!s)
        return {};
    const size_t first = s->find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    // For " ab " first is 1 and the last kept position is 2, so the length is 2 - 1 + 1 = 2.
    return s->substr(first, s->find_last_not_of(" \t\r\n") - first + 1);
}

std::string folded(const std::optional<std::string>& s) {
    return base::lowerAscii(trimmed(s));
}

}  // namespace

std::optional<Credential> credentialOf(const ffi::ItemBodyDto& body) {
    Credential c;
    c.kind = std::string(body.kindText());
    body.visit([&](const auto& b) {
        using T = std::decay_t<decltype(b)>;
        if constexpr (std::is_same_v<T, ffi::ItemBodyDto_Login>) {
            c.account = folded(b.username);
            c.secret = trimmed(b.password);
        } else if constexpr (std::is_same_v<T, ffi::ItemBodyDto_Password>) {
            c.secret = trimmed(b.password);
        } else if constexpr (std::is_same_v<T, ffi::ItemBodyDto_Wifi>) {
            c.account = folded(b.ssid);
            c.secret = trimmed(b.password);
        } else if constexpr (std::is_same_v<T, ffi::ItemBodyDto_CreditCard>) {
            // Only digits count, so "1234 5678" and "1234-5678" both give the secret "12345678".
            for (const char ch : b.number) {
                if (ch >= '0' && ch <= '9')
                    c.secret += ch;
            }
        } else if constexpr (std::is_same_v<T, ffi::ItemBodyDto_ApiToken>) {
            c.secret = trimmed(b.token);
            c.keyId = trimmed(b.keyId);
        } else if constexpr (std::is_same_v<T, ffi::ItemBodyDto_Database> ||
                             std::is_same_v<T, ffi::ItemBodyDto_Server>) {
            c.account = folded(b.username);
            c.host = folded(b.host);
            c.secret = trimmed(b.password);
        } else if constexpr (std::is_same_v<T, ffi::ItemBodyDto_SshKey>) {
            c.secret = trimmed(b.privateKey);
        } else if constexpr (std::is_same_v<T, ffi::ItemBodyDto_SoftwareLicense>) {
            c.account = folded(b.product);
            c.secret = trimmed(b.licenseKey);
        } else if constexpr (std::is_same_v<T, ffi::ItemBodyDto_EmailAccount>) {
            c.account = folded(b.address);
            c.secret = trimmed(b.password);
        }
    });
    if (c.secret.empty())
        return std::nullopt;
    return c;
}

Likeness compareCredentials(const Credential& a, const Credential& b) {
    // Kind, secret and account must all agree before host and key id matter: the same user and
    // password on "db1" and "db2" is near, while another user name makes it different.
    if (a.kind != b.kind || a.secret != b.secret || a.account != b.account)
        return Likeness::different;
    if (a.host != b.host)
        return Likeness::near;
    if (a.keyId != b.keyId)
        return Likeness::near;
    return Likeness::same;
}

}  // namespace core::native
