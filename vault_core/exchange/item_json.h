#pragma once

// An item as the JSON object that opening a share envelope answers: title,
// subtitle, kind, tags, the body keyed by its variant's name ("login",
// "secureNote", ...) with the fields under their wire names, and the custom
// fields.

#include <nlohmann/json.hpp>
#include <string>

#include "vault_core/ffi/wire_types.h"

namespace core::exchange {

nlohmann::ordered_json itemToJson(const ffi::ItemInput& item);

}  // namespace core::exchange
