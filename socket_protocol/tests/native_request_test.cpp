/*
 * Pins the exact JSON text of native requests and the server's reading of it. Each request kind is
 * serialized, compared byte for byte with a literal, then parsed back and compared with the
 * original value. Further tests cover the members that identify the caller, text escaping, and the
 * messages for malformed requests. Because whole strings are compared, a change in member order or
 * in how an absent value is written fails here even if the JSON means the same.
 */
#include "socket_protocol/native_request.h"

#include <gtest/gtest.h>

using namespace ipc;
using namespace ipc::kinds;

namespace {

// The request holds only a pointer to the kind, so the kind must live until serialize returns.
// Callers here pass a named value or a table entry.
std::string body(const NativeRequestKind& kind, std::string id = "cli") {
    NativeRequest request{std::move(id)};
    request.kind = &kind;
    return NativeRequest::serialize(request);
}

// One request kind and the whole body expected for it, with the id that body() uses by default.
struct Case {
    NativeRequestKind kind;
    const char* expected;
};

}  // namespace

TEST(NativeRequest, EveryKindByteForByte) {
    // Absent members follow two conventions, and the table fixes which applies where. Some are
    // written as null, such as `kind` of cli_list, `field` of cli_get and `username` of
    // cli_create. Others are left out, such as `for_run` when false and `totp`, `body_json` and
    // `tags` of cli_create. An empty list is not an absent one: `tags` and `keys` then appear as
    // []. Likewise `secret` of project_set_var has three states: left out, false and true. The
    // values are given by position, so reordering a struct's members shifts them.
    const Case cases[] = {
        {GetStatus{}, R"({"id":"cli","type":"get_status"})"},
        {CliList{}, R"({"id":"cli","type":"cli_list","kind":null})"},
        {CliList{"login"}, R"({"id":"cli","type":"cli_list","kind":"login"})"},
        {CliSearch{"git"}, R"({"id":"cli","type":"cli_search","query":"git"})"},
        {AiFillLogin{"GitHub"}, R"({"id":"cli","type":"ai_fill_login","selector":"GitHub"})"},
        {AiFillLogin{"GitHub", "https://github.com/login"},
         R"({"id":"cli","type":"ai_fill_login","selector":"GitHub","url":"https://github.com/login"})"},
        {CliGet{"gh"}, R"({"id":"cli","type":"cli_get","selector":"gh","field":null})"},
        {CliGet{"gh", "password", true},
         R"({"id":"cli","type":"cli_get","selector":"gh","field":"password","for_run":true})"},
        {CliRemotePoll{"abc"}, R"({"id":"cli","type":"cli_remote_poll","wake_id":"abc"})"},
        {CliResolveRef{"op://gh/password"},
         R"({"id":"cli","type":"cli_resolve_ref","reference":"op://gh/password"})"},
        {CliResolveRef{"project://p/s/K", true},
         R"({"id":"cli","type":"cli_resolve_ref","reference":"project://p/s/K","for_run":true})"},
        {CliCreate{"T"},
         R"({"id":"cli","type":"cli_create","title":"T","username":null,"password":null,"url":null,"notes":null})"},
        {CliCreate{"T", "u", "p", "https://x", "n", "JBSWY3DP", R"({"type":"login"})",
                   std::vector<std::string>{"a", "b"}},
         R"({"id":"cli","type":"cli_create","title":"T","username":"u","password":"p","url":"https://x","notes":"n","totp":"JBSWY3DP","body_json":"{\"type\":\"login\"}","tags":["a","b"]})"},
        {CliCreate{"T", {}, {}, {}, {}, {}, {}, std::vector<std::string>{}},
         R"({"id":"cli","type":"cli_create","title":"T","username":null,"password":null,"url":null,"notes":null,"tags":[]})"},
        {CliUpdate{"gh", "password", "new"},
         R"({"id":"cli","type":"cli_update","selector":"gh","field":"password","value":"new"})"},
        {CliUpdate{"gh", "", "", "{}"},
         R"({"id":"cli","type":"cli_update","selector":"gh","field":"","value":"","body_json":"{}"})"},
        {CliDelete{"gh"}, R"({"id":"cli","type":"cli_delete","selector":"gh"})"},
        {ProjectList{}, R"({"id":"cli","type":"project_list"})"},
        {ProjectGet{"app", "prod", false},
         R"({"id":"cli","type":"project_get","name":"app","stage":"prod","with_values":false})"},
        {ProjectGet{"app", "prod", true, std::vector<std::string>{}, true},
         R"({"id":"cli","type":"project_get","name":"app","stage":"prod","with_values":true,"keys":[],"for_run":true})"},
        {ProjectGet{"app", "prod", true, std::vector<std::string>{"A", "B"}},
         R"({"id":"cli","type":"project_get","name":"app","stage":"prod","with_values":true,"keys":["A","B"]})"},
        {ProjectSetVar{"app", "K"},
         R"({"id":"cli","type":"project_set_var","name":"app","key":"K"})"},
        {ProjectSetVar{"app", "K", "dev", "v", "item", "password", false, "d"},
         R"({"id":"cli","type":"project_set_var","name":"app","key":"K","stage":"dev","literal":"v","ref_item":"item","ref_field":"password","secret":false,"description":"d"})"},
        {ProjectSetVar{"app", "K", {}, {}, {}, {}, true},
         R"({"id":"cli","type":"project_set_var","name":"app","key":"K","secret":true})"},
        {ProjectRemoveVar{"app", "K"},
         R"({"id":"cli","type":"project_remove_var","name":"app","key":"K"})"},
        {ProjectRemoveVar{"app", "K", "dev"},
         R"({"id":"cli","type":"project_remove_var","name":"app","key":"K","stage":"dev"})"},
        {ProjectSetEnv{"app", "dev"},
         R"({"id":"cli","type":"project_set_env","name":"app","stage":"dev"})"},
        {ProjectSetEnv{"app", "dev", "https://dev"},
         R"({"id":"cli","type":"project_set_env","name":"app","stage":"dev","base_url":"https://dev"})"},
        {ProjectLink{"app", "dev", "gh", "admin"},
         R"({"id":"cli","type":"project_link","name":"app","stage":"dev","item":"gh","label":"admin"})"},
        {ProjectUnlink{"app", "dev", "gh"},
         R"({"id":"cli","type":"project_unlink","name":"app","stage":"dev","item":"gh"})"},
        {ProjectCapture{"app", "dev", "DB", "{}", "db"},
         R"({"id":"cli","type":"project_capture","name":"app","stage":"dev","title":"DB","body_json":"{}","label":"db"})"},
        {ProjectCapture{"app", "dev", "DB", "{}", "db", "DB_URL", "url"},
         R"({"id":"cli","type":"project_capture","name":"app","stage":"dev","title":"DB","body_json":"{}","label":"db","as_variable":"DB_URL","ref_field":"url"})"},
        {ProjectGrant{"app", "prod", 3600},
         R"({"id":"cli","type":"project_grant","name":"app","stage":"prod","seconds":3600})"},
        {CliGenerate{},
         R"({"id":"cli","type":"cli_generate","length":null,"lowercase":null,"uppercase":null,"digits":null,"symbols":null,"exclude_ambiguous":null})"},
        {CliGenerate{20, true, false, true, false, true},
         R"({"id":"cli","type":"cli_generate","length":20,"lowercase":true,"uppercase":false,"digits":true,"symbols":false,"exclude_ambiguous":true})"},
    };
    for (const auto& c : cases) {
        // Names the failing row by its expected text, since all rows share the same assertions.
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(body(c.kind), c.expected);
        // The server reads back exactly what was written.
        const ParsedRequest back = parse_native_request(body(c.kind));
        // Compares the whole kind, so a member that is written but lost or altered in reading
        // fails even though the text above matched.
        EXPECT_EQ(back.kind, c.kind);
        EXPECT_EQ(back.id, "cli");
    }
}

// The members before `type` say who is asking. Those without a value are left out, never written
// as null.
TEST(NativeRequest, IdentityMembersInOrder) {
    const NativeRequestKind kind = CliSearch{"x"};
    // By position these are id, token, client, term, project and kind. The term is empty here, so
    // the text goes from `client` straight to `project`.
    NativeRequest request{"mcp", "tok", "Claude Desktop", std::nullopt, "repo", &kind};
    EXPECT_EQ(
        NativeRequest::serialize(request),
        R"({"id":"mcp","token":"tok","client":"Claude Desktop","project":"repo","type":"cli_search","query":"x"})");
    // Now only the term is set besides the id, and it too comes before `type`.
    request = NativeRequest{"cli", std::nullopt, std::nullopt, "123:", std::nullopt, &kind};
    EXPECT_EQ(NativeRequest::serialize(request),
              R"({"id":"cli","term":"123:","type":"cli_search","query":"x"})");
    const ParsedRequest back = parse_native_request(NativeRequest::serialize(request));
    EXPECT_EQ(back.term, "123:");
    // A member that was left out must come back as absent, not as an empty text.
    EXPECT_FALSE(back.token.has_value());
}

TEST(NativeRequest, TextEscaping) {
    // The length is in bytes: thirteen single-byte characters, from q to the space, and two
    // Chinese characters of three bytes each make 19. It has to change along with the text, or the
    // string is cut short or reads past the literal.
    const NativeRequestKind kind = CliSearch{std::string("q\"\\/\b\t\n\f\r\x01\x1f\x7f 中文", 19)};
    EXPECT_EQ(body(kind),
              "{\"id\":\"cli\",\"type\":\"cli_search\",\"query\":"
              "\"q\\\"\\\\/\\b\\t\\n\\f\\r\\u0001\\u001f\x7f \xe4\xb8\xad\xe6\x96\x87\"}");
    EXPECT_EQ(parse_native_request(body(kind)).kind, kind);
}

TEST(NativeRequest, ServerRefusesMalformedRequests) {
    // The rows go from the outer shape inwards: not an object, a missing id, an unknown type, a
    // missing member, then members of the wrong type or range. 4294967296 is 2^32, one more than
    // an unsigned 32-bit integer can hold. For a bad list element the message names the list's own
    // field, `keys`, and the type its elements must have.
    const struct {
        const char* body;
        const char* message;
    } cases[] = {
        {R"([1])", "invalid request: not a JSON object"},
        {R"({"type":"get_status"})", "invalid request: missing field `id`"},
        {R"({"id":"cli","type":"nope"})", "invalid request: unknown type `nope`"},
        {R"({"id":"cli","type":"cli_get"})", "invalid request: missing field `selector`"},
        {R"({"id":"cli","type":"cli_get","selector":5})",
         "invalid request: field `selector` must be a string"},
        {R"({"id":"cli","type":"project_grant","name":"a","stage":"b","seconds":-1})",
         "invalid request: field `seconds` must be an unsigned integer"},
        {R"({"id":"cli","type":"cli_generate","length":4294967296})",
         "invalid request: field `length` must be an unsigned 32-bit integer"},
        {R"({"id":"cli","type":"project_get","name":"a","stage":"b","with_values":true,"keys":[1]})",
         "invalid request: field `keys` must be a string"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        // Caught by hand because the message is checked as well as the exception type. ADD_FAILURE
        // is reached only if parsing returns normally.
        try {
            parse_native_request(c.body);
            ADD_FAILURE() << "accepted";
        } catch (const RequestParseError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    // Text that is not complete JSON must raise the same exception type as a wrong member does.
    // Only the type is checked here, not the message.
    EXPECT_THROW(parse_native_request("{"), RequestParseError);
}
