#pragma once

// One stage of a developer project resolved for use: every variable's value
// for that stage (a value of its own, else the value shared by all stages),
// references to other items' fields followed, and the stage's links named.
// Pure: the items are reached through the lookups the caller passes.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "vault_core/projects/project_records.h"

namespace core::projects {

// The errors of a variable without value, compared literally by readers.
inline constexpr std::string_view kUnset = "unset";
inline constexpr std::string_view kBrokenRef = "broken_ref";
inline constexpr std::string_view kFieldEmpty = "field_empty";

struct LinkedItem {
    std::string title;
    std::string kind;
};

struct FieldLookup {
    bool itemExists = false;
    bool fieldExists = false;
    std::optional<std::string> value;  // absent or empty: the field holds nothing
};

struct ItemLookups {
    // A live item by id; absent when there is none.
    std::function<std::optional<LinkedItem>(const std::string& itemId)> item;
    // A field of a live item by name.
    std::function<FieldLookup(const std::string& itemId, const std::string& field)> field;
};

// The stage of that name (exactly, else ignoring ASCII case); nullptr when
// the project has none.
const ProjectEnvironmentDto* findStage(const ItemBodyDto_Project& project, std::string_view name);

// notFound when the project has no such stage.
ResolvedStageDto resolveStage(const std::string& projectId, const std::string& projectTitle,
                              const ItemBodyDto_Project& project, std::string_view stage,
                              const ItemLookups& lookups);

}  // namespace core::projects
