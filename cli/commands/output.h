#pragma once

#include <string>

#include <nlohmann/json.hpp>

// How the commands print reply records. Records arrive as JSON objects in
// their declaration order; missing members read as their defaults.
namespace cli {

using Json = nlohmann::ordered_json;

// Pretty JSON with two-space indentation, as the tool prints records.
std::string pretty(const Json& value);
// Compact JSON on one line.
std::string compact(const Json& value);

// `status`: the three text lines, or the one compact JSON line.
std::string status_text(const Json& status, bool json);

// `list` and `search`: the aligned table or the pretty JSON array, with the
// final line feed.
std::string items_text(const Json& items, bool json);

// The detail of one item as text, without a final line feed.
std::string item_detail_text(const Json& detail);
// The detail of one item as pretty JSON, members in declaration order.
std::string item_detail_json(const Json& detail);

// `project list`, `project get`: text or pretty JSON, with the final line feed.
std::string project_list_text(const Json& projects, bool json);
std::string project_get_text(const Json& reply, bool values, bool json);

// `project export`: the environment file, or the failure entries when some
// variable has no value (then the text is empty).
struct ExportResult {
    std::string text;
    std::vector<std::string> failures;
};
ExportResult project_export_text(const Json& reply);

// Quotes an exported value when a shell or a dotenv reader would change it.
std::string export_value(const std::string& value);

}  // namespace cli
