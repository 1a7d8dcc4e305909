/*
 * Finds the first text or list in a create or update request that exceeds its bound and words the
 * refusal. Named fields are measured one by one, while a JSON body is first capped as a whole,
 * then parsed and walked recursively by checkValue(). The checks stop at the first failure, and
 * request kinds other than these two pass with no complaint.
 */
#include "vault_core/native/write_bounds.h"

#include <nlohmann/json.hpp>
#include <set>

namespace core::native {
namespace {

using ipc::kinds::CliCreate;
using ipc::kinds::CliUpdate;

// The members of a body that are shown in lists and suggestions.
bool isShort(const std::string& name) {
    static const std::set<std::string> kShort = {"title", "username", "url",  "urls",
                                                 "email", "host",     "tags", "totp"};
    return kShort.contains(name);
}

// The limit itself still fits: a title of 2048 bytes passes, one of 2049 is refused. Sizes are
// bytes, not characters.
std::optional<std::string> tooLong(const std::string& what, size_t size, size_t limit) {
    if (size <= limit)
        return std::nullopt;
    return "invalid input: " + what + " is " + std::to_string(size) + " bytes; at most " +
           std::to_string(limit) + " fit";
}

std::optional<std::string> checkText(const std::string& what, const std::optional<std::string>& v,
                                     bool shortText) {
    return v ? tooLong(what, v->size(), shortText ? kMaxShortText : kMaxLongText) : std::nullopt;
}

std::optional<std::string> checkValue(const std::string& name, const nlohmann::json& v,
                                      bool shortText) {
    if (v.is_string())
        return checkText("`" + name + "`", v.get<std::string>(), shortText);
    if (v.is_array() && v.size() > kMaxListEntries) {
        return "invalid input: `" + name + "` has " + std::to_string(v.size()) +
               " entries; at most " + std::to_string(kMaxListEntries) + " fit";
    }
    if (v.is_array() || v.is_object()) {
        for (auto it = v.begin(); it != v.end(); ++it) {
            // A list entry goes by the list's own name, and shortness is inherited downwards: in
            // {"urls": [{"note": "..."}]} the note is held to 2048 bytes, though a top-level note
            // may have 65536.
            const std::string inner = v.is_object() ? it.key() : name;
            if (auto e = checkValue(inner, *it, shortText || isShort(inner)))
                return e;
        }
    }
    return std::nullopt;
}

std::optional<std::string> checkBody(const std::optional<std::string>& body) {
    if (!body)
        return std::nullopt;
    if (auto e = tooLong("the body", body->size(), kMaxBodyJson))
        return e;
    // Parsed without exceptions; malformed text comes back discarded and gets no size complaint.
    const auto doc = nlohmann::json::parse(*body, nullptr, false);
    return doc.is_discarded() ? std::nullopt : checkValue("body", doc, false);
}

}  // namespace

std::optional<std::string> oversizedWrite(const ipc::NativeRequestKind& kind) {
    if (const auto* c = std::get_if<CliCreate>(&kind)) {
        // The title is wrapped in an optional so that the tuples share one type, as the braced
        // list needs.
        for (const auto& [what, value, shortText] :
             {std::tuple{"the title", std::optional(c->title), true},
              std::tuple{"the user name", c->username, true}, std::tuple{"the url", c->url, true},
              std::tuple{"the one-time code seed", c->totp, true},
              std::tuple{"the password", c->password, false},
              std::tuple{"the notes", c->notes, false}}) {
            if (auto e = checkText(what, value, shortText))
                return e;
        }
        if (c->tags) {
            if (auto e = checkValue("tags", nlohmann::json(*c->tags), true))
                return e;
        }
        return checkBody(c->body_json);
    }
    if (const auto* u = std::get_if<CliUpdate>(&kind)) {
        if (auto e = checkText("the new " + u->field, u->value, isShort(u->field)))
            return e;
        return checkBody(u->body_json);
    }
    return std::nullopt;
}

}  // namespace core::native
