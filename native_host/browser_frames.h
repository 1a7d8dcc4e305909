#pragma once

#include <optional>
#include <string>
#include <string_view>

// What the host itself reads in a browser frame. Relayed frames are passed on
// as they came; these are the only places that look inside one.
namespace native_host {

// The frame's `id` when the body is one JSON value (white space around it
// allowed) that is an object whose `id` is a string; none otherwise.
std::optional<std::string> string_id(std::string_view body);

// {"id":<string_id or null>,"ok":false,"error":<code>}, compact, in this order.
std::string unavailable_reply(std::string_view body, std::string_view code);

// The member that makes a browser frame claim to be someone else, or none.
// The token and the client tags belong to the command-line tool; a browser
// message may carry neither, so a top-level `token` member ("token") or an
// `id` of "cli" or "mcp" ("id") keeps the frame from the application. Bodies
// that are not a JSON object are not ours to judge and pass.
std::optional<std::string> forbidden_member(std::string_view body);

// The code of the reply to a frame refused by forbidden_member.
std::string forbidden_code(std::string_view member);

}  // namespace native_host
