#include "vault_core/native/item_reference.h"

#include <gtest/gtest.h>

#include "vault_core/common/core_error.h"

namespace core::native::item_layer {
namespace {

TEST(ValueReference, FieldReferencesSplitAtTheLastSlash) {
    const std::pair<const char*, FieldReference> cases[] = {
        {"op://GitHub/password", {std::nullopt, std::nullopt, "GitHub", "password"}},
        {"op://Work/GitHub/password", {"Work", "GitHub", "Work/GitHub", "password"}},
        // A title with a slash in it stays whole after the vault segment.
        {"op://Work/a/b/token", {"Work", "a/b", "Work/a/b", "token"}},
        {"op://Work//token", {"Work", "", "Work/", "token"}},
    };
    for (const auto& [text, want] : cases) {
        const auto got = parseValueReference(text);
        ASSERT_TRUE(std::holds_alternative<FieldReference>(got)) << text;
        EXPECT_EQ(std::get<FieldReference>(got), want) << text;
    }
}

TEST(ValueReference, VariableReferencesTakeStageAndKeyFromTheEnd) {
    const std::pair<const char*, VariableReference> cases[] = {
        {"project://api/production/DB_URL", {"api", "production", "DB_URL"}},
        {"project://team/api/prod/DB_URL", {"team/api", "prod", "DB_URL"}},
    };
    for (const auto& [text, want] : cases) {
        const auto got = parseValueReference(text);
        ASSERT_TRUE(std::holds_alternative<VariableReference>(got)) << text;
        EXPECT_EQ(std::get<VariableReference>(got), want) << text;
    }
}

TEST(ValueReference, MalformedReferencesNameTheForm) {
    const std::pair<const char*, const char*> cases[] = {
        {"GitHub/password", "op://item/field"},
        {"op://password", "op://item/field"},
        {"op://GitHub/", "op://item/field"},
        {"op:///password", "op://item/field"},
        {"project://api/DB_URL", "project://project/stage/VARIABLE"},
        {"project://api//DB_URL", "project://project/stage/VARIABLE"},
        {"project://api/prod/", "project://project/stage/VARIABLE"},
        {"project:///prod/DB_URL", "project://project/stage/VARIABLE"},
    };
    for (const auto& [text, form] : cases) {
        try {
            parseValueReference(text);
            ADD_FAILURE() << text << " was accepted";
        } catch (const CoreError& e) {
            EXPECT_EQ(e.kind(), CoreError::Kind::invalidInput) << text;
            EXPECT_NE(std::string(e.what()).find(form), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace core::native::item_layer
