#pragma once

// Developer projects as stored inside a project item's body, one stage of a
// project resolved for use, and the saved versions of an item.

#include "wire_codec/schema/side.h"

namespace wire::schema {

template <class S>
struct ProjectLinkDto {
    Text<S> itemId;
    Text<S> label;
    WIRE_RECORD(ProjectLinkDto, itemId, label)
};

template <class S>
struct ProjectEnvironmentDto {
    Text<S> name;
    std::optional<Text<S>> baseUrl;
    List<S, ProjectLinkDto<S>> links;
    bool protected_ = false;
    WIRE_RECORD(ProjectEnvironmentDto, name, baseUrl, links, protected_)
};

// A literal value, or a reference to another item's field when refItemId is present.
template <class S>
struct VariableValueDto {
    std::optional<Text<S>> stage;
    std::optional<Text<S>> value;
    std::optional<Text<S>> refItemId;
    std::optional<Text<S>> refField;
    WIRE_RECORD(VariableValueDto, stage, value, refItemId, refField)
    static constexpr std::string_view wireSecrets = "value";
};

template <class S>
struct ProjectVariableDto {
    Text<S> key;
    bool secret = false;
    std::optional<Text<S>> description;
    List<S, VariableValueDto<S>> values;
    WIRE_RECORD(ProjectVariableDto, key, secret, description, values)
};

template <class S>
struct ResolvedVariableDto {
    Text<S> key;
    bool secret = false;
    std::optional<Text<S>> description;
    std::optional<Text<S>> value;
    std::optional<Text<S>> error;  // "unset", "broken_ref" or "field_empty"
    std::optional<Text<S>> refItemId;
    std::optional<Text<S>> refField;
    List<S, Text<S>> alsoSetIn;
    WIRE_RECORD(ResolvedVariableDto, key, secret, description, value, error, refItemId, refField,
                alsoSetIn)
    static constexpr std::string_view wireSecrets = "value";
};

template <class S>
struct ResolvedLinkDto {
    Text<S> itemId;
    Text<S> label;
    std::optional<Text<S>> title;  // absent for a broken link
    std::optional<Text<S>> kind;
    WIRE_RECORD(ResolvedLinkDto, itemId, label, title, kind)
};

template <class S>
struct ResolvedStageDto {
    Text<S> projectId;
    Text<S> project;
    Text<S> stage;
    std::optional<Text<S>> baseUrl;
    bool protected_ = false;
    List<S, ResolvedVariableDto<S>> variables;
    List<S, ResolvedLinkDto<S>> links;
    WIRE_RECORD(ResolvedStageDto, projectId, project, stage, baseUrl, protected_, variables, links)
};

template <class S>
struct ItemHistoryEntryDto {
    Text<S> itemId;
    uint32_t version = 0;
    int64_t changedAt = 0;  // ms
    // Present for a change kept beside the main line; handed back unchanged.
    std::optional<Text<S>> alt;
    WIRE_RECORD(ItemHistoryEntryDto, itemId, version, changedAt, alt)
};

}  // namespace wire::schema
