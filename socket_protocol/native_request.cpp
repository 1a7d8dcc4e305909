/*
 * Turns requests into compact JSON bodies and parses such bodies back into owned values. On the
 * way out, `serialize` writes the identity members through an `ObjectWriter` and `write_kind` adds
 * the type and the members of the active variant alternative. On the way in,
 * `parse_native_request` checks that the body is an object, wraps it in a `MemberReader` and lets
 * `read_kind` pick the alternative from the `type` text. The type names stand in both `kTypeNames`
 * and `read_kind`, and the member names in both `write_kind` and `read_kind`, so a change to one
 * side needs the same change on the other.
 */
#include "socket_protocol/native_request.h"

#include <array>
#include <limits>
#include <nlohmann/json.hpp>

#include "socket_protocol/json_text.h"

namespace ipc {
namespace {

using namespace kinds;

// Indexed by the variant's `index()`, so the order must match the alternatives of
// `NativeRequestKind`: `CliGet` is alternative 4 and entry 4 is `cli_get`. The array takes its
// size from the variant, so a surplus name does not compile, but a forgotten one leaves an empty
// view at the end and swapped ones go unnoticed.
constexpr std::array<std::string_view, std::variant_size_v<NativeRequestKind>> kTypeNames = {
    "get_status",      "cli_list",           "cli_search",      "ai_fill_login",
    "cli_get",         "cli_remote_poll",    "cli_resolve_ref", "cli_create",
    "cli_update",      "cli_delete",         "project_list",    "project_get",
    "project_set_var", "project_remove_var", "project_set_env", "project_link",
    "project_unlink",  "project_capture",    "project_grant",   "cli_generate"};

// Writes members straight into the body, in call order.
class ObjectWriter {
public:
    // The opening brace is written on construction, but the closing one needs an explicit
    // `close()` after the last member; there is no destructor to add it. The writer keeps a
    // reference, so the string must outlive it.
    explicit ObjectWriter(std::string& out) : _out(out) { _out += '{'; }
    void close() { _out += '}'; }

    void text(std::string_view key, std::string_view value) {
        // `this->` is needed because the parameter hides the method of the same name.
        this->key(key);
        append_json_string(_out, value);
    }
    // Written as null when absent.
    void text_or_null(std::string_view key, const std::optional<std::string>& value) {
        this->key(key);
        if (value) {
            append_json_string(_out, *value);
        } else {
            _out += "null";
        }
    }
    // Left out when absent.
    void text_if(std::string_view key, const std::optional<std::string>& value) {
        // Only absence leaves the member out. A present but empty string is still written, as
        // `""`.
        if (value)
            text(key, *value);
    }
    void boolean(std::string_view key, bool value) {
        this->key(key);
        _out += value ? "true" : "false";
    }
    void boolean_or_null(std::string_view key, const std::optional<bool>& value) {
        this->key(key);
        // Three states stay distinct here: absent gives `null`, while a held false gives `false`.
        _out += value ? (*value ? "true" : "false") : "null";
    }
    void boolean_if(std::string_view key, const std::optional<bool>& value) {
        if (value)
            boolean(key, *value);
    }
    void flag(std::string_view key, bool value) {
        // A false value leaves no trace in the body; `MemberReader::flag` restores it by reading
        // absence as false. Use `boolean_if` where an explicit false has to reach the peer.
        if (value)
            boolean(key, true);
    }
    void number(std::string_view key, std::uint64_t value) {
        this->key(key);
        _out += std::to_string(value);
    }
    void number_or_null(std::string_view key, const std::optional<std::uint32_t>& value) {
        this->key(key);
        _out += value ? std::to_string(*value) : "null";
    }
    void list_if(std::string_view key, const std::optional<std::vector<std::string>>& value) {
        // An absent list writes nothing, whereas an empty one is written as `[]`, and
        // `optional_list` reads the two back as different values.
        if (!value)
            return;
        this->key(key);
        _out += '[';
        for (size_t i = 0; i < value->size(); ++i) {
            if (i)
                _out += ',';
            append_json_string(_out, (*value)[i]);
        }
        _out += ']';
    }

private:
    // Each member goes through here, which is what keeps the commas right: the first one clears
    // `_first`, and later ones put a comma in front. The value must be appended directly after
    // this call, because the colon is already written.
    void key(std::string_view key) {
        if (!_first)
            _out += ',';
        _first = false;
        append_json_string(_out, key);
        _out += ':';
    }

    std::string& _out;
    bool _first = true;
};

// The order of the calls in each branch is the order of the bytes sent, so moving a line changes
// the output. The choice between the `_or_null` and `_if` methods is equally part of the format.
// The chain has no final `else`: a new alternative without a branch compiles and is sent with its
// `type` alone.
void write_kind(ObjectWriter& w, const NativeRequestKind& kind) {
    w.text("type", kind_type(kind));
    std::visit(
        [&](const auto& k) {
            using K = std::decay_t<decltype(k)>;
            if constexpr (std::is_same_v<K, CliList>) {
                w.text_or_null("kind", k.kind);
            } else if constexpr (std::is_same_v<K, CliSearch>) {
                w.text("query", k.query);
            } else if constexpr (std::is_same_v<K, AiFillLogin>) {
                w.text("selector", k.selector);
                w.text_if("url", k.url);
            } else if constexpr (std::is_same_v<K, CliGet>) {
                w.text("selector", k.selector);
                w.text_or_null("field", k.field);
                w.flag("for_run", k.for_run);
            } else if constexpr (std::is_same_v<K, CliRemotePoll>) {
                w.text("wake_id", k.wake_id);
            } else if constexpr (std::is_same_v<K, CliResolveRef>) {
                w.text("reference", k.reference);
                w.flag("for_run", k.for_run);
            } else if constexpr (std::is_same_v<K, CliCreate>) {
                w.text("title", k.title);
                w.text_or_null("username", k.username);
                w.text_or_null("password", k.password);
                w.text_or_null("url", k.url);
                w.text_or_null("notes", k.notes);
                w.text_if("totp", k.totp);
                w.text_if("body_json", k.body_json);
                w.list_if("tags", k.tags);
            } else if constexpr (std::is_same_v<K, CliUpdate>) {
                w.text("selector", k.selector);
                w.text("field", k.field);
                w.text("value", k.value);
                w.text_if("body_json", k.body_json);
            } else if constexpr (std::is_same_v<K, CliDelete>) {
                w.text("selector", k.selector);
            } else if constexpr (std::is_same_v<K, ProjectGet>) {
                w.text("name", k.name);
                w.text("stage", k.stage);
                w.boolean("with_values", k.with_values);
                w.list_if("keys", k.keys);
                w.flag("for_run", k.for_run);
            } else if constexpr (std::is_same_v<K, ProjectSetVar>) {
                w.text("name", k.name);
                w.text("key", k.key);
                w.text_if("stage", k.stage);
                w.text_if("literal", k.literal);
                w.text_if("ref_item", k.ref_item);
                w.text_if("ref_field", k.ref_field);
                // Unlike `for_run`, an explicit false is written here, so the receiver can tell it
                // from a request that does not mention `secret`.
                w.boolean_if("secret", k.secret);
                w.text_if("description", k.description);
            } else if constexpr (std::is_same_v<K, ProjectRemoveVar>) {
                w.text("name", k.name);
                w.text("key", k.key);
                w.text_if("stage", k.stage);
            } else if constexpr (std::is_same_v<K, ProjectSetEnv>) {
                w.text("name", k.name);
                w.text("stage", k.stage);
                w.text_if("base_url", k.base_url);
            } else if constexpr (std::is_same_v<K, ProjectLink>) {
                w.text("name", k.name);
                w.text("stage", k.stage);
                w.text("item", k.item);
                w.text("label", k.label);
            } else if constexpr (std::is_same_v<K, ProjectUnlink>) {
                w.text("name", k.name);
                w.text("stage", k.stage);
                w.text("item", k.item);
            } else if constexpr (std::is_same_v<K, ProjectCapture>) {
                w.text("name", k.name);
                w.text("stage", k.stage);
                w.text("title", k.title);
                w.text("body_json", k.body_json);
                w.text("label", k.label);
                w.text_if("as_variable", k.as_variable);
                w.text_if("ref_field", k.ref_field);
            } else if constexpr (std::is_same_v<K, ProjectGrant>) {
                w.text("name", k.name);
                w.text("stage", k.stage);
                w.number("seconds", k.seconds);
            } else if constexpr (std::is_same_v<K, CliGenerate>) {
                w.number_or_null("length", k.length);
                w.boolean_or_null("lowercase", k.lowercase);
                w.boolean_or_null("uppercase", k.uppercase);
                w.boolean_or_null("digits", k.digits);
                w.boolean_or_null("symbols", k.symbols);
                w.boolean_or_null("exclude_ambiguous", k.exclude_ambiguous);
            }
            // GetStatus and ProjectList have no members of their own.
        },
        kind);
}

// Member access with the server's view of the rules: required members must be
// present with their type; optional ones may be absent or null.
class MemberReader {
public:
    // Only a reference is kept, so the parsed document must outlive the reader.
    // `parse_native_request` makes sure it is an object before building one.
    explicit MemberReader(const nlohmann::json& object) : _object(object) {}

    std::string text(const char* name) const {
        const auto* v = find(name);
        // A null counts as missing for a required member, so `{"id":null}` gives "invalid request:
        // missing field `id`" and not a complaint about the type.
        if (v == nullptr || v->is_null())
            fail("missing field `" + std::string(name) + "`");
        return as_text(*v, name);
    }
    std::optional<std::string> optional_text(const char* name) const {
        const auto* v = find(name);
        if (v == nullptr || v->is_null())
            return std::nullopt;
        // Absence is forgiven but a wrong type is not: `"url":5` throws, it does not become an
        // empty optional.
        return as_text(*v, name);
    }
    bool boolean(const char* name) const {
        const auto* v = find(name);
        if (v == nullptr || v->is_null())
            fail("missing field `" + std::string(name) + "`");
        return as_bool(*v, name);
    }
    std::optional<bool> optional_boolean(const char* name) const {
        const auto* v = find(name);
        if (v == nullptr || v->is_null())
            return std::nullopt;
        return as_bool(*v, name);
    }
    // Absent and null both read as false, the counterpart of `ObjectWriter::flag`, which omits
    // false. An explicit `false` is accepted too.
    bool flag(const char* name) const { return optional_boolean(name).value_or(false); }
    std::uint64_t unsigned_number(const char* name) const {
        const auto* v = find(name);
        if (v == nullptr || v->is_null())
            fail("missing field `" + std::string(name) + "`");
        // The JSON library stores a parsed non-negative integer as unsigned, so 60 passes, while
        // -1 (signed) and 60.0 (floating point) are refused without any conversion.
        if (!v->is_number_unsigned()) {
            fail("field `" + std::string(name) + "` must be an unsigned integer");
        }
        return v->get<std::uint64_t>();
    }
    std::optional<std::uint32_t> optional_u32(const char* name) const {
        const auto* v = find(name);
        if (v == nullptr || v->is_null())
            return std::nullopt;
        // The type test comes first, so the value is fetched only from an unsigned number. The
        // comparison is made in 64 bits, before the narrowing cast below: 4294967296 is refused
        // here, where the cast alone would turn it into 0.
        if (!v->is_number_unsigned() ||
            v->get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max()) {
            fail("field `" + std::string(name) + "` must be an unsigned 32-bit integer");
        }
        return static_cast<std::uint32_t>(v->get<std::uint64_t>());
    }
    std::optional<std::vector<std::string>> optional_list(const char* name) const {
        const auto* v = find(name);
        if (v == nullptr || v->is_null())
            return std::nullopt;
        // Needed before the loop, since iterating a JSON object would walk its values and could
        // pass for a list.
        if (!v->is_array())
            fail("field `" + std::string(name) + "` must be a list of strings");
        std::vector<std::string> out;
        // One element that is not a string fails the whole request. The message names the list
        // member, not the position of the element.
        for (const auto& e : *v)
            out.push_back(as_text(e, name));
        return out;
    }

private:
    // Returns a pointer into the document, or null when the member is absent. A member holding
    // JSON null gives a valid pointer, which is why the callers test both `nullptr` and
    // `is_null()`.
    const nlohmann::json* find(const char* name) const {
        const auto it = _object.find(name);
        return it == _object.end() ? nullptr : &*it;
    }
    static std::string as_text(const nlohmann::json& v, const char* name) {
        if (!v.is_string())
            fail("field `" + std::string(name) + "` must be a string");
        // Returns a copy, so the parsed request does not depend on the document after it is
        // destroyed.
        return v.get<std::string>();
    }
    static bool as_bool(const nlohmann::json& v, const char* name) {
        if (!v.is_boolean())
            fail("field `" + std::string(name) + "` must be a boolean");
        return v.get<bool>();
    }
    // The accessors count on this not returning: after a failed check they go straight on to
    // dereference the pointer or convert the value. It also puts the common "invalid request: "
    // prefix before the reason.
    [[noreturn]] static void fail(const std::string& what) {
        throw RequestParseError("invalid request: " + what);
    }

    const nlohmann::json& _object;
};

// Each branch fills an aggregate by position, so the arguments must follow the declaration order
// of the struct. Many neighbouring fields share a type, and swapping two of them would compile and
// exchange their values. Braced initialisers are evaluated left to right, so of several bad
// members the leftmost is the one reported. The type text is matched exactly, including case.
NativeRequestKind read_kind(const std::string& type, const MemberReader& m) {
    if (type == "get_status")
        return GetStatus{};
    if (type == "cli_list")
        return CliList{m.optional_text("kind")};
    if (type == "cli_search")
        return CliSearch{m.text("query")};
    if (type == "ai_fill_login")
        return AiFillLogin{m.text("selector"), m.optional_text("url")};
    if (type == "cli_get") {
        return CliGet{m.text("selector"), m.optional_text("field"), m.flag("for_run")};
    }
    if (type == "cli_remote_poll")
        return CliRemotePoll{m.text("wake_id")};
    if (type == "cli_resolve_ref")
        return CliResolveRef{m.text("reference"), m.flag("for_run")};
    if (type == "cli_create") {
        return CliCreate{m.text("title"),
                         m.optional_text("username"),
                         m.optional_text("password"),
                         m.optional_text("url"),
                         m.optional_text("notes"),
                         m.optional_text("totp"),
                         m.optional_text("body_json"),
                         m.optional_list("tags")};
    }
    if (type == "cli_update") {
        return CliUpdate{m.text("selector"), m.text("field"), m.text("value"),
                         m.optional_text("body_json")};
    }
    if (type == "cli_delete")
        return CliDelete{m.text("selector")};
    if (type == "project_list")
        return ProjectList{};
    if (type == "project_get") {
        // `keys` stands before `for_run` because the struct declares them so, although the
        // optional member then precedes a plain one.
        return ProjectGet{m.text("name"), m.text("stage"), m.boolean("with_values"),
                          m.optional_list("keys"), m.flag("for_run")};
    }
    if (type == "project_set_var") {
        return ProjectSetVar{m.text("name"),
                             m.text("key"),
                             m.optional_text("stage"),
                             m.optional_text("literal"),
                             m.optional_text("ref_item"),
                             m.optional_text("ref_field"),
                             m.optional_boolean("secret"),
                             m.optional_text("description")};
    }
    if (type == "project_remove_var") {
        return ProjectRemoveVar{m.text("name"), m.text("key"), m.optional_text("stage")};
    }
    if (type == "project_set_env") {
        return ProjectSetEnv{m.text("name"), m.text("stage"), m.optional_text("base_url")};
    }
    if (type == "project_link") {
        return ProjectLink{m.text("name"), m.text("stage"), m.text("item"), m.text("label")};
    }
    if (type == "project_unlink") {
        return ProjectUnlink{m.text("name"), m.text("stage"), m.text("item")};
    }
    if (type == "project_capture") {
        return ProjectCapture{m.text("name"),
                              m.text("stage"),
                              m.text("title"),
                              m.text("body_json"),
                              m.text("label"),
                              m.optional_text("as_variable"),
                              m.optional_text("ref_field")};
    }
    if (type == "project_grant") {
        return ProjectGrant{m.text("name"), m.text("stage"), m.unsigned_number("seconds")};
    }
    if (type == "cli_generate") {
        // All six members may be absent or null, so `{"id":"cli","type":"cli_generate"}` is
        // accepted and leaves each optional empty; no defaults are filled in here.
        return CliGenerate{
            m.optional_u32("length"),        m.optional_boolean("lowercase"),
            m.optional_boolean("uppercase"), m.optional_boolean("digits"),
            m.optional_boolean("symbols"),   m.optional_boolean("exclude_ambiguous")};
    }
    // Reached when no branch matched. The received text is quoted in the message as it came.
    throw RequestParseError("invalid request: unknown type `" + type + "`");
}

}  // namespace

std::string_view kind_type(const NativeRequestKind& kind) {
    return kTypeNames[kind.index()];
}

// The members appear in the order of the calls below, with `type` after the identity members. An
// id of `cli`, no other identity members and an empty `CliList` give
// `{"id":"cli","type":"cli_list","kind":null}`: the absent token is left out, while the absent
// list kind is written as null.
std::string NativeRequest::serialize(const NativeRequest& request) {
    std::string out;
    // Only a starting capacity to save early reallocations; longer bodies grow the string as
    // usual.
    out.reserve(128);
    ObjectWriter w(out);
    w.text("id", request.id);
    w.text_if("token", request.token);
    w.text_if("client", request.client);
    w.text_if("term", request.term);
    w.text_if("project", request.project);
    // Without a kind the body has no `type` member, and `parse_native_request` rejects such a body
    // as missing that field. The pointer is only read here, so the kind has to stay alive until
    // this call returns.
    if (request.kind != nullptr)
        write_kind(w, *request.kind);
    w.close();
    return out;
}

ParsedRequest parse_native_request(std::string_view body) {
    nlohmann::json doc;
    try {
        doc = nlohmann::json::parse(body);
    } catch (const nlohmann::json::parse_error& e) {
        // Turns the library's syntax error into the error type callers expect, keeping its
        // description after the common prefix.
        throw RequestParseError(std::string("invalid request: ") + e.what());
    }
    // Valid JSON such as `[]` or `5` gets past the parser and is stopped here.
    if (!doc.is_object())
        throw RequestParseError("invalid request: not a JSON object");
    const MemberReader m(doc);
    // The initialisers run in order, so the identity members are checked before the type: a body
    // lacking both `id` and `type` is reported as missing `id`. The result owns its strings, so
    // `doc` may go away on return.
    ParsedRequest out{m.text("id"),
                      m.optional_text("token"),
                      m.optional_text("client"),
                      m.optional_text("term"),
                      m.optional_text("project"),
                      read_kind(m.text("type"), m)};
    return out;
}

}  // namespace ipc
