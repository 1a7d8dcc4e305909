#pragma once

// The records of items as the core holds them: the core's side
// (std::string, std::vector, int64_t milliseconds) of the shared wire
// templates, so what the items module computes is what crosses the bridge
// unchanged. Encode with `wire::put(w, v)`, decode with `wire::get<T>(r)`.

#include "wire_codec/schema/ai_access_types.h"
#include "wire_codec/schema/item_body.h"
#include "wire_codec/schema/item_records.h"
#include "wire_codec/schema/item_types.h"
#include "wire_codec/schema/project_types.h"
#include "wire_codec/schema/reminder_types.h"
#include "wire_codec/schema/std_side.h"

namespace core::items {

using WireSide = wire::schema::StdSide;

using wire::schema::AnchorUnitDto;
using wire::schema::ReminderKindDto;
using wire::schema::UrlMatchModeDto;

using ItemSummary = wire::schema::ItemSummary<WireSide>;
using ItemDetail = wire::schema::ItemDetail<WireSide>;
using ItemInput = wire::schema::ItemInput<WireSide>;
using ItemFilter = wire::schema::ItemFilter<WireSide>;
using SecurityDto = wire::schema::SecurityDto<WireSide>;
using AttachmentDto = wire::schema::AttachmentDto<WireSide>;
using CustomFieldDto = wire::schema::CustomFieldDto<WireSide>;
using LoginUrlDto = wire::schema::LoginUrlDto<WireSide>;
using ReminderDto = wire::schema::ReminderDto<WireSide>;
using ReminderAnchorDto = wire::schema::ReminderAnchorDto<WireSide>;
using ItemHistoryEntryDto = wire::schema::ItemHistoryEntryDto<WireSide>;
using AiAccessEntryDto = wire::schema::AiAccessEntryDto<WireSide>;

// The kind-specific body and each of its variants (ItemBodyDto_Login, ...).
using ItemBodyDto = wire::schema::ItemBodyDto<WireSide>;
// NOLINTNEXTLINE(bugprone-macro-parentheses): Type is a type name, never an expression
#define TESSARO_ITEM_BODY_ALIAS(tag, name, Type, kind) using Type = wire::schema::Type<WireSide>;
WIRE_ITEM_BODY_VARIANTS(TESSARO_ITEM_BODY_ALIAS)
#undef TESSARO_ITEM_BODY_ALIAS
template <class R>
using ItemBodyDtoPatterns = wire::schema::ItemBodyDtoPatterns<WireSide, R>;

}  // namespace core::items
