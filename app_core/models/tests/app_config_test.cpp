/*
 * Checks how the app configuration is read from JSON, written back and used to decide whether an
 * update is needed. The release tests start from one valid record and change a few members, so a
 * failure points at the changed member. They separate two kinds of bad input: a text that breaks a
 * rule yields no release, while a version of the wrong type throws std::invalid_argument. Later
 * tests cover the round trip through text and the comparison of version numbers.
 */
#include <gtest/gtest.h>

#include "app_core/models/app_config.h"

using namespace tessaro;
using nlohmann::json;

namespace {

const char* kDigest = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

json release(json changes = json::object()) {
    json r = {{"version", "2.1.0"}, {"url", "https://example.com/t.dmg"}, {"sha256", kDigest}};
    // Members in changes overwrite those of the base record, and new ones such as size or notes
    // are added.
    r.update(changes);
    return r;
}

TEST(AppConfigTest, ReleaseValidation) {
    struct Case {
        const char* what;
        json latest;
        bool valid;
    } cases[] = {
        {"valid", release(), true},
        {"plain HTTP url", release({{"url", "http://example.com/t.dmg"}}), false},
        {"bad digest", release({{"sha256", "abc"}}), false},
        {"five version groups", release({{"version", "1.2.3.4.5"}}), false},
        {"empty version", release({{"version", " "}}), false},
        {"build suffix", release({{"version", "2.1.0+45"}}), true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LatestRelease::fromJson(c.latest).has_value(), c.valid) << c.what;
    EXPECT_THROW(LatestRelease::fromJson(release({{"version", 2}})), std::invalid_argument);
}

TEST(AppConfigTest, ReleaseFields) {
    auto r = LatestRelease::fromJson(
        release({{"sha256", "  0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF "},
                 {"size", 0},
                 {"notes", "  "}}));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->sha256, kDigest);  // trimmed and lower-cased
    EXPECT_FALSE(r->size.has_value());
    EXPECT_FALSE(r->notes.has_value());
    // A fractional size is dropped without rejecting the release around it, just like the zero
    // size above.
    EXPECT_FALSE(LatestRelease::fromJson(release({{"size", 12.5}}))->size.has_value());
    EXPECT_EQ(LatestRelease::fromJson(release({{"size", 1024}, {"notes", " fixes "}}))->notes,
              "fixes");
}

TEST(AppConfigTest, DocumentParsing) {
    const json doc = {{"min_version", " 2.0 "},
                      {"latest", release({{"url", "http://insecure"}})},
                      {"announcement", {{"id", 7}, {"text", "Hi"}, {"url", nullptr}}}};
    const AppConfig c = AppConfig::fromJson(doc);
    EXPECT_EQ(c.minVersion, "2.0");
    EXPECT_FALSE(c.latest.has_value());  // an invalid release is dropped, the rest stays
    ASSERT_TRUE(c.announcement);
    // The number 7 is turned into text, the absent level becomes info and the null url becomes
    // empty text.
    EXPECT_EQ(c.announcement->id, "7");
    EXPECT_EQ(c.announcement->level, "info");
    EXPECT_EQ(c.announcement->url, "");
    EXPECT_THROW(AppConfig::fromJson({{"min_version", 3}}), std::invalid_argument);
}

TEST(AppConfigTest, NullMembersCountAsMissing) {
    const AppConfig written{std::nullopt, LatestRelease::fromJson(release()), std::nullopt};
    const json cached = written.toJson();
    EXPECT_TRUE(cached["min_version"].is_null());
    EXPECT_TRUE(cached["announcement"].is_null());
    EXPECT_EQ(AppConfig::fromJson(json::parse(cached.dump())), written);
    EXPECT_EQ(AppConfig::fromJson(
                  json::parse(R"({"min_version":null,"latest":null,"announcement":null})")),
              AppConfig{});
}

TEST(AppConfigTest, WrittenFormKeepsItsMemberOrder) {
    const AppConfig c =
        AppConfig::fromJson({{"announcement", {{"text", "t"}}}, {"min_version", "1.0"}});
    // The texts are compared, so order counts: the input names announcement first and the default
    // nlohmann::json would sort keys alphabetically, yet min_version must lead. An empty latest is
    // written as null, whereas a release leaves out its missing size and notes.
    EXPECT_EQ(
        c.toJson().dump(),
        R"({"min_version":"1.0","latest":null,"announcement":{"id":"","text":"t","level":"info","url":""}})");
    const auto r = LatestRelease::fromJson(release());
    EXPECT_EQ(r->toJson().dump(),
              std::string(R"({"version":"2.1.0","url":"https://example.com/t.dmg","sha256":")") +
                  kDigest + "\"}");
}

TEST(AppConfigTest, Versions) {
    EXPECT_EQ(AppConfig::parseVersion("1.2.3.4"), (QList<int>{1, 2, 3, 4}));
    EXPECT_EQ(AppConfig::parseVersion(" 3.1 +build"), (QList<int>{3, 1}));
    EXPECT_FALSE(AppConfig::parseVersion("v1.2"));
    EXPECT_FALSE(AppConfig::parseVersion(""));
    EXPECT_FALSE(AppConfig::parseVersion("1..2"));
    // Missing groups count as zero and groups compare as numbers, not text, so 1.10 beats 1.9.9.
    EXPECT_EQ(AppConfig::compareVersions({1, 2}, {1, 2, 0}), 0);
    EXPECT_EQ(AppConfig::compareVersions({1, 10}, {1, 9, 9}), 1);
    EXPECT_EQ(AppConfig::compareVersions({1}, {1, 0, 1}), -1);

    const AppConfig min{QString("2.1.0+45"), {}, {}};
    EXPECT_TRUE(min.needsUpdate("2.0.9"));
    EXPECT_FALSE(min.needsUpdate("2.1"));
    // An unreadable version on either side asks for no update, and neither does a missing minimum.
    EXPECT_FALSE(min.needsUpdate("garbage"));
    const AppConfig lettered{QString("v2.0"), {}, {}};
    EXPECT_FALSE(lettered.needsUpdate("0.1"));
    EXPECT_FALSE(AppConfig{}.needsUpdate("0.1"));
}

}  // namespace
