#pragma once

// An item as the JSON object that opening a share envelope answers: title,
// subtitle, kind, tags, the body keyed by its variant's name ("login",
// "secureNote", ...) with the fields under their wire names, and the custom
// fields.

#include <nlohmann/json.hpp>
#include <string>

#include "vault_core/items/item_records.h"

namespace core::exchange {

nlohmann::ordered_json itemToJson(const items::ItemInput& item);

}  // namespace core::exchange
