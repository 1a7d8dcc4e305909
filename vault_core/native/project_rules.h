#pragma once

// Rules of project writes: variable names (and the ones an AI client may
// not set), values per stage or shared, addresses and base URLs.

#include <optional>
#include <string>
#include <string_view>
#include "vault_core/items/item_records.h"
#include "vault_core/projects/project_records.h"
#include "vault_core/vault_access/vault_access.h"

namespace core::native::item_layer {

// Variable names that change which code a program runs: an AI client may
// not set them, or a project's next `tessaro run` would run what it chose.
bool changesWhatRuns(std::string_view key);

void checkVariableName(const vault_access::Caller& caller, const std::string& key);

// A shared value whose name looks like it belongs to one stage.
std::optional<std::string> sharedStageWarning(const items::ItemBodyDto_Project& p,
                                              const std::string& key);

void setValue(projects::ProjectVariableDto& var, const std::optional<std::string>& stage,
              std::string value);

// Sets KEY in one stage (or shared); answers whether the variable is new.
bool putVariable(items::ItemBodyDto_Project& p, const std::string& key,
                 const std::optional<std::string>& stage, std::string value,
                 const std::optional<bool>& secret, const std::optional<std::string>& description);

std::string address(const std::string& project, const std::optional<std::string>& stage,
                    const std::string& key);

// The field a captured item's variable takes when none is named.
std::string defaultField(const items::ItemBodyDto& body);

void checkBaseUrl(const std::optional<std::string>& url);

}  // namespace core::native::item_layer
