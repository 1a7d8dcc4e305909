#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The reply records that the application sends in an envelope's `data`, in
// declaration order (which is also their array form and their output order).
// `protected` is a C++ keyword, so that member is `is_protected` here; its
// JSON name stays "protected".
namespace ipc {

struct StatusReply {
    bool running = false;
    bool unlocked = false;
    std::uint32_t protocol_version = 0;
    bool operator==(const StatusReply&) const = default;
};

struct CliItemSummary {
    std::string id;
    std::string title;
    std::string kind;
    std::optional<std::string> username;
    std::vector<std::string> urls;
    std::int64_t updated_at = 0;
    std::vector<std::string> tags;
    bool ai_readable = false;
    bool operator==(const CliItemSummary&) const = default;

    // The in-memory list value the MCP server puts in its tool results: one
    // object per item, keys sorted, `username` null when absent.
    static nlohmann::json serialize(const std::vector<CliItemSummary>& items);
};

struct CliListReply {
    std::vector<CliItemSummary> items;
    std::uint32_t count = 0;
    bool operator==(const CliListReply&) const = default;
};

// The rows of a list reply (cli_list, cli_search) as the JSON text the tool
// prints for them: an array in pretty form, two-space indentation, members
// in declaration order, `username` null when absent, "[]" when empty, no
// newline after it. Read in one pass: each row is written out as soon as it
// is read, and no row is kept.
struct PrettyItemRows {
    std::string text;
    std::size_t rows = 0;
    bool operator==(const PrettyItemRows&) const = default;
};

// A CliListReply read that way: the same members, the same reading rules
// and the same messages (it is named "CliListReply" in them).
struct CliListJson {
    PrettyItemRows items;
    std::uint32_t count = 0;
    bool operator==(const CliListJson&) const = default;
};

// The rows of a list reply as the tool's table shows them: of each row its
// kind, title, username and first address, the texts of every row side by
// side in one buffer. Read as PrettyItemRows is, no record kept per row.
class ItemTableRows {
public:
    struct Row {
        std::string_view kind;
        std::string_view title;
        std::optional<std::string_view> username;
        std::optional<std::string_view> url;  // the first one
    };
    std::size_t size() const { return _rows.size(); }
    bool empty() const { return _rows.empty(); }
    // Valid until the rows are changed.
    Row operator[](std::size_t i) const;
    void clear();
    void reserve(std::size_t rows, std::size_t bytes);
    void add(std::string_view kind, std::string_view title,
             std::optional<std::string_view> username, std::optional<std::string_view> url);
    bool operator==(const ItemTableRows&) const = default;

private:
    // Where each row's texts end in `_texts`; a row's first text starts
    // where the previous row's last one ends.
    struct Ends {
        std::size_t kind = 0, title = 0, username = 0, url = 0;
        bool has_username = false, has_url = false;
        bool operator==(const Ends&) const = default;
    };
    std::string _texts;
    std::vector<Ends> _rows;
};

// A CliListReply read that way (named "CliListReply" in the messages).
struct CliListTable {
    ItemTableRows items;
    std::uint32_t count = 0;
    bool operator==(const CliListTable&) const = default;
};

struct ResolveReply {
    std::string value;
    bool operator==(const ResolveReply&) const = default;
};

struct CliItemDetail {
    std::string id;
    std::string title;
    std::string kind;
    std::optional<std::string> username;
    std::optional<std::string> password;
    std::vector<std::string> urls;
    std::optional<std::string> totp_seed;
    std::optional<std::string> notes;
    std::optional<std::string> selected_field;
    std::optional<std::string> selected_field_value;
    nlohmann::json body;  // any JSON value; null when absent
    std::vector<std::string> tags;
    bool ai_readable = false;
    bool ai_use_only = false;
    bool operator==(const CliItemDetail&) const = default;

    // All fourteen members in declaration order, two-space indentation, absent
    // optional texts as null, no newline after the final "}".
    static std::string to_pretty_json(const CliItemDetail& detail);
};

struct CliWriteReply {
    std::string id;
    std::string title;
    std::optional<std::string> stage;
    std::optional<std::string> key;
    std::optional<std::string> address;
    std::optional<std::string> warning;
    std::optional<std::string> action;
    bool operator==(const CliWriteReply&) const = default;
};

struct FillLoginReply {
    std::string item_id;
    std::string title;
    std::string url;
    bool queued = false;
    std::string note;
    bool operator==(const FillLoginReply&) const = default;
};

struct ProjectStageSummary {
    std::string stage;
    bool is_protected = false;
    std::optional<std::int64_t> granted_until;
    std::vector<std::string> keys;
    bool operator==(const ProjectStageSummary&) const = default;
};

struct ProjectSummary {
    std::string id;
    std::string title;
    std::optional<std::string> repo;
    bool ai_readable = false;
    std::uint32_t version = 0;
    std::vector<ProjectStageSummary> stages;
    bool operator==(const ProjectSummary&) const = default;
};

struct ProjectListReply {
    std::vector<ProjectSummary> items;
    std::uint32_t count = 0;
    bool operator==(const ProjectListReply&) const = default;
};

struct ProjectVariableReply {
    std::string key;
    bool secret = false;
    std::optional<std::string> description;
    std::optional<std::string> value;
    std::optional<std::string> error;
    std::optional<std::string> ref_item_id;
    std::optional<std::string> ref_field;
    std::vector<std::string> also_set_in;
    bool operator==(const ProjectVariableReply&) const = default;
};

struct ProjectLinkReply {
    std::string item_id;
    std::string label;
    std::optional<std::string> title;  // none: a broken link
    std::optional<std::string> kind;
    bool operator==(const ProjectLinkReply&) const = default;
};

struct ProjectGetReply {
    std::string project_id;
    std::string project;
    std::string stage;
    std::optional<std::string> base_url;
    bool is_protected = false;
    std::optional<std::int64_t> granted_until;
    std::vector<ProjectVariableReply> variables;
    std::vector<ProjectLinkReply> links;
    bool operator==(const ProjectGetReply&) const = default;
};

struct ProjectGrantReply {
    std::string project;
    std::string stage;
    std::int64_t until = 0;
    bool operator==(const ProjectGrantReply&) const = default;
};

struct CliGenerateReply {
    std::string password;
    double entropy_bits = 0;
    bool operator==(const CliGenerateReply&) const = default;
};

// The reply records, for the explicit instantiations of the templates that
// read, write and request them: those a frame carries as its data, then
// those that only stand inside another record.
#define TESSARO_FRAME_REPLY_TYPES(X) \
    X(StatusReply)                   \
    X(CliListReply)                  \
    X(ResolveReply)                  \
    X(CliItemDetail)                 \
    X(CliWriteReply)                 \
    X(FillLoginReply)                \
    X(ProjectListReply)              \
    X(ProjectGetReply)               \
    X(ProjectGrantReply)             \
    X(CliGenerateReply)
#define TESSARO_REPLY_RECORD_TYPES(X) \
    TESSARO_FRAME_REPLY_TYPES(X)      \
    X(CliItemSummary)                 \
    X(ProjectSummary)                 \
    X(ProjectStageSummary)            \
    X(ProjectVariableReply)           \
    X(ProjectLinkReply)

// Records only the tool's side reads, never written.
#define TESSARO_READ_ONLY_REPLY_TYPES(X) X(CliListJson) X(CliListTable)

// The reply object of one frame.
template <class T>
struct EnvelopeOut {
    std::optional<std::string> id;
    bool ok = false;
    std::optional<T> data;
    std::optional<std::string> error;
    bool operator==(const EnvelopeOut&) const = default;
};

}  // namespace ipc
