#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "socket_protocol/reply_types.h"

// How the commands print reply records. Where a command prints a record as
// JSON, the record's JSON form is the client library's (members in
// declaration order, absent optional members as null).
namespace cli {

using Json = nlohmann::ordered_json;

// Pretty JSON with two-space indentation, as the tool prints records.
std::string pretty(const Json& value);
// Compact JSON on one line.
std::string compact(const Json& value);

// `status`: the three text lines, or the one compact JSON line.
std::string status_text(const ipc::StatusReply& status, bool json);

// `list` and `search`: the aligned table or the pretty JSON array, with the
// final line feed.
std::string items_text(const std::vector<ipc::CliItemSummary>& items, bool json);
// The same table from the rows as they were read for it.
std::string items_text(const ipc::ItemTableRows& rows);

// The detail of one item as text, without a final line feed.
std::string item_detail_text(const ipc::CliItemDetail& detail);

// `project list`, `project get`: text or pretty JSON, with the final line feed.
std::string project_list_text(const std::vector<ipc::ProjectSummary>& projects, bool json);
std::string project_get_text(const ipc::ProjectGetReply& reply, bool values, bool json);

// `project export`: the environment file, or the failure entries when some
// variable has no value (then the text is empty).
struct ExportResult {
    std::string text;
    std::vector<std::string> failures;
};
ExportResult project_export_text(const ipc::ProjectGetReply& reply);

// Quotes an exported value when a shell or a dotenv reader would change it.
std::string export_value(const std::string& value);

// Overwrites the variables' values of a reply before it is released.
void wipe_values(ipc::ProjectGetReply& reply);

// `parts` joined by `separator`.
std::string join(const std::vector<std::string>& parts, std::string_view separator);

}  // namespace cli
