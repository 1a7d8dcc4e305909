#pragma once

// An item body as the socket's JSON object: the kind's fields under their
// snake_case names ("private_key", "key_id", "expiry_month"), tagged with
// "type" (the kind text), custom fields beside them under their labels.
// Clients read it in item details and send it back as `body_json` to create
// or replace an item.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vault_core/items/item_records.h"
#include "vault_core/projects/project_records.h"

namespace core::native {

// What a masked secret reads as.
inline constexpr std::string_view kMask = "••••••";

struct ParsedBody {
    items::ItemBodyDto body;
    // Members the kind has no field for, kept as custom fields.
    std::vector<items::CustomFieldDto> extras;
};

// The body tag of a kind text ("login" is 0, "project" 18); none for another text.
std::optional<int32_t> kindTag(std::string_view kind);
// Every kind text, in tag order, joined by ", " (for error messages).
std::string kindList();

// Reads a body object; `type` names the kind (login when absent). Throws
// CoreError::invalidInput with the member at fault for a value of the wrong
// type, an unknown kind or a required field left empty. An ssh_key without a
// private key is accepted with an empty one (the caller generates a key).
ParsedBody bodyFromJson(const nlohmann::json& doc);

// The body object of an item, with its custom fields (labels that clash with
// a field of the kind are left out). With `mask`, every secret value that is
// set reads as kMask.
nlohmann::ordered_json bodyToJson(const items::ItemBodyDto& body,
                                  const std::vector<items::CustomFieldDto>& customFields,
                                  bool mask);

// Whether a custom field of this type holds a secret.
bool isSecretFieldType(std::string_view fieldType);

}  // namespace core::native
