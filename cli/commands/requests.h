#pragma once

#include <chrono>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "cli/context.h"

// Helpers shared by the commands that talk to the application.
namespace cli {

using Request = nlohmann::ordered_json;
using Record = nlohmann::ordered_json;

inline constexpr std::chrono::seconds short_timeout{10};
inline constexpr std::chrono::seconds confirm_timeout{135};

// A new request of `kind`: {"type": kind}, members appended by the caller.
Request make_request(const char* kind);

// Text or JSON null.
nlohmann::ordered_json text_or_null(const std::optional<std::string>& v);

// Sends through the approval-aware exchange; throws CliError(error, 1) on failure.
Record send_with_approval(Context& ctx, const std::string& socket, const Request& request,
                          ReplyKind kind, std::chrono::seconds timeout, ClientTag tag);
// Sends with the caller-chosen tag and time-out; throws CliError(error, 1) on failure.
Record send_as_caller(Context& ctx, const std::string& socket, const Request& request,
                      ReplyKind kind);

// Member access that tolerates a missing member (treated as null / default).
std::optional<std::string> optional_text(const Record& r, const char* member);
std::string text_member(const Record& r, const char* member);
bool bool_member(const Record& r, const char* member);
std::vector<std::string> text_list(const Record& r, const char* member);

// One field of one item, read for a program (run, copy). Throws CliError:
// "vault: item not found" (1), "vault: field '<f>' is empty" (2), or the
// exchange's error (1).
std::string fetch_field(Context& ctx, const std::string& socket, const std::string& selector,
                        const std::optional<std::string>& field, bool agent);

}  // namespace cli
