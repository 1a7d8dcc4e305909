#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/mcp/json_rpc.h"

// How tools/call reads the arguments the AI client sent. The rules are
// deliberately loose where a model tends to stray (item aliases, tags with
// spaces) and strict on types: a member of the wrong type counts as absent.
// `args` is the arguments object; any other value behaves as an empty one.
namespace mcp {

// A string member, unchanged (not trimmed, may be empty).
std::optional<std::string> string_arg(const Json& args, std::string_view key);

// A boolean member.
std::optional<bool> bool_arg(const Json& args, std::string_view key);

// The item selector: the first of item, item_id, selector, id that is a string.
std::optional<std::string> item_selector(const Json& args);

// The string elements of an array, in order, empty ones included; none when
// `value` is not an array.
std::optional<std::vector<std::string>> string_list_arg(const Json& value);

// Tags: the string elements trimmed of Unicode white space, blank ones
// dropped; none when `value` is not an array.
std::optional<std::vector<std::string>> tag_list_arg(const Json& value);

// A length: a non-negative integer literal below 2^32; anything else is none.
std::optional<std::uint32_t> length_arg(const Json& value);

// For descriptions only: the first of `names` whose value is a string with
// something left after trimming, trimmed.
std::optional<std::string> first_str_arg(std::initializer_list<std::string_view> names,
                                         const Json& args);

// "<name>/<stage>" or "<name>" (trimmed; "?" for a missing name).
std::string project_label(const Json& args);

// Makes the fields that clients send as text fit the typed fields of items:
// ports and expiry numbers become unsigned integers, hidden/secret/protected
// become booleans, blank ones become null. Walks the whole value.
void normalize_body(Json& value);

// The body_json text of an item write: the body (an empty object when it is
// not an object), normalised, with `type` set to `kind`, compact.
std::string body_json(std::string_view kind, const Json& body);

}  // namespace mcp
