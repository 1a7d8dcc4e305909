/*
 * Reads typed values out of a tool call's loosely shaped JSON arguments and prepares item bodies
 * for sending. Lookups by name go through member, which turns both a non-object and a missing key
 * into a null pointer, so the readers built on it make one check before testing the type. The list
 * and length readers take the value itself, which the caller looks up first. For a body, body_json
 * works on a copy: normalize_body walks it and asks typed_value about each named text, then the
 * copy is dumped and wiped.
 */
#include "cli/mcp/arguments.h"

#include <limits>

#include "base/ascii.h"
#include "base/utf8.h"

namespace mcp {
namespace {

// The pointer refers into `args`, so it must not outlive that object. A member that is present but
// null still gives a non-null pointer.
const Json* member(const Json& args, std::string_view key) {
    if (!args.is_object())
        return nullptr;
    const auto it = args.find(key);
    return it == args.end() ? nullptr : &*it;
}

bool is_one_of(std::string_view name, std::initializer_list<std::string_view> names) {
    for (const std::string_view n : names) {
        if (n == name)
            return true;
    }
    return false;
}

std::optional<std::uint64_t> parse_u64(std::string_view digits) {
    if (digits.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, because unsigned arithmetic would wrap silently. After
        // 1844674407370955161, a last digit 5 gives the bound 1844674407370955161 and passes, the
        // largest 64-bit value; a 6 lowers the bound to 1844674407370955160 and is refused.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// The typed value a text member becomes, or none to leave the text as it is.
std::optional<Json> typed_value(std::string_view name, const std::string& text) {
    const std::string_view trimmed = base::trimUnicodeWhiteSpace(text);
    if (is_one_of(name, {"port", "imap_port", "smtp_port", "expiry_year", "expiry_month"})) {
        if (trimmed.empty())
            return Json(nullptr);
        std::string_view digits = trimmed;
        // Drops one sign only: "+993" becomes 993, while "++993", "-1" and a lone "+" fail in
        // parse_u64 and stay text.
        if (digits.starts_with('+'))
            digits.remove_prefix(1);
        if (const auto number = parse_u64(digits))
            return Json(*number);
        return std::nullopt;
    }
    // Text other than the two words, such as "yes", falls through to none and is kept as it was.
    if (is_one_of(name, {"hidden", "secret", "protected"})) {
        if (trimmed.empty())
            return Json(nullptr);
        const std::string lowered = base::lowerAscii(trimmed);
        if (lowered == "true")
            return Json(true);
        if (lowered == "false")
            return Json(false);
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> string_arg(const Json& args, std::string_view key) {
    const Json* value = member(args, key);
    if (value == nullptr || !value->is_string())
        return std::nullopt;
    return value->get<std::string>();
}

std::optional<bool> bool_arg(const Json& args, std::string_view key) {
    const Json* value = member(args, key);
    if (value == nullptr || !value->is_boolean())
        return std::nullopt;
    return value->get<bool>();
}

std::optional<std::string> item_selector(const Json& args) {
    // An empty string counts as found and ends the search; a member of another type is passed over
    // for the next alias.
    for (const std::string_view key : {"item", "item_id", "selector", "id"}) {
        if (auto value = string_arg(args, key))
            return value;
    }
    return std::nullopt;
}

std::optional<std::vector<std::string>> string_list_arg(const Json& value) {
    if (!value.is_array())
        return std::nullopt;
    std::vector<std::string> out;
    for (const Json& element : value) {
        if (element.is_string())
            out.push_back(element.get<std::string>());
    }
    return out;
}

std::optional<std::vector<std::string>> tag_list_arg(const Json& value) {
    if (!value.is_array())
        return std::nullopt;
    std::vector<std::string> out;
    for (const Json& element : value) {
        if (!element.is_string())
            continue;
        const std::string_view tag =
            base::trimUnicodeWhiteSpace(element.get_ref<const std::string&>());
        if (!tag.empty())
            out.emplace_back(tag);
    }
    return out;
}

std::optional<std::uint32_t> length_arg(const Json& value) {
    // Fractions and exponents arrive as floating-point numbers and count as absent.
    if (!value.is_number_integer())
        return std::nullopt;
    // The library keeps signed and unsigned integers apart, so each is read in its own type and
    // checked before narrowing. 4294967296 is refused here instead of being cut to 0.
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > std::numeric_limits<std::uint32_t>::max())
            return std::nullopt;
        return static_cast<std::uint32_t>(number);
    }
    const auto number = value.get<std::int64_t>();
    if (number < 0 || number > std::numeric_limits<std::uint32_t>::max())
        return std::nullopt;
    return static_cast<std::uint32_t>(number);
}

std::optional<std::string> first_str_arg(std::initializer_list<std::string_view> names,
                                         const Json& args) {
    for (const std::string_view name : names) {
        const Json* value = member(args, name);
        if (value == nullptr || !value->is_string())
            continue;
        const std::string_view trimmed =
            base::trimUnicodeWhiteSpace(value->get_ref<const std::string&>());
        // A blank value does not end the search: with names item and id, {"item": " ", "id": "x"}
        // gives "x".
        if (!trimmed.empty())
            return std::string(trimmed);
    }
    return std::nullopt;
}

std::string project_label(const Json& args) {
    std::string label = first_str_arg({"name"}, args).value_or("?");
    if (const auto stage = first_str_arg({"stage"}, args))
        label += "/" + *stage;
    return label;
}

void normalize_body(Json& value) {
    if (value.is_array()) {
        for (Json& element : value)
            normalize_body(element);
        return;
    }
    if (!value.is_object())
        return;
    // Only values are replaced, never names, so the iterator stays valid. Strings directly inside
    // an array have no name to judge by and stay text.
    for (auto it = value.begin(); it != value.end(); ++it) {
        if (it->is_string()) {
            if (auto typed = typed_value(it.key(), it->get_ref<const std::string&>())) {
                *it = std::move(*typed);
            }
        } else {
            normalize_body(*it);
        }
    }
}

std::string body_json(std::string_view kind, const Json& body) {
    Json copy = body.is_object() ? body : Json::object();
    normalize_body(copy);
    // Set after the walk, so `kind` replaces a "type" that came with the body.
    copy["type"] = kind;
    // The replace handler puts U+FFFD in place of invalid UTF-8; the default handler would throw.
    std::string text = copy.dump(-1, ' ', false, Json::error_handler_t::replace);
    wipe_value(copy);  // the body may carry secrets
    return text;
}

}  // namespace mcp
