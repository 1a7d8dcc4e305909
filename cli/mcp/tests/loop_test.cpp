// The JSON-RPC line loop: framing, classification, the two protocol
// generations, errors, and how the loop ends.
#include <gtest/gtest.h>

#include "cli/mcp/protocol.h"
#include "cli/mcp/tests/mcp_test_support.h"
#include "testing/fake_socket_server/fake_socket_server.h"
#include "testing/temp_dir/temp_dir.h"

namespace mcp_test {
namespace {

using mcp::Json;

// One input line, given without its line feed, and the exact reply lines. An empty `expected`
// means that the server must stay silent.
struct LineCase {
    const char* name;
    std::string input;
    std::vector<std::string> expected;
};

class LoopTest : public ::testing::Test {
protected:
    // Must be declared before the server: members are built in order and destroyed in reverse, so
    // the directory exists for as long as the socket inside it.
    testkit::TempDir dir{testkit::short_path};
    fake_ipc::FakeSocketServer server{dir / "native.sock"};

    LoopRun run(const std::string& input) { return run_loop(input, server.path()); }
    // Uses EXPECT because ASSERT cannot be used in a function that returns a value. If no line
    // came, a null Json is returned, so the caller fails on its own checks instead of reading past
    // the end.
    Json one_reply(const std::string& line) {
        const LoopRun r = run(line + "\n");
        EXPECT_FALSE(r.error) << *r.error;
        EXPECT_EQ(r.lines.size(), 1u) << line;
        return r.lines.empty() ? Json() : Json::parse(r.lines[0]);
    }
};

// Members stand in sorted order, as the server writes them, because these replies are compared as
// text.
const std::string kPong7 = R"({"id":7,"jsonrpc":"2.0","result":{}})";
// The id is null because a line that cannot be parsed has no id to echo.
const std::string kParseError =
    R"({"error":{"code":-32700,"message":"parse error"},"id":null,"jsonrpc":"2.0"})";

TEST_F(LoopTest, LinesAndTheirReplies) {
    const std::string ping7 = R"({"jsonrpc":"2.0","id":7,"method":"ping"})";
    // The cases run from ids, which are echoed whatever their JSON type unless null, through lines
    // that get no reply and lines that fail to parse, to unknown methods and the version marker.
    // An empty version string still counts as a marker and is refused, while a number does not, so
    // that request is answered the earlier way.
    const std::vector<LineCase> cases = {
        {"ping", ping7, {kPong7}},
        {"id zero is an id",
         R"({"id":0,"method":"ping"})",
         {R"({"id":0,"jsonrpc":"2.0","result":{}})"}},
        {"string id",
         R"({"id":"abc","method":"ping"})",
         {R"({"id":"abc","jsonrpc":"2.0","result":{}})"}},
        {"fraction id",
         R"({"id":1.5,"method":"ping"})",
         {R"({"id":1.5,"jsonrpc":"2.0","result":{}})"}},
        {"boolean id",
         R"({"id":true,"method":"ping"})",
         {R"({"id":true,"jsonrpc":"2.0","result":{}})"}},
        {"array id",
         R"({"id":[1,"x"],"method":"ping"})",
         {R"({"id":[1,"x"],"jsonrpc":"2.0","result":{}})"}},
        {"object id, members sorted",
         R"({"id":{"b":1,"a":2},"method":"ping"})",
         {R"({"id":{"a":2,"b":1},"jsonrpc":"2.0","result":{}})"}},
        {"no id", R"({"jsonrpc":"2.0","method":"ping"})", {}},
        {"null id", R"({"id":null,"method":"ping"})", {}},
        {"notification of any method", R"({"method":"notifications/initialized"})", {}},
        {"batch", "[" + ping7 + "," + ping7 + "]", {}},
        {"bare value", "42", {}},
        {"opening brace only", "{", {kParseError}},
        {"trailing garbage", ping7 + " x", {kParseError}},
        {"not JSON", "hello", {kParseError}},
        {"empty line", "", {}},
        {"spaces and tabs", " \t  ", {}},
        {"Unicode white space only", "\u3000\u00a0", {}},
        {"white space around the JSON", "  " + ping7 + "\t", {kPong7}},
        {"carriage return before the line feed", ping7 + "\r", {kPong7}},
        {"unknown method",
         R"({"id":1,"method":"frobnicate"})",
         {R"({"error":{"code":-32601,"message":"method not found: frobnicate"},"id":1,"jsonrpc":"2.0"})"}},
        {"no method",
         R"({"id":1})",
         {R"({"error":{"code":-32601,"message":"method not found: "},"id":1,"jsonrpc":"2.0"})"}},
        {"method that is not a string",
         R"({"id":1,"method":3})",
         {R"({"error":{"code":-32601,"message":"method not found: "},"id":1,"jsonrpc":"2.0"})"}},
        {"method names are case-sensitive",
         R"({"id":1,"method":"Ping"})",
         {R"({"error":{"code":-32601,"message":"method not found: Ping"},"id":1,"jsonrpc":"2.0"})"}},
        {"ping in the newest generation",
         request(1, "ping", newest_meta()),
         {R"({"error":{"code":-32601,"message":"method not found: ping"},"id":1,"jsonrpc":"2.0"})"}},
        {"an earlier version in _meta",
         request(1, "ping", newest_meta("2025-06-18")),
         {R"({"error":{"code":-32022,"data":{"requested":"2025-06-18","supported":["2026-07-28"]},"message":"Unsupported protocol version"},"id":1,"jsonrpc":"2.0"})"}},
        {"an empty version in _meta",
         request(1, "tools/list", newest_meta("")),
         {R"({"error":{"code":-32022,"data":{"requested":"","supported":["2026-07-28"]},"message":"Unsupported protocol version"},"id":1,"jsonrpc":"2.0"})"}},
        {"newest generation without capabilities",
         request(1, "tools/list", newest_meta("2026-07-28", false)),
         {R"({"error":{"code":-32602,"message":"missing required _meta field: io.modelcontextprotocol/clientCapabilities"},"id":1,"jsonrpc":"2.0"})"}},
        {"a version that is not a string is no marker",
         request(1, "ping", Json{{"_meta", {{"io.modelcontextprotocol/protocolVersion", 5}}}}),
         {R"({"id":1,"jsonrpc":"2.0","result":{}})"}},
    };
    // Each case gets a loop of its own, so a failure in one cannot shift the replies of the next.
    for (const LineCase& c : cases) {
        const LoopRun r = run(c.input + "\n");
        EXPECT_FALSE(r.error) << c.name;
        EXPECT_EQ(r.lines, c.expected) << c.name;
    }
}

TEST_F(LoopTest, RepliesKeepTheOrderOfTheRequests) {
    // Two blank lines sit between the requests and must not produce output or disturb the order.
    // The ids differ in type, and the unknown method still takes its place in the sequence.
    const LoopRun r = run(request(1, "ping") + "\n\n   \n" + request("two", "ping") + "\n" +
                          request(3, "nope") + "\n");
    // Must stop the test on a mismatch, since the lines below are read by index.
    ASSERT_EQ(r.lines.size(), 3u);
    EXPECT_EQ(Json::parse(r.lines[0])["id"], 1);
    EXPECT_EQ(Json::parse(r.lines[1])["id"], "two");
    EXPECT_EQ(Json::parse(r.lines[2])["id"], 3);
}

TEST_F(LoopTest, EndOfInputEndsTheServerSuccessfully) {
    // Empty input is a normal end: no error and no reply, not even for an empty last line.
    EXPECT_EQ(run("").error, std::nullopt);
    EXPECT_TRUE(run("").lines.empty());
    // The last line may lack its line feed and is still answered first.
    const LoopRun r = run(request(7, "ping"));
    EXPECT_EQ(r.error, std::nullopt);
    EXPECT_EQ(r.lines, std::vector<std::string>{kPong7});
}

TEST_F(LoopTest, InvalidUtf8EndsTheServerAfterWhatCameBefore) {
    // Each sequence breaks UTF-8 in a different way; the last one stops short, because the closing
    // quote follows where another byte of the character is due.
    for (const std::string bad :
         {"\xC0\xAF", "\xED\xA0\x80", "\x80", "\xF4\x90\x80\x80", "\xE4\xB8"}) {
        // The good request before the bad line is answered, the one after it never is, because the
        // error ends the loop. So exactly one reply is expected.
        const LoopRun r =
            run(request(7, "ping") + "\n\"" + bad + "\"\n" + request(8, "ping") + "\n");
        EXPECT_EQ(r.error, "read stdin: stream did not contain valid UTF-8");
        EXPECT_EQ(r.lines, std::vector<std::string>{kPong7});
    }
    // Also inside a line that would have been skipped, and in an unfinished last line.
    EXPECT_EQ(run(" \xFF \n").error, "read stdin: stream did not contain valid UTF-8");
    // Without a line feed the bad bytes are checked only at the end of input, on the path that
    // answers an unfinished last line.
    EXPECT_EQ(run(request(7, "ping") + "\n{\"id\":\xE4\xB8").error,
              "read stdin: stream did not contain valid UTF-8");
}

TEST_F(LoopTest, LongLinesUpToTheBoundAreAnsweredLongerOnesAreAParseError) {
    // Three MiB is 48 read chunks of 64 KiB, and the request around the id adds to that, so the
    // line must be joined from at least 49 reads and come back whole.
    const std::string big(std::size_t{3} * 1024 * 1024, 'x');
    const Json reply = one_reply(request(big, "ping"));
    EXPECT_EQ(reply["id"], big);
    // Over 8 MiB: a parse error, and the next line is answered as usual,
    // whether or not the long line ended with a line feed.
    const std::string huge = request(std::string(std::size_t{9} * 1024 * 1024, 'y'), "ping");
    // The first input shows that the request behind the long line's end survives the dropping. The
    // second never gets a line feed, so its parse error is sent when the input ends.
    for (const auto& input : {huge + "\n" + request(7, "ping") + "\n", huge}) {
        const LoopRun r = run(input);
        EXPECT_FALSE(r.error);
        const std::vector<std::string> expected =
            input == huge ? std::vector<std::string>{kParseError}
                          : std::vector<std::string>{kParseError, kPong7};
        EXPECT_EQ(r.lines, expected);
    }
}

TEST_F(LoopTest, DeepNestingIsAParseErrorNotACrash) {
    // Puts the brackets inside the id, the value that is echoed and later wiped. The enclosing
    // object adds one more level to `depth`.
    const auto nested = [](int depth) {
        return R"({"id":)" + std::string(depth, '[') + std::string(depth, ']') +
               R"(,"method":"ping"})";
    };
    // With 201 levels this stays under the limit of 256 and gets a normal reply; the next line
    // goes far beyond it and must give the plain parse error.
    EXPECT_TRUE(one_reply(nested(200)).contains("result"));
    EXPECT_EQ(one_reply(nested(100000)).dump(), kParseError);
}

TEST_F(LoopTest, AFailedWriteEndsTheServer) {
    testkit::TempDir out_dir{testkit::short_path};
    // On Linux, writes to /dev/full fail with ENOSPC, which is error 28. This tests the whole way
    // from the failed write to the text that ends the server.
    const LoopRun r = run_loop(request(7, "ping") + "\n", server.path(), "/dev/full");
    EXPECT_EQ(r.error, "write stdout: No space left on device (os error 28)");
}

TEST_F(LoopTest, NotificationsAndBatchesRunNothing) {
    // Three lines that would each call a tool: one without an id, one with a null id and one
    // wrapped in an array.
    run(R"({"method":"tools/call","params":{"name":"vault_list"}})"
        "\n"
        R"({"id":null,"method":"tools/call","params":{"name":"vault_list"}})"
        "\n"
        R"([{"id":1,"method":"tools/call","params":{"name":"vault_list"}}])"
        "\n");
    // The fake application counts what reaches it, so zero shows that the calls were not merely
    // left unanswered but never carried out.
    EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(LoopTest, InitializeChoosesTheVersion) {
    // The four known versions are echoed. Others get the first of them, including the newest one,
    // which is not negotiated through initialize, and the number 20250618, which is not a string.
    const std::vector<std::pair<Json, std::string>> cases = {
        {"2025-11-25", "2025-11-25"}, {"2025-06-18", "2025-06-18"}, {"2025-03-26", "2025-03-26"},
        {"2024-11-05", "2024-11-05"}, {"2026-07-28", "2025-11-25"}, {"2024-10-07", "2025-11-25"},
        {"", "2025-11-25"},           {20250618, "2025-11-25"},     {nullptr, "2025-11-25"},
    };
    for (const auto& [asked, answered] : cases) {
        Json params = Json::object();
        // A null in the table stands for leaving the member out, not for sending null.
        if (!asked.is_null())
            params["protocolVersion"] = asked;
        const Json reply = one_reply(request(1, "initialize", params));
        EXPECT_EQ(reply["result"]["protocolVersion"], answered) << asked;
    }
    // Here params is missing as a whole, which must behave like an empty object.
    EXPECT_EQ(one_reply(request(1, "initialize"))["result"]["protocolVersion"], "2025-11-25");
}

TEST_F(LoopTest, InitializeResultAndDiscoveryDocument) {
    const Json init = one_reply(request(1, "initialize", Json{{"protocolVersion", "2025-06-18"}}));
    const Json& result = init["result"];
    std::vector<std::string> members;
    // Iteration is in sorted order, so the comparison below fixes the exact set of members and
    // does not depend on how the result was put together.
    for (const auto& [k, v] : result.items())
        members.push_back(k);
    EXPECT_EQ(members, (std::vector<std::string>{"capabilities", "instructions", "protocolVersion",
                                                 "serverInfo"}));
    EXPECT_EQ(result["capabilities"], Json::parse(R"({"tools":{}})"));
    EXPECT_EQ(result["serverInfo"], Json::parse(R"({"name":"tessaro","version":"0.2.0"})"));

    // Initialize is answered the earlier way even with the newest marker and
    // without capabilities.
    const Json marked = one_reply(request(1, "initialize", newest_meta("2026-07-28", false)));
    EXPECT_FALSE(marked["result"].contains("resultType"));
    EXPECT_FALSE(marked["result"].contains("_meta"));

    const std::string& text = result["instructions"].get_ref<const std::string&>();
    // size() counts bytes, not characters, and the text is largely Chinese, where one character
    // takes three bytes in UTF-8. Any edit to the instructions will usually need this number
    // changed.
    EXPECT_EQ(text.size(), 4668u);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 11);
    // The text must not end in a line feed, so an editor that adds one to the resource file on
    // saving makes this fail.
    EXPECT_FALSE(text.ends_with('\n'));
    EXPECT_TRUE(text.starts_with("Tessaro(泰萨罗)本地密码库网关:"));
    EXPECT_TRUE(text.ends_with("回复里不回显完整密钥,用户明确要才给。"));

    // Asked once without params and once with the newest marker: discovery must give the same
    // document in both generations, completion marking included.
    for (const std::optional<Json>& params :
         {std::optional<Json>(), std::optional<Json>(newest_meta())}) {
        const Json doc = one_reply(request(2, "server/discover", params))["result"];
        // The vector still holds the names from the initialize result and is reused for each
        // document.
        members.clear();
        for (const auto& [k, v] : doc.items())
            members.push_back(k);
        EXPECT_EQ(members,
                  (std::vector<std::string>{"_meta", "cacheScope", "capabilities", "instructions",
                                            "resultType", "supportedVersions", "ttlMs"}));
        EXPECT_EQ(doc["instructions"], text);
        EXPECT_EQ(doc["supportedVersions"], Json::array({"2026-07-28"}));
        EXPECT_EQ(doc["ttlMs"], 3600000);
        EXPECT_EQ(doc["cacheScope"], "private");
        EXPECT_EQ(doc["resultType"], "complete");
        EXPECT_EQ(
            doc["_meta"],
            Json::parse(
                R"({"io.modelcontextprotocol/serverInfo":{"name":"tessaro","version":"0.2.0"}})"));
    }
}

TEST_F(LoopTest, ToolsListInBothGenerations) {
    const LoopRun earlier = run(request(1, "tools/list") + "\n");
    ASSERT_EQ(earlier.lines.size(), 1u);
    const Json plain = Json::parse(earlier.lines[0])["result"];
    // The earlier generation gets the tools and nothing else, with no caching members and no
    // completion mark.
    EXPECT_EQ(plain.size(), 1u);
    EXPECT_EQ(plain["tools"].size(), 18u);

    const LoopRun newest = run(request(1, "tools/list", newest_meta()) + "\n");
    ASSERT_EQ(newest.lines.size(), 1u);
    const std::string& line = newest.lines[0];
    // Members in byte order: "_" sorts after the upper-case letters and before the lower-case ones.
    const auto at = [&](const char* member) {
        return line.find(std::string("\"") + member + "\":");
    };
    // These searches run on the raw line, because parsing it would lose the order in which the
    // members were sent.
    EXPECT_LT(at("_meta"), at("cacheScope"));
    EXPECT_LT(at("cacheScope"), at("resultType"));
    EXPECT_LT(at("resultType"), at("tools"));
    EXPECT_LT(at("tools"), at("ttlMs"));
    const Json marked = Json::parse(line)["result"];
    // The generations may differ only around the list, not in the tools themselves.
    EXPECT_EQ(marked["tools"], plain["tools"]);
    EXPECT_EQ(marked["ttlMs"], 3600000);
    EXPECT_EQ(marked["cacheScope"], "private");
    EXPECT_EQ(marked["resultType"], "complete");
    EXPECT_EQ(marked["_meta"]["io.modelcontextprotocol/serverInfo"], mcp::server_info());
}

TEST_F(LoopTest, ToolsCallIsCompletionMarkedInTheNewestGeneration) {
    Json params = newest_meta();
    // The tool name goes beside _meta in the same params object, so the request passes the version
    // and capability checks before the tool is looked up.
    params["name"] = "no_such_tool";
    const Json marked = one_reply(request(1, "tools/call", params))["result"];
    // An unknown tool is reported inside a normal result with isError set, not as a JSON-RPC
    // error, so the completion mark applies to it as well.
    EXPECT_EQ(marked["isError"], true);
    EXPECT_EQ(marked["resultType"], "complete");
    EXPECT_EQ(marked["_meta"]["io.modelcontextprotocol/serverInfo"]["name"], "tessaro");

    const Json plain =
        one_reply(request(1, "tools/call", Json{{"name", "no_such_tool"}}))["result"];
    // Comparing the whole object also proves that the earlier generation adds neither resultType
    // nor _meta.
    EXPECT_EQ(
        plain,
        Json::parse(
            R"({"content":[{"text":"unknown tool: no_such_tool","type":"text"}],"isError":true})"));
}

TEST(MarkComplete, KeepsOtherMetaAndLeavesNonObjectsAlone) {
    // A value that is not an object has no place for the mark and comes back unchanged.
    EXPECT_EQ(mcp::mark_complete(Json::array({1})), Json::array({1}));
    // An existing resultType is overwritten, while _meta is merged: the member x stays and the
    // server info is added beside it.
    const Json marked = mcp::mark_complete(Json{{"_meta", {{"x", 1}}}, {"resultType", "partial"}});
    EXPECT_EQ(marked["resultType"], "complete");
    EXPECT_EQ(marked["_meta"]["x"], 1);
    EXPECT_EQ(marked["_meta"]["io.modelcontextprotocol/serverInfo"], mcp::server_info());
    const Json odd = mcp::mark_complete(Json{{"_meta", "text"}});
    // A _meta that is not an object cannot take the server info and is left as it was.
    EXPECT_EQ(odd["_meta"], "text");
}

TEST(WipeValue, ZeroesEveryStringButNotTheNames) {
    // The inner list has three elements and becomes an array, while the single name and value pair
    // in it becomes an object. Together they make the wipe go through both kinds of nesting.
    Json v = {{"secret", "hunter2"}, {"list", {"a", {{"deep", "pw"}}, 3}}};
    mcp::wipe_value(v);
    // After the wipe the strings compare equal to empty ones, while member names, the number 3 and
    // the structure remain. A secret must therefore not be used as a member name.
    EXPECT_EQ(v, Json::parse(R"({"list":["",{"deep":""},3],"secret":""})"));
}

}  // namespace
}  // namespace mcp_test
