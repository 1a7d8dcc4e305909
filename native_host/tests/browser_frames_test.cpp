/*
 * Checks two functions that work on the raw text of a browser frame: one builds the reply the host
 * gives by itself, the other names a member that a browser frame may not carry. Both tests walk a
 * table of bodies and compare with an exact result, so a change of spacing or member order in the
 * reply fails too. A failing case prints its body.
 */
#include "native_host/browser_frames.h"

#include <gtest/gtest.h>

using native_host::forbidden_member;
using native_host::unavailable_reply;

TEST(UnavailableReply, EchoesOnlyAStringIdOfAWellFormedObject) {
    struct Case {
        std::string body;
        std::string expected;
    };
    // An expected reply is an id part followed by this tail, which also fixes the member order as
    // id, ok, error.
    const std::string tail = ",\"ok\":false,\"error\":\"vault_unavailable\"}";
    const Case cases[] = {
        {R"({"id":"req-1","type":"fill"})", "{\"id\":\"req-1\"" + tail},
        {" {\"id\":\"a\"} \n\t", "{\"id\":\"a\"" + tail},  // white space around
        {R"({"id":"q\"\\\n\u0001\u00e9/"})", R"({"id":"q\"\\\n\u0001é/")" + tail},  // escaped again
        {R"({"id":"first","id":"last"})", "{\"id\":\"last\"" + tail},  // the later member counts
        {R"({"id":5})", "{\"id\":null" + tail},
        {R"({"id":null})", "{\"id\":null" + tail},
        {R"({"id":["x"]})", "{\"id\":null" + tail},
        {R"({"type":"x"})", "{\"id\":null" + tail},
        {R"(["id","x"])", "{\"id\":null" + tail},
        {R"("id")", "{\"id\":null" + tail},
        {R"({"id":"x"} {})", "{\"id\":null" + tail},  // two values
        {R"({"id":"x")", "{\"id\":null" + tail},      // cut short
        {"not json", "{\"id\":null" + tail},
        {"", "{\"id\":null" + tail},
        {"{\"id\":\"\xff\"}", "{\"id\":null" + tail},                            // not UTF-8
        {std::string(200, '[') + std::string(200, ']'), "{\"id\":null" + tail},  // too deep
    };
    for (const auto& c : cases) {
        EXPECT_EQ(unavailable_reply(c.body, "vault_unavailable"), c.expected) << c.body;
    }
    // The error text is a parameter and reaches the reply as given, colon, spaces and parentheses
    // included.
    EXPECT_EQ(unavailable_reply(R"({"id":"z"})", "io_error:Broken pipe (os error 32)"),
              R"x({"id":"z","ok":false,"error":"io_error:Broken pipe (os error 32)"})x");
}

// A top-level token bars a body whatever its value, null included. An id bars it only when it is
// exactly the string cli or mcp, so CLI and the array ["cli"] pass.
TEST(ForbiddenMember, TokenAndToolTagsNeverPass) {
    struct Case {
        std::string body;
        // Without a value the body may pass; otherwise this is the name of the member that bars
        // it.
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {R"({"id":"req-1","type":"fill","url":"https://a.example"})", std::nullopt},
        {R"({"id":"cli-like","nested":{"token":"x","id":"cli"}})",
         std::nullopt},  // only the top level
        {R"({"type":"x","token":"abc"})", "token"},
        {R"({"token":null})", "token"},
        {R"({"\u0074oken":"abc"})", "token"},  // however the name is spelt
        {R"({"id":"cli","type":"cli_get"})", "id"},
        {R"({"id":"mcp"})", "id"},
        {R"({"id":"ok","id":"cli"})", "id"},  // a duplicate cannot hide
        {R"({"id":"CLI"})", std::nullopt},
        {R"({"id":["cli"]})", std::nullopt},
        {R"({"id":"cli" "junk")", "id"},  // refused before the error
        {R"(["token"])", std::nullopt},
        {"not json", std::nullopt},
        {"", std::nullopt},
        {R"({"a":[[[[{"b":1}]]]],"c":"d"})", std::nullopt},
        // A byte-order mark, which the application's parser skips.
        {"\xEF\xBB\xBF{\"token\":\"guess\",\"type\":\"cli_get\"}", "token"},
        {"\xEF\xBB\xBF {\"id\":\"cli\"}", "id"},
        {"\xEF\xBB\xBF{\"id\":\"ext-1\",\"type\":\"browser_hello\"}", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(forbidden_member(c.body), c.expected) << c.body;
    // The name found above becomes an error code by putting a fixed prefix before it.
    EXPECT_EQ(native_host::forbidden_code("token"), "forbidden_member:token");
}
