#pragma once

// References to one value, as `inject`, `run` and the MCP tools send them:
//
//   op://item/field, op://vault/item/field   a field of an item
//   project://project/stage/VARIABLE         a variable of a project's stage
//
// Names may hold slashes themselves: the last segment is the field (or the
// variable and, before it, the stage), the rest names the item or project.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace core::native::item_layer {

struct FieldReference {
    // The first segment, when there are three or more: it may name the vault
    // (its name or id, or a prefix of either), with `inVault` the item within.
    std::optional<std::string> vault;
    std::optional<std::string> inVault;
    // Every segment but the last: the item when the first is no vault.
    std::string item;
    std::string field;

    bool operator==(const FieldReference&) const = default;
};

struct VariableReference {
    std::string project;
    std::string stage;
    std::string key;

    bool operator==(const VariableReference&) const = default;
};

using ValueReference = std::variant<FieldReference, VariableReference>;

// Throws CoreError::invalidInput naming the form when `text` has neither.
ValueReference parseValueReference(std::string_view text);

}  // namespace core::native::item_layer
