/*
 * Converts item bodies between their typed variant and JSON, in both directions. bodyFromJson
 * picks the variant from "type", fills its fields by their snake_case names and collects the
 * members that the kind does not know as extras; bodyToJson writes the fields and then the custom
 * fields into one flat object. Both reach the fields through forEachField, so a new field of a
 * type handled here needs no extra code. Only projects, with their nested lists, have a reader and
 * a writer of their own. Input that does not fit ends in refuse, which throws.
 */
#include "vault_core/native/item_body_json.h"

#include <limits>
#include <set>
#include <type_traits>
#include <utility>

#include "base/ascii.h"
#include "vault_core/common/core_error.h"

namespace core::native {
namespace {

using json = nlohmann::json;
using ordered = nlohmann::ordered_json;
using Variant = items::ItemBodyDto::Variant;
// A kind's tag is its index in Variant, from 0 to kKinds - 1; kindTag, kindList and readBody all
// count on that.
constexpr int32_t kKinds = items::ItemBodyDto::kVariantCount;

// "expiryMonth" -> "expiry_month", "class_" -> "class".
std::string snakeName(std::string_view camel) {
    while (camel.ends_with('_'))
        camel.remove_suffix(1);
    std::string out;
    for (const char c : camel) {
        if (c >= 'A' && c <= 'Z') {
            out += '_';
            out += static_cast<char>(c - 'A' + 'a');
        } else {
            out += c;
        }
    }
    return out;
}

// Calls f(camelName, snakeName, field) for every field of a body variant.
template <class T, class F>
void forEachField(T& body, F&& f) {
    using Plain = std::remove_const_t<T>;
    // i walks the names while the fold walks the fields, so wireFieldNames and wireFields() must
    // agree in order and length. The comma fold runs from left to right, so each ++i comes after
    // its own call of f and before the next one.
    size_t i = 0;
    std::apply(
        [&](auto&... field) {
            ((f(wire::listItem(Plain::wireFieldNames, i),
                snakeName(wire::listItem(Plain::wireFieldNames, i)), field),
              ++i),
             ...);
        },
        body.wireFields());
}

template <class T>
bool isSecretField(std::string_view camelName) {
    // The lookup uses the camelCase name, not the JSON name. The requires test lets body types
    // that declare no wireSecrets compile too; they have no field to mask.
    if constexpr (requires { T::wireSecrets; }) {
        return wire::listContains(T::wireSecrets, camelName);
    } else {
        return false;
    }
}

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

// [[noreturn]] lets functions with a result, such as textOf, end in this call without a return.
[[noreturn]] void refuse(const std::string& what) {
    throw CoreError::invalidInput(what);
}

// Numbers and booleans are taken as their JSON text: 1234 gives "1234" and true gives "true".
// Null, lists and objects are refused, so a caller that accepts null has to test for it first.
std::string textOf(const json& value, const std::string& name) {
    if (value.is_string())
        return value.get<std::string>();
    if (value.is_number() || value.is_boolean())
        return value.dump();
    refuse("body member \"" + name + "\" must be text");
}

// Takes a whole number from zero up, as a JSON number or as text made of digits; -1, 1.5 and "+5"
// are refused.
template <class N>
N numberOf(const json& value, const std::string& name) {
    uint64_t n = 0;
    if (value.is_number_unsigned()) {
        n = value.get<uint64_t>();
    } else if (value.is_number_integer() && value.get<int64_t>() >= 0) {
        // A value built from a signed C++ integer is not marked unsigned even when it is positive,
        // so it needs this branch.
        n = static_cast<uint64_t>(value.get<int64_t>());
    } else if (value.is_string()) {
        const std::string text = value.get<std::string>();
        // The limit of 19 digits keeps stoull from overflowing: 9999999999999999999 still fits in
        // 64 bits, while a number of 20 digits may not.
        if (text.empty() || text.size() > 19 ||
            text.find_first_not_of("0123456789") != std::string::npos)
            refuse("body member \"" + name + "\" must be a whole number");
        n = std::stoull(text);
    } else {
        refuse("body member \"" + name + "\" must be a whole number");
    }
    // Checked before the cast, which would otherwise wrap: in an 8-bit unsigned field 300 would
    // become 44.
    if (n > std::numeric_limits<N>::max())
        refuse("body member \"" + name + "\" is too large");
    return static_cast<N>(n);
}

// The C++ type of the field selects the branch. Null empties the field in all of them; whether an
// empty field is acceptable is decided later, in readVariant.
template <class V>
void readValue(V& out, const json& value, const std::string& name) {
    if constexpr (std::is_same_v<V, std::string>) {
        out = value.is_null() ? std::string() : textOf(value, name);
    } else if constexpr (std::is_same_v<V, std::optional<std::string>>) {
        if (value.is_null()) {
            out.reset();
        } else {
            std::string text = textOf(value, name);
            // Empty text is stored as no value, so an optional text is never present but empty
            // after reading.
            out = text.empty() ? std::nullopt : std::optional(std::move(text));
        }
    } else if constexpr (IsOptional<V>::value) {
        using N = typename V::value_type;
        // Empty text means no number here; numberOf would refuse it.
        if (value.is_null() || (value.is_string() && value.get<std::string>().empty()))
            out.reset();
        else
            out = numberOf<N>(value, name);
    } else if constexpr (std::is_same_v<V, std::vector<std::string>>) {
        out.clear();
        if (value.is_null())
            return;
        if (value.is_string()) {
            out.push_back(value.get<std::string>());
            return;
        }
        if (!value.is_array())
            refuse("body member \"" + name + "\" must be a list of texts");
        for (const auto& e : value)
            out.push_back(textOf(e, name));
    } else if constexpr (std::is_same_v<V, std::vector<items::LoginUrlDto>>) {
        out.clear();
        if (value.is_null())
            return;
        // One URL or a list is accepted, each as text or as an object with "url": "a", ["a"] and
        // [{"url": "a"}] give the same single entry. Empty URLs are dropped. The match mode is not
        // read from the JSON, each entry gets baseDomain.
        const json list = value.is_array() ? value : json::array({value});
        for (const auto& e : list) {
            std::string url;
            if (e.is_object() && e.contains("url"))
                url = textOf(e["url"], name + ".url");
            else
                url = textOf(e, name);
            if (!url.empty())
                out.push_back({std::move(url), items::UrlMatchModeDto::baseDomain});
        }
    } else {
        // The condition depends on V, so it fails only when a field type without a branch is
        // really used. A new field type needs a branch here and in writeValue.
        static_assert(sizeof(V) == 0, "a body field type without a JSON form");
    }
}

template <class V>
ordered writeValue(const V& v) {
    if constexpr (std::is_same_v<V, std::string> || std::is_same_v<V, std::vector<std::string>>) {
        return v;
    } else if constexpr (IsOptional<V>::value) {
        // A missing value is written as null and not left out, so the output shows every member of
        // the kind.
        return v ? ordered(*v) : ordered(nullptr);
    } else if constexpr (std::is_same_v<V, std::vector<items::LoginUrlDto>>) {
        ordered out = ordered::array();
        for (const auto& u : v)
            out.push_back({{"url", u.url}});
        return out;
    } else {
        static_assert(sizeof(V) == 0, "a body field type without a JSON form");
    }
}

// bodyToJson masks only fields that hold something, so a reader of masked output can still tell an
// empty secret from a set one.
template <class V>
bool hasValue(const V& v) {
    if constexpr (std::is_same_v<V, std::optional<std::string>>)
        return v.has_value() && !v->empty();
    else if constexpr (IsOptional<V>::value)
        return v.has_value();
    else
        return !v.empty();  // strings and lists
}

// --- projects: environments by stage, values as {kind, value}

ordered projectToJson(const items::ItemBodyDto_Project& p, bool mask) {
    ordered envs = ordered::array();
    for (const auto& e : p.environments) {
        ordered links = ordered::array();
        for (const auto& l : e.links)
            links.push_back({{"item_id", l.itemId}, {"label", l.label}});
        envs.push_back({{"stage", e.name},
                        {"base_url", e.baseUrl ? ordered(*e.baseUrl) : ordered(nullptr)},
                        {"links", std::move(links)}});
    }
    ordered vars = ordered::array();
    for (const auto& v : p.variables) {
        ordered values = ordered::array();
        for (const auto& value : v.values) {
            ordered entry = {{"stage", value.stage ? ordered(*value.stage) : ordered(nullptr)}};
            // A reference holds just an item id and a field name, so it is written as it is even
            // when the variable is secret and mask is set. Only literals are masked, and an empty
            // one stays "".
            if (value.refItemId) {
                entry["value"] = {{"kind", "ref"},
                                  {"item_id", *value.refItemId},
                                  {"field", value.refField.value_or("")}};
            } else {
                const std::string text = value.value.value_or("");
                entry["value"] = {
                    {"kind", "literal"},
                    {"value", mask && v.secret && !text.empty() ? std::string(kMask) : text}};
            }
            values.push_back(std::move(entry));
        }
        vars.push_back({{"key", v.key},
                        {"secret", v.secret},
                        {"description", v.description ? ordered(*v.description) : ordered(nullptr)},
                        {"values", std::move(values)}});
    }
    return {{"type", "project"},
            {"repo", p.repo ? ordered(*p.repo) : ordered(nullptr)},
            {"environments", std::move(envs)},
            {"variables", std::move(vars)},
            {"notes", p.notes ? ordered(*p.notes) : ordered(nullptr)}};
}

// Gives a shared null for a missing member, so callers need no test of their own. The result may
// point into object and must not outlive it.
const json& memberOr(const json& object, const char* name) {
    static const json kNull;
    const auto it = object.find(name);
    return it == object.end() ? kNull : *it;
}

std::optional<std::string> optionalText(const json& value, const std::string& name) {
    std::optional<std::string> out;
    readValue(out, value, name);
    return out;
}

// Reads the form that projectToJson writes, and some looser ones. Missing or null lists count as
// empty, but "environments" or "variables" of another type are refused.
items::ItemBodyDto_Project projectFromJson(const json& doc) {
    items::ItemBodyDto_Project p;
    p.repo = optionalText(memberOr(doc, "repo"), "repo");
    p.notes = optionalText(memberOr(doc, "notes"), "notes");
    const json& envs = memberOr(doc, "environments");
    if (!envs.is_null() && !envs.is_array())
        refuse("body member \"environments\" must be a list");
    std::set<std::string> seen;
    for (const auto& e : envs.is_array() ? envs : json::array()) {
        if (!e.is_object())
            refuse("each environment must be an object with \"stage\"");
        projects::ProjectEnvironmentDto env;
        // "name" is used only when "stage" is absent; a "stage" that is null is not replaced by it
        // and ends in the error below.
        const json& stage = e.contains("stage") ? e["stage"] : memberOr(e, "name");
        env.name = optionalText(stage, "environments.stage").value_or("");
        if (env.name.empty())
            refuse("each environment needs \"stage\"");
        // Stages are compared in lower case, so "Prod" and then "prod" is refused as a duplicate.
        // The stored name keeps its spelling.
        if (!seen.insert(base::lowerAscii(env.name)).second)
            refuse("the stage \"" + env.name + "\" is listed twice");
        env.baseUrl = optionalText(memberOr(e, "base_url"), "environments.base_url");
        // Links are read more loosely than environments: anything but a list counts as no links,
        // and entries that are not objects or have no item_id are skipped without an error.
        for (const auto& l : memberOr(e, "links").is_array() ? e["links"] : json::array()) {
            if (!l.is_object())
                continue;
            projects::ProjectLinkDto link;
            link.itemId = optionalText(memberOr(l, "item_id"), "links.item_id").value_or("");
            link.label = optionalText(memberOr(l, "label"), "links.label").value_or("");
            if (!link.itemId.empty())
                env.links.push_back(std::move(link));
        }
        p.environments.push_back(std::move(env));
    }
    const json& vars = memberOr(doc, "variables");
    if (!vars.is_null() && !vars.is_array())
        refuse("body member \"variables\" must be a list");
    for (const auto& v : vars.is_array() ? vars : json::array()) {
        if (!v.is_object())
            refuse("each variable must be an object with \"key\"");
        projects::ProjectVariableDto var;
        var.key = optionalText(memberOr(v, "key"), "variables.key").value_or("");
        if (var.key.empty())
            refuse("each variable needs \"key\"");
        const json& secret = memberOr(v, "secret");
        // Only a real boolean false makes a variable public; a missing flag, or the text "false",
        // leaves it secret, and projectToJson then masks its literals.
        var.secret = secret.is_boolean() ? secret.get<bool>() : true;
        var.description = optionalText(memberOr(v, "description"), "variables.description");
        for (const auto& value : memberOr(v, "values").is_array() ? v["values"] : json::array()) {
            if (!value.is_object())
                refuse("each value of \"" + var.key + "\" must be an object");
            projects::VariableValueDto out;
            out.stage = optionalText(memberOr(value, "stage"), "values.stage");
            const json& inner = memberOr(value, "value");
            // Only the kind "ref" makes a reference, and it needs an item id. Any other object is
            // read as a literal through its inner "value", and plain text works too: "abc" means
            // the same as {"kind": "literal", "value": "abc"}.
            if (inner.is_object() && memberOr(inner, "kind") == "ref") {
                out.refItemId = optionalText(memberOr(inner, "item_id"), "value.item_id");
                out.refField = optionalText(memberOr(inner, "field"), "value.field").value_or("");
                if (!out.refItemId)
                    refuse("a reference value of \"" + var.key + "\" needs \"item_id\"");
            } else if (inner.is_object()) {
                out.value = optionalText(memberOr(inner, "value"), "value.value").value_or("");
            } else {
                out.value = optionalText(inner, "value").value_or("");
            }
            var.values.push_back(std::move(out));
        }
        p.variables.push_back(std::move(var));
    }
    return p;
}

template <size_t I>
items::ItemBodyDto readVariant(const json& doc, std::set<std::string>& known) {
    using T = std::variant_alternative_t<I, Variant>;
    T body{};
    if constexpr (std::is_same_v<T, items::ItemBodyDto_Project>) {
        for (const char* name : {"repo", "environments", "variables", "notes"})
            known.insert(name);
        body = projectFromJson(doc);
    } else {
        forEachField(body, [&](std::string_view, const std::string& name, auto& field) {
            known.insert(name);
            const auto it = doc.find(name);
            if (it != doc.end())
                readValue(field, *it, name);
            if constexpr (std::is_same_v<std::decay_t<decltype(field)>, std::string>) {
                // A plain std::string field is required: a missing member, null and "" all leave
                // it empty and are refused. SSH keys are exempt, so their texts may stay empty
                // here. Optional fields and lists are not checked.
                const bool generated = std::is_same_v<T, items::ItemBodyDto_SshKey>;
                if (field.empty() && !generated) {
                    refuse("a " + std::string(items::ItemBodyDto::kindTextOf(I)) + " needs \"" +
                           name + "\"");
                }
            }
        });
    }
    return items::ItemBodyDto(Variant(std::in_place_index<I>, std::move(body)));
}

template <size_t... I>
items::ItemBodyDto readBody(int32_t tag, const json& doc, std::set<std::string>& known,
                            std::index_sequence<I...>) {
    // The fold compares every index with tag but calls readVariant only for the one that matches.
    // tag must come from kindTag: outside the range nothing would be assigned, and reading *out
    // would be undefined.
    std::optional<items::ItemBodyDto> out;
    ((static_cast<int32_t>(I) == tag ? (void)(out = readVariant<I>(doc, known)) : (void)0), ...);
    return std::move(*out);
}

// Finds the words anywhere in the label, so "API_Key" matches through "key", and so does
// "shipping" through "pin". The label is lowered first, so words added to the list must be in
// lower case.
bool looksSecret(std::string_view label) {
    const std::string lower = base::lowerAscii(label);
    for (const char* word : {"password", "secret", "token", "key", "connection_string", "pin",
                             "passphrase", "credential"}) {
        if (lower.find(word) != std::string::npos)
            return true;
    }
    return false;
}

}  // namespace

bool isSecretFieldType(std::string_view fieldType) {
    return fieldType == "password" || fieldType == "concealed" || fieldType == "otp";
}

// The comparison is exact, with case; no match gives nullopt, which bodyFromJson turns into an
// error that lists the valid kinds.
std::optional<int32_t> kindTag(std::string_view kind) {
    for (int32_t tag = 0; tag < kKinds; ++tag) {
        if (items::ItemBodyDto::kindTextOf(tag) == kind)
            return tag;
    }
    return std::nullopt;
}

std::string kindList() {
    std::string out;
    for (int32_t tag = 0; tag < kKinds; ++tag) {
        if (!out.empty())
            out += ", ";
        out += items::ItemBodyDto::kindTextOf(tag);
    }
    return out;
}

ParsedBody bodyFromJson(const json& doc) {
    if (!doc.is_object())
        refuse("the body must be a JSON object");
    // A body without "type", or with null there, is read as a login.
    std::string kind = "login";
    if (const auto it = doc.find("type"); it != doc.end() && !it->is_null()) {
        if (!it->is_string())
            refuse("body member \"type\" must be a kind name");
        kind = it->get<std::string>();
    }
    const auto tag = kindTag(kind);
    if (!tag)
        refuse("unknown item kind \"" + kind + "\"; kinds: " + kindList());
    std::set<std::string> known = {"type"};
    // This has to run before the loop below, because readBody fills known with the member names of
    // the chosen kind.
    ParsedBody out{readBody(*tag, doc, known, std::make_index_sequence<kKinds>{}), {}};
    uint32_t position = 0;
    // nlohmann::json keeps members sorted by name, so extras come in that order and not in the
    // order of the input. position advances only for members that are kept: with "a" set, "b" null
    // and "c" set, "a" gets 0 and "c" gets 1.
    for (const auto& [name, value] : doc.items()) {
        if (known.contains(name) || value.is_null())
            continue;
        // A nested list or object is kept as its JSON text, so [1,2] becomes the text "[1,2]"
        // instead of being refused by textOf.
        std::string text = value.is_structured() ? value.dump() : textOf(value, name);
        if (text.empty())
            continue;
        out.extras.push_back(
            {name, std::move(text), looksSecret(name) ? "concealed" : "text", position++});
    }
    return out;
}

ordered bodyToJson(const items::ItemBodyDto& body,
                   const std::vector<items::CustomFieldDto>& customFields, bool mask) {
    std::set<std::string> names = {"type"};
    // The visit also fills names, so it must finish before the custom fields are added.
    ordered out = body.visit([&](const auto& b) -> ordered {
        using T = std::decay_t<decltype(b)>;
        if constexpr (std::is_same_v<T, items::ItemBodyDto_Project>) {
            for (const char* name : {"repo", "environments", "variables", "notes"})
                names.insert(name);
            return projectToJson(b, mask);
        } else {
            ordered o = {{"type", std::string(body.kindText())}};
            forEachField(b,
                         [&](std::string_view camel, const std::string& name, const auto& field) {
                             names.insert(name);
                             if (mask && isSecretField<T>(camel) && hasValue(field))
                                 o[name] = std::string(kMask);
                             else
                                 o[name] = writeValue(field);
                         });
            return o;
        }
    });
    for (const auto& c : customFields) {
        // A custom field whose key is already taken is left out: the body's own member wins over
        // it, and of two custom fields with one key the first stays. Since "type" is in names from
        // the start, no custom field can replace the kind.
        if (!names.insert(c.key).second)
            continue;
        out[c.key] = mask && isSecretFieldType(c.fieldType) && !c.value.empty() ? std::string(kMask)
                                                                                : c.value;
    }
    return out;
}

}  // namespace core::native
