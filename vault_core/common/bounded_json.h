#pragma once

// JSON that arrives from outside this device (a sync location, the relay, a
// LAN peer, an imported file, an envelope) is parsed here and nowhere else:
// its size and nesting are checked before the parser runs, so nothing later
// (a copy, a dump, a comparison: all recursive) walks a value deeper than
// kMaxJsonDepth, and a document larger than its caller expects is refused
// before it takes memory.
//
//   const auto doc = core::parseBoundedJson(text, {.maxBytes = 64 * 1024});
//   if (!doc) ... refused: too large, too deep or not JSON
//
//   JsonRefusal why;
//   const auto doc = core::parseBoundedJson(text, limits, &why);  // to say which

#include <cstddef>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace core {

// Deeper than anything this program or the formats it reads ever nest.
inline constexpr size_t kMaxJsonDepth = 64;

struct JsonLimits {
    size_t maxBytes = 0;
    size_t maxDepth = kMaxJsonDepth;
};

enum class JsonRefusal { tooLarge, tooDeep, notJson };

// The deepest nesting of arrays and objects in `text`, counted without
// parsing it (brackets inside strings do not count).
size_t jsonNestingDepth(std::string_view text);

// The document, or none when `text` is larger or nests deeper than `limits`
// allow, or is not JSON (`why`, when given, says which).
template <class Json = nlohmann::json>
std::optional<Json> parseBoundedJson(std::string_view text, const JsonLimits& limits,
                                     JsonRefusal* why = nullptr) {
    const auto refuse = [&](JsonRefusal r) -> std::optional<Json> {
        if (why != nullptr)
            *why = r;
        return std::nullopt;
    };
    if (text.size() > limits.maxBytes)
        return refuse(JsonRefusal::tooLarge);
    if (jsonNestingDepth(text) > limits.maxDepth)
        return refuse(JsonRefusal::tooDeep);
    Json doc = Json::parse(text, nullptr, false);
    if (doc.is_discarded())
        return refuse(JsonRefusal::notJson);
    return doc;
}

}  // namespace core
