#pragma once

// Stages of a project item: found by name, ignoring case, then by alias
// (prod, 线上, 正式: production; stg, 预发, 灰度: staging; local, 本地: development).

#include <optional>
#include <string>
#include <string_view>
#include "vault_core/items/item_records.h"
#include "vault_core/native/item_reach.h"
#include "vault_core/projects/project_records.h"

namespace core::native::item_layer {

// The stage an alias stands for.
std::optional<std::string_view> aliasTarget(std::string_view name);

projects::ProjectEnvironmentDto* findEnv(items::ItemBodyDto_Project& p, std::string_view name);

const items::ItemBodyDto_Project& projectOf(const items::ItemDetail& d);

// The stored name of the stage `stage` finds; no such stage is refused with
// the project's stage names.
std::string canonicalStage(items::ItemBodyDto_Project& p, std::string_view stage);

bool hasValueIn(const projects::ProjectVariableDto& v, const std::string& stage);

items::ItemBodyDto_Project& projectIn(items::ItemInput& in);

// A project the caller may use as `want` asks, with a copy of its body.
struct OpenedProject {
    Picked project;
    items::ItemBodyDto_Project body;
};
OpenedProject openProject(items::Items& items, Visibility& vis, std::string_view name, Want want);

// The same with one of its stages, by its stored name.
struct OpenedStage {
    Picked project;
    items::ItemBodyDto_Project body;
    std::string stage;
};
OpenedStage openStage(items::Items& items, Visibility& vis, std::string_view name,
                      std::string_view stage, Want want);

}  // namespace core::native::item_layer
