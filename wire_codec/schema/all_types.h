#pragma once

// Every wire type of the schema, with the lists of their names, so each side
// instantiates all of them in one line:
//
//   namespace bridge {
//   using WireSide = QtSide;
//   WIRE_SCHEMA_ALIASES()   // using ItemSummary = wire::schema::ItemSummary<WireSide>; ...
//   }

#include "wire_codec/schema/account_types.h"
#include "wire_codec/schema/ai_access_types.h"
#include "wire_codec/schema/app_types.h"
#include "wire_codec/schema/exchange_types.h"
#include "wire_codec/schema/item_types.h"
#include "wire_codec/schema/native_types.h"
#include "wire_codec/schema/project_types.h"
#include "wire_codec/schema/relay_types.h"
#include "wire_codec/schema/reminder_types.h"
#include "wire_codec/schema/small_module_types.h"
#include "wire_codec/schema/sync_types.h"
#include "wire_codec/schema/watchtower_types.h"

// The record and union templates: X(Name).
#define WIRE_SCHEMA_TEMPLATES(X)   \
    X(SecurityDto)                 \
    X(AttachmentDto)               \
    X(CustomFieldDto)              \
    X(LoginUrlDto)                 \
    X(ItemSummary)                 \
    X(ItemDetail)                  \
    X(ItemInput)                   \
    X(ItemFilter)                  \
    X(ItemBodyDto)                 \
    X(ReminderDto)                 \
    X(ReminderAnchorDto)           \
    X(ProjectEnvironmentDto)       \
    X(ProjectLinkDto)              \
    X(ProjectVariableDto)          \
    X(VariableValueDto)            \
    X(ResolvedStageDto)            \
    X(ResolvedVariableDto)         \
    X(ResolvedLinkDto)             \
    X(ItemHistoryEntryDto)         \
    X(AppVersionInfo)              \
    WIRE_ACCOUNT_TEMPLATES(X)      \
    WIRE_SMALL_MODULE_TEMPLATES(X) \
    WIRE_EXCHANGE_TEMPLATES(X)     \
    WIRE_SYNC_TEMPLATES(X)         \
    X(WatchtowerFindingDto)        \
    X(WatchtowerReportDto)         \
    X(AiAccessEntryDto)            \
    X(CliConfirmRequest)           \
    X(AiInboxEntry)                \
    WIRE_RELAY_TEMPLATES(X)

// The enums, one type for both sides: X(Name).
#define WIRE_SCHEMA_ENUMS(X) X(UrlMatchModeDto) X(ReminderKindDto) X(AnchorUnitDto)

// NOLINTBEGIN(bugprone-macro-parentheses): the arguments are type names, never expressions
#define WIRE_SCHEMA_ALIAS(Name) using Name = ::wire::schema::Name<WireSide>;
#define WIRE_SCHEMA_VARIANT_ALIAS(tag, name, Type, kind) \
    using Type = ::wire::schema::Type<WireSide>;
// NOLINTEND(bugprone-macro-parentheses)
#define WIRE_SCHEMA_USING_ENUM(Name) using ::wire::schema::Name;

// In a namespace that declares `WireSide`: every type, every body variant,
// the body's pattern set and the enums.
#define WIRE_SCHEMA_ALIASES()                          \
    WIRE_SCHEMA_ENUMS(WIRE_SCHEMA_USING_ENUM)          \
    WIRE_SCHEMA_TEMPLATES(WIRE_SCHEMA_ALIAS)           \
    WIRE_ITEM_BODY_VARIANTS(WIRE_SCHEMA_VARIANT_ALIAS) \
    template <class R>                                 \
    using ItemBodyDtoPatterns = ::wire::schema::ItemBodyDtoPatterns<WireSide, R>;
