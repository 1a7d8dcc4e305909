#pragma once

// When two item bodies hold the same credential: the same kind, account and
// secret (for databases and servers the account is user@host). Near matches
// differ only in the host, or, for API tokens, hold the same token under
// another key id: usually a migration or a forgotten field, worth a warning.

#include <optional>
#include <string>

#include "vault_core/items/item_records.h"

namespace core::native {

enum class Likeness { different, same, near };

struct Credential {
    std::string kind;
    std::string account;  // folded; empty for kinds without one
    std::string host;     // folded; databases and servers
    std::string keyId;    // API tokens
    std::string secret;
};

// The credential a body holds; none for kinds without one or an empty secret.
std::optional<Credential> credentialOf(const items::ItemBodyDto& body);

Likeness compareCredentials(const Credential& a, const Credential& b);

}  // namespace core::native
