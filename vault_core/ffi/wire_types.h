#pragma once

// The core's view of every wire type: std::string (UTF-8) for text,
// std::vector for lists and bytes, std::optional for optional values, int64_t
// milliseconds since the Unix epoch for times. Encode with `wire::put(w, v)`,
// decode with `wire::get<T>(r)`; the layout is the one App reads and writes.
//
// Header-only: a module that uses these types links tessaro_wire_codec.

#include <string>
#include <vector>

#include "wire_codec/schema/app_types.h"
#include "wire_codec/schema/item_types.h"
#include "wire_codec/schema/project_types.h"
#include "wire_codec/schema/reminder_types.h"

namespace ffi {

struct StdSide {
    using Text = std::string;
    using Bytes = std::vector<uint8_t>;
    template <class T>
    using List = std::vector<T>;
};

using wire::schema::AnchorUnitDto;
using wire::schema::ReminderKindDto;
using wire::schema::UrlMatchModeDto;

using SecurityDto = wire::schema::SecurityDto<StdSide>;
using AttachmentDto = wire::schema::AttachmentDto<StdSide>;
using CustomFieldDto = wire::schema::CustomFieldDto<StdSide>;
using LoginUrlDto = wire::schema::LoginUrlDto<StdSide>;
using ItemSummary = wire::schema::ItemSummary<StdSide>;
using ItemDetail = wire::schema::ItemDetail<StdSide>;
using ItemInput = wire::schema::ItemInput<StdSide>;
using ItemFilter = wire::schema::ItemFilter<StdSide>;
using ReminderDto = wire::schema::ReminderDto<StdSide>;
using ReminderAnchorDto = wire::schema::ReminderAnchorDto<StdSide>;
using ProjectEnvironmentDto = wire::schema::ProjectEnvironmentDto<StdSide>;
using ProjectLinkDto = wire::schema::ProjectLinkDto<StdSide>;
using ProjectVariableDto = wire::schema::ProjectVariableDto<StdSide>;
using VariableValueDto = wire::schema::VariableValueDto<StdSide>;
using ResolvedStageDto = wire::schema::ResolvedStageDto<StdSide>;
using ResolvedVariableDto = wire::schema::ResolvedVariableDto<StdSide>;
using ResolvedLinkDto = wire::schema::ResolvedLinkDto<StdSide>;
using ItemHistoryEntryDto = wire::schema::ItemHistoryEntryDto<StdSide>;
using AppVersionInfo = wire::schema::AppVersionInfo<StdSide>;

using ItemBodyDto = wire::schema::ItemBodyDto<StdSide>;
template <class R>
using ItemBodyDtoPatterns = wire::schema::ItemBodyDtoPatterns<StdSide, R>;
#define TESSARO_STD_BODY_ALIAS(tag, name, Type, kind) using Type = wire::schema::Type<StdSide>;
WIRE_ITEM_BODY_VARIANTS(TESSARO_STD_BODY_ALIAS)
#undef TESSARO_STD_BODY_ALIAS

}  // namespace ffi
