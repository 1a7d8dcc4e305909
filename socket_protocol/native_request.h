#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// The request object of the application socket: one compact JSON object per
// frame. The member order and the null-versus-omitted rule of every member are
// fixed, because peers compare the bytes. Optional members are std::optional;
// `for_run` is written only when true.
namespace ipc {

namespace kinds {

struct GetStatus {
    bool operator==(const GetStatus&) const = default;
};
struct CliList {
    std::optional<std::string> kind;  // null when absent
    bool operator==(const CliList&) const = default;
};
struct CliSearch {
    std::string query;
    bool operator==(const CliSearch&) const = default;
};
struct AiFillLogin {
    std::string selector;
    std::optional<std::string> url;  // left out when absent
    bool operator==(const AiFillLogin&) const = default;
};
struct CliGet {
    std::string selector;
    std::optional<std::string> field;  // null when absent
    bool for_run = false;
    bool operator==(const CliGet&) const = default;
};
struct CliRemotePoll {
    std::string wake_id;
    bool operator==(const CliRemotePoll&) const = default;
};
struct CliResolveRef {
    std::string reference;
    bool for_run = false;
    bool operator==(const CliResolveRef&) const = default;
};
struct CliCreate {
    std::string title;
    std::optional<std::string> username, password, url, notes;  // null when absent
    std::optional<std::string> totp, body_json;                 // left out when absent
    std::optional<std::vector<std::string>> tags;               // left out when absent
    bool operator==(const CliCreate&) const = default;
};
struct CliUpdate {
    std::string selector, field, value;
    std::optional<std::string> body_json;  // left out when absent
    bool operator==(const CliUpdate&) const = default;
};
struct CliDelete {
    std::string selector;
    bool operator==(const CliDelete&) const = default;
};
struct ProjectList {
    bool operator==(const ProjectList&) const = default;
};
struct ProjectGet {
    std::string name, stage;
    bool with_values = false;
    std::optional<std::vector<std::string>> keys;  // left out when absent
    bool for_run = false;
    bool operator==(const ProjectGet&) const = default;
};
struct ProjectSetVar {
    std::string name, key;
    std::optional<std::string> stage, literal, ref_item, ref_field;  // left out when absent
    std::optional<bool> secret;                                      // left out when absent
    std::optional<std::string> description;                          // left out when absent
    bool operator==(const ProjectSetVar&) const = default;
};
struct ProjectRemoveVar {
    std::string name, key;
    std::optional<std::string> stage;  // left out when absent
    bool operator==(const ProjectRemoveVar&) const = default;
};
struct ProjectSetEnv {
    std::string name, stage;
    std::optional<std::string> base_url;  // left out when absent
    bool operator==(const ProjectSetEnv&) const = default;
};
struct ProjectLink {
    std::string name, stage, item, label;
    bool operator==(const ProjectLink&) const = default;
};
struct ProjectUnlink {
    std::string name, stage, item;
    bool operator==(const ProjectUnlink&) const = default;
};
struct ProjectCapture {
    std::string name, stage, title, body_json, label;
    std::optional<std::string> as_variable, ref_field;  // left out when absent
    bool operator==(const ProjectCapture&) const = default;
};
struct ProjectGrant {
    std::string name, stage;
    std::uint64_t seconds = 0;
    bool operator==(const ProjectGrant&) const = default;
};
struct CliGenerate {
    std::optional<std::uint32_t> length;  // all six null when absent
    std::optional<bool> lowercase, uppercase, digits, symbols, exclude_ambiguous;
    bool operator==(const CliGenerate&) const = default;
};

}  // namespace kinds

using NativeRequestKind =
    std::variant<kinds::GetStatus, kinds::CliList, kinds::CliSearch, kinds::AiFillLogin,
                 kinds::CliGet, kinds::CliRemotePoll, kinds::CliResolveRef, kinds::CliCreate,
                 kinds::CliUpdate, kinds::CliDelete, kinds::ProjectList, kinds::ProjectGet,
                 kinds::ProjectSetVar, kinds::ProjectRemoveVar, kinds::ProjectSetEnv,
                 kinds::ProjectLink, kinds::ProjectUnlink, kinds::ProjectCapture,
                 kinds::ProjectGrant, kinds::CliGenerate>;

// The value of `type` for a kind ("get_status", "cli_list", ...).
std::string_view kind_type(const NativeRequestKind& kind);

// One request as it is sent: the caller-identity members and a reference to
// the kind (a resend writes the same kind again).
struct NativeRequest {
    std::string id;  // the client tag ("cli", "mcp", or a bridge's own)
    std::optional<std::string> token;
    std::optional<std::string> client;
    std::optional<std::string> term;
    std::optional<std::string> project;
    const NativeRequestKind* kind = nullptr;

    // The compact UTF-8 JSON body, without a trailing newline.
    static std::string serialize(const NativeRequest& request);
};

// A request as the server reads it back: owns its kind.
struct ParsedRequest {
    std::string id;
    std::optional<std::string> token;
    std::optional<std::string> client;
    std::optional<std::string> term;
    std::optional<std::string> project;
    NativeRequestKind kind;

    bool operator==(const ParsedRequest&) const = default;
};

class RequestParseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads a request body back (the server side). Members may come in any
// order; unknown members are ignored. Throws RequestParseError with a
// readable reason on anything else.
ParsedRequest parse_native_request(std::string_view body);

}  // namespace ipc
