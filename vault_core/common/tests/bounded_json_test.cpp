/*
 * Exercises the nesting count both directly and through the parser, mostly with documents right at
 * a limit or far beyond it.
 */
#include "vault_core/common/bounded_json.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using core::JsonRefusal;
using core::parseBoundedJson;

// nested(2) gives [[]], and a depth of 0 gives an empty string.
std::string nested(size_t depth, char open = '[', char close = ']') {
    return std::string(depth, open) + std::string(depth, close);
}

TEST(BoundedJson, RefusesWhatIsTooLargeTooDeepOrNotJsonAndSaysWhich) {
    // {"a": 1} is 8 bytes, so a limit of 7 refuses it by one byte. The row of 100,000 braces is
    // not valid JSON either, but depth is checked before parsing, so the answer is tooDeep.
    const struct {
        std::string text;
        size_t maxBytes;
        std::optional<JsonRefusal> refused;
    } cases[] = {
        {R"({"a": [1, {"b": "c"}]})", 100, std::nullopt},
        {R"({"a": 1})", 7, JsonRefusal::tooLarge},
        {nested(64), 1000, std::nullopt},
        {nested(65), 1000, JsonRefusal::tooDeep},
        {"[" + nested(100'000, '{', '}') + "]", 1'000'000, JsonRefusal::tooDeep},
        // Brackets inside strings are text, escaped quotes do not end them.
        {R"(["[[[[", "\"[[[[", "\\", {"k": "}}}}"}])", 100, std::nullopt},
        {R"({"a": )", 100, JsonRefusal::notJson},
        {"", 100, JsonRefusal::notJson},
    };
    for (const auto& c : cases) {
        JsonRefusal why = JsonRefusal::notJson;
        const auto doc = parseBoundedJson(c.text, {.maxBytes = c.maxBytes, .maxDepth = 64}, &why);
        EXPECT_EQ(doc.has_value(), !c.refused.has_value()) << c.text.substr(0, 40);
        // An accepted document leaves the reason untouched, so it is compared for refusals only.
        if (c.refused) {
            EXPECT_EQ(why, *c.refused) << c.text.substr(0, 40);
        }
    }
}

TEST(BoundedJson, CountsNestingOutsideStringsOnly) {
    EXPECT_EQ(core::jsonNestingDepth(R"({"a": [[1], {"b": "[[[["}]})"), 3u);
    EXPECT_EQ(core::jsonNestingDepth(R"("\"{{{")"), 0u);
    EXPECT_EQ(core::jsonNestingDepth(nested(100'000)), 100'000u);
}

TEST(BoundedJson, KeepsMemberOrderForAnOrderedDocument) {
    // The default nlohmann::json sorts its keys and would put "a" first.
    const auto doc =
        parseBoundedJson<nlohmann::ordered_json>(R"({"z": 1, "a": 2})", {.maxBytes = 100});
    ASSERT_TRUE(doc.has_value());
    EXPECT_EQ(doc->begin().key(), "z");
}

}  // namespace
