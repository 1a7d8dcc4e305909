#pragma once

#include <string>
#include <string_view>

#include "cli/mcp/json_rpc.h"
#include "socket_protocol/reply_types.h"

// The results of tools/call: the success form with a text part and a
// structured part, the error form, and one builder per reply type that turns
// what the application sent into the text and structured content of a tool.
// Builders take the reply by value and move its texts, secrets included, into
// the output instead of copying them.
namespace mcp {

// What a result builder gives: text for the model and a structured object.
struct ToolOutput {
    std::string text;
    Json structured;
};

// {"content": [{"text": message, "type": "text"}], "isError": true}.
Json tool_result(std::string_view message);

// {"content": [{"text", "type": "text"}], "isError": false,
// "structuredContent"}. The output's own text is wiped afterwards.
Json success_result(ToolOutput output);

// The structured value with its indented JSON (two spaces) as text.
ToolOutput pretty_result(Json structured);

// "<action>: <title> (<id>)" and {action, id, title}.
ToolOutput write_result(std::string action, std::string title, std::string id);

// vault_create: "linked_existing" as sent, every other creation as
// "created (ai-readable)"; a warning goes to both parts.
ToolOutput create_result(ipc::CliWriteReply reply);

// Project writes: action (default "updated") and address (default the title),
// plus key, stage and warning when the reply has them.
ToolOutput project_write_result(ipc::CliWriteReply reply);

// vault_read_ref: the value itself as text, {value} as content.
ToolOutput resolve_result(ipc::ResolveReply reply);

// vault_list and vault_search: {count, items}, pretty text.
ToolOutput item_list_result(ipc::CliListReply reply);

// vault_get: the item's members as received, pretty text. A body that is not
// an object (none at all included) is left out, because the announced result
// schema only admits an object there.
ToolOutput item_detail_result(ipc::CliItemDetail reply);

// fill_login: the sentence for the user and the reply's five members.
ToolOutput fill_login_result(ipc::FillLoginReply reply);

// password_generate: the password itself as text, {entropy_bits, password}.
// An entropy that is not a finite number is given as 0, since the result
// schema requires a number.
ToolOutput generate_result(ipc::CliGenerateReply reply);

// project_list: {count, items} with the stages of each project.
ToolOutput project_list_result(ipc::ProjectListReply reply);

// project_get: the stage's variables and links as received.
ToolOutput project_detail_result(ipc::ProjectGetReply reply);

}  // namespace mcp
