#include "socket_protocol/reply_writer.h"

#include <gtest/gtest.h>

#include "socket_protocol/reply_reader.h"

using namespace ipc;

TEST(ReplyWriter, SummaryListValueHasSortedKeysAndNullUsername) {
    const std::vector<CliItemSummary> items = {
        {"1", "GitHub", "login", std::nullopt, {"https://github.com"}, 17, {"dev"}, true},
        {"2", "Note", "secure_note", "bob", {}, -1, {}, false}};
    EXPECT_EQ(
        CliItemSummary::serialize(items).dump(),
        R"([{"ai_readable":true,"id":"1","kind":"login","tags":["dev"],"title":"GitHub","updated_at":17,"urls":["https://github.com"],"username":null},)"
        R"({"ai_readable":false,"id":"2","kind":"secure_note","tags":[],"title":"Note","updated_at":-1,"urls":[],"username":"bob"}])");
}

TEST(ReplyWriter, DetailPrettyFormInDeclarationOrder) {
    CliItemDetail d{"1", "Git\"Hub", "login", "octo", std::nullopt, {"https://github.com"}};
    d.body = nlohmann::json::parse(R"({"type":"login","b":[],"a":{}})");
    d.tags = {};
    d.ai_readable = true;
    EXPECT_EQ(CliItemDetail::to_pretty_json(d),
              "{\n"
              "  \"id\": \"1\",\n"
              "  \"title\": \"Git\\\"Hub\",\n"
              "  \"kind\": \"login\",\n"
              "  \"username\": \"octo\",\n"
              "  \"password\": null,\n"
              "  \"urls\": [\n"
              "    \"https://github.com\"\n"
              "  ],\n"
              "  \"totp_seed\": null,\n"
              "  \"notes\": null,\n"
              "  \"selected_field\": null,\n"
              "  \"selected_field_value\": null,\n"
              "  \"body\": {\n"
              "    \"a\": {},\n"
              "    \"b\": [],\n"
              "    \"type\": \"login\"\n"
              "  },\n"
              "  \"tags\": [],\n"
              "  \"ai_readable\": true,\n"
              "  \"ai_use_only\": false\n"
              "}");
}

TEST(ReplyWriter, EnvelopesRoundTripThroughTheReader) {
    EnvelopeOut<ProjectGetReply> env;
    env.id = "mcp";
    env.ok = true;
    ProjectGetReply p{"p1", "app", "prod", "https://x", false, 1700000000000};
    p.variables.push_back({"K", true, "d", std::nullopt, "use_only", "i", "password", {"dev"}});
    p.links.push_back({"i", "admin", std::nullopt, "login"});
    env.data = p;
    const std::string body = serialize_envelope(env);
    EXPECT_EQ(body.find('\n'), std::string::npos);
    auto back = parse_envelope<ProjectGetReply>(body);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(back.value(), env);

    EXPECT_EQ(serialize_error_envelope(std::string("cli"), "vault_locked"),
              R"({"id":"cli","ok":false,"error":"vault_locked"})");
    EXPECT_EQ(serialize_envelope(
                  EnvelopeOut<StatusReply>{std::nullopt, true, StatusReply{true, false, 1}}),
              R"({"ok":true,"data":{"running":true,"unlocked":false,"protocol_version":1}})");
}
