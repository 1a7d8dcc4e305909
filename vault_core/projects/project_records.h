#pragma once

// The records of developer projects as the core holds them: the core's side
// (std::string, std::vector) of the shared wire templates, so what the
// resolver computes is what crosses the bridge unchanged.

#include "wire_codec/schema/item_body.h"
#include "wire_codec/schema/project_types.h"
#include "wire_codec/schema/std_side.h"

namespace core::projects {

using WireSide = wire::schema::StdSide;

// A project item's body: its stages, variables and links.
using ItemBodyDto_Project = wire::schema::ItemBodyDto_Project<WireSide>;
using ProjectEnvironmentDto = wire::schema::ProjectEnvironmentDto<WireSide>;
using ProjectLinkDto = wire::schema::ProjectLinkDto<WireSide>;
using ProjectVariableDto = wire::schema::ProjectVariableDto<WireSide>;
using VariableValueDto = wire::schema::VariableValueDto<WireSide>;
// One stage resolved for use.
using ResolvedStageDto = wire::schema::ResolvedStageDto<WireSide>;
using ResolvedVariableDto = wire::schema::ResolvedVariableDto<WireSide>;
using ResolvedLinkDto = wire::schema::ResolvedLinkDto<WireSide>;

}  // namespace core::projects
