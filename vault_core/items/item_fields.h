#pragma once

// An item as named fields: "title", "username", "password", "url", "totp",
// "notes", the kind's own fields under the snake_case keys the app uses
// ("host", "port", "token", "private_key", "expires_at", ...), then the
// custom fields under their labels. One list serves reference resolution
// (project variables, socket reads), the deep search and the security scan.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vault_core/items/item_records.h"

namespace core::items {

struct ItemField {
    std::string name;
    // Absent: the kind has this field but it holds nothing.
    std::optional<std::string> value;
    // A credential: a password, code seed, PIN, key or token.
    bool secret = false;
    bool custom = false;
    bool operator==(const ItemField&) const = default;
};

// The fields of an item in a fixed order: title, the body's fields, the
// custom fields in their stored order.
std::vector<ItemField> itemFields(std::string_view title, const ItemBodyDto& body,
                                  const std::vector<CustomFieldDto>& customFields);

// The field named `name` (exact first, then ignoring ASCII case); absent when
// the item has no such field.
std::optional<ItemField> findField(const std::vector<ItemField>& fields, std::string_view name);

// The host of the item's main site: a login's first address with a host, an
// e-mail account's domain, a server's or database's host, an API's endpoint.
std::optional<std::string> primaryHost(const ItemBodyDto& body);

// The secrets the security scan checks: the item's password (a bank
// account's online password), or a project's secret literal values.
std::vector<std::string> scannedPasswords(const ItemBodyDto& body);

// Whether a one-time-password seed is set (a login's, or a custom field of
// type "otp").
bool hasTotpSeed(const ItemBodyDto& body, const std::vector<CustomFieldDto>& customFields);

// The web addresses the scan checks for plain HTTP.
std::vector<std::string> webAddresses(const ItemBodyDto& body);

// The folded text a deep search looks in: every field but the credentials,
// tags, custom-field labels, attachment names and a project's stages,
// variables and links. Fields are separated by line breaks. A secure note's
// text is a secret but is searched too, unless `withNoteText` is false.
std::string searchText(const ItemSummary& summary, const ItemBodyDto& body,
                       const std::vector<CustomFieldDto>& customFields,
                       const std::vector<AttachmentDto>& attachments, bool withNoteText = true);

// Whether every blank-separated term of `foldedQuery` occurs in `text`.
bool matchesAllTerms(std::string_view text, std::string_view foldedQuery);

}  // namespace core::items
