/*
 * Checks the values, errors, links and stage names that resolving a stage gives, using an
 * in-memory project and fake item lookups. lookups() stands in for the item store and project()
 * builds variables that take different paths through the resolver; the tests resolve it for
 * several stages and read single variables back through var(). The item "gone" is linked and
 * referenced but absent from the lookups, which drives the broken-reference and untitled-link
 * cases, so the names in the two fixtures must stay in step.
 */
#include "vault_core/projects/project_resolver.h"

#include <gtest/gtest.h>

#include <map>

#include "vault_core/common/core_error.h"

namespace {

using core::projects::FieldLookup;
using core::projects::ItemLookups;
using core::projects::LinkedItem;
using core::projects::resolveStage;
using namespace core::projects;

// Two items the project can point at: a database with a password and an
// empty host-less server.
ItemLookups lookups() {
    ItemLookups l;
    l.item = [](const std::string& id) -> std::optional<LinkedItem> {
        if (id == "db")
            return LinkedItem{"Orders DB", "database"};
        if (id == "srv")
            return LinkedItem{"Build box", "server"};
        return std::nullopt;
    };
    l.field = [](const std::string& id, const std::string& field) {
        // Both forms of an empty field are present: srv/password holds no value and srv/host holds
        // empty text. A pair not in the map, such as db/token, is a missing field on an item that
        // exists.
        static const std::map<std::pair<std::string, std::string>, std::optional<std::string>>
            fields{{{"db", "password"}, "s3cret"},
                   {{"db", "host"}, "db.internal"},
                   {{"srv", "password"}, std::nullopt},
                   {{"srv", "host"}, ""}};
        FieldLookup out;
        out.itemExists = id == "db" || id == "srv";
        if (auto it = fields.find({id, field}); it != fields.end()) {
            out.fieldExists = true;
            out.value = it->second;
        }
        return out;
    };
    return l;
}

// A value typed in directly; without a stage it is the shared one. The last two members, the
// reference, stay empty.
VariableValueDto literal(std::optional<std::string> stage, std::string value) {
    return {std::move(stage), std::move(value), std::nullopt, std::nullopt};
}

// The mirror of literal(): no text of its own, only the item and field to follow.
VariableValueDto ref(std::optional<std::string> stage, std::string item, std::string field) {
    return {std::move(stage), std::nullopt, std::move(item), std::move(field)};
}

ItemBodyDto_Project project() {
    ItemBodyDto_Project p;
    p.environments = {
        {"production", "https://shop.example", {{"db", "primary"}, {"gone", "old"}}, true},
        {"staging", std::nullopt, {}, false},
        {"development", std::nullopt, {}, false}};
    // The "Development" value differs in case from the stage "development", so it is found only by
    // the resolver's case-insensitive pass.
    p.variables = {
        {"API_URL",
         false,
         "where the API lives",
         {literal("production", "https://api.example"), literal(std::nullopt, "http://localhost")}},
        {"DB_PASSWORD", true, std::nullopt, {ref("production", "db", "password")}},
        {"STAGING_ONLY",
         false,
         std::nullopt,
         {literal("staging", "x"), literal("Development", "y")}},
        {"MISSING_ITEM", true, std::nullopt, {ref(std::nullopt, "gone", "password")}},
        {"MISSING_FIELD", true, std::nullopt, {ref(std::nullopt, "db", "token")}},
        {"EMPTY_FIELD", true, std::nullopt, {ref(std::nullopt, "srv", "password")}},
        {"EMPTY_TEXT_FIELD", false, std::nullopt, {ref(std::nullopt, "srv", "host")}},
    };
    return p;
}

const ResolvedVariableDto& var(const ResolvedStageDto& s, const std::string& key) {
    for (const auto& v : s.variables) {
        if (v.key == key)
            return v;
    }
    // Throwing makes a misspelt key fail the test, as there is no variable to return a reference
    // to.
    throw std::runtime_error("no variable " + key);
}

TEST(ProjectResolver, EachVariableGetsItsValueOrTheReasonItHasNone) {
    const auto s = resolveStage("p1", "Shop", project(), "production", lookups());
    EXPECT_EQ(s.projectId, "p1");
    EXPECT_EQ(s.project, "Shop");
    EXPECT_EQ(s.stage, "production");
    EXPECT_EQ(s.baseUrl, "https://shop.example");
    EXPECT_TRUE(s.protected_);
    // Seven variables go in and seven come out: those without a value are kept, with an error.
    ASSERT_EQ(s.variables.size(), 7u);

    struct Case {
        std::string key;
        std::optional<std::string> value;
        std::optional<std::string> error;
    };
    const Case cases[] = {
        {"API_URL", "https://api.example", std::nullopt},  // its own value wins over the shared one
        {"DB_PASSWORD", "s3cret", std::nullopt},           // a reference followed
        {"STAGING_ONLY", std::nullopt, "unset"},
        {"MISSING_ITEM", std::nullopt, "broken_ref"},
        {"MISSING_FIELD", std::nullopt, "broken_ref"},
        {"EMPTY_FIELD", std::nullopt, "field_empty"},
        {"EMPTY_TEXT_FIELD", std::nullopt, "field_empty"},
    };
    for (const auto& c : cases) {
        const auto& v = var(s, c.key);
        // Value and error are both compared, so a variable carrying a value beside its error fails
        // too.
        EXPECT_EQ(v.value, c.value) << c.key;
        EXPECT_EQ(v.error, c.error) << c.key;
    }
    EXPECT_EQ(var(s, "API_URL").description, "where the API lives");
    EXPECT_TRUE(var(s, "DB_PASSWORD").secret);
    EXPECT_EQ(var(s, "DB_PASSWORD").refItemId, "db");
    EXPECT_EQ(var(s, "DB_PASSWORD").refField, "password");
    // The stages that do have a value, in the project's order and spelling.
    EXPECT_EQ(var(s, "STAGING_ONLY").alsoSetIn,
              (std::vector<std::string>{"staging", "development"}));
    // The other stages are collected for an unset variable only.
    EXPECT_TRUE(var(s, "API_URL").alsoSetIn.empty());
}

// The link to "db" takes title and kind from the lookup; the one to "gone" stays in the list with
// its label but unnamed.
TEST(ProjectResolver, LinksAreNamedAndABrokenOneHasNoTitle) {
    const auto s = resolveStage("p1", "Shop", project(), "production", lookups());
    ASSERT_EQ(s.links.size(), 2u);
    EXPECT_EQ(s.links[0].itemId, "db");
    EXPECT_EQ(s.links[0].label, "primary");
    EXPECT_EQ(s.links[0].title, "Orders DB");
    EXPECT_EQ(s.links[0].kind, "database");
    EXPECT_EQ(s.links[1].label, "old");
    EXPECT_FALSE(s.links[1].title);
    EXPECT_FALSE(s.links[1].kind);
}

TEST(ProjectResolver, TheSharedValueServesStagesWithoutTheirOwn) {
    // Asked for in capitals to exercise the case-insensitive stage match.
    const auto s = resolveStage("p1", "Shop", project(), "STAGING", lookups());
    EXPECT_EQ(s.stage, "staging");  // the project's spelling
    EXPECT_EQ(var(s, "API_URL").value, "http://localhost");
    EXPECT_EQ(var(s, "STAGING_ONLY").value, "x");
    // Its one value belongs to production, and there is no shared one to fall back on.
    EXPECT_EQ(var(s, "DB_PASSWORD").error, "unset");
    EXPECT_EQ(var(s, "DB_PASSWORD").alsoSetIn, (std::vector<std::string>{"production"}));
    // A value stored under another spelling of the stage still belongs to it.
    EXPECT_EQ(
        var(resolveStage("p1", "Shop", project(), "development", lookups()), "STAGING_ONLY").value,
        "y");
}

TEST(ProjectResolver, AnUnknownStageIsNotFound) {
    try {
        resolveStage("p1", "Shop", project(), "qa", lookups());
        // Reached only when resolveStage() returned instead of throwing.
        FAIL() << "expected notFound";
    } catch (const core::CoreError& e) {
        EXPECT_EQ(e.kind(), core::CoreError::Kind::notFound);
    }
}

}  // namespace
