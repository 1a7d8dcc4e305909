// The tool catalogue as tools/list delivers it.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "cli/mcp/tests/mcp_test_support.h"
#include "cli/mcp/tool_catalogue.h"
#include "testing/temp_dir/temp_dir.h"

namespace mcp_test {
namespace {

using mcp::Json;
using Names = std::vector<std::string>;

// Built on first use and kept until the program ends, so the references that tool() hands out stay
// valid in the tests.
const Json& tools() {
    static const Json listed = mcp::listed_tools();
    return listed;
}

// Throws on an unknown name, so a renamed tool fails the test with that name instead of giving a
// reference to nothing.
const Json& tool(const std::string& name) {
    for (const Json& t : tools()) {
        if (t["name"] == name)
            return t;
    }
    throw std::runtime_error("no tool " + name);
}

// Keeps the catalogue's order, so comparing the result with a list checks the order as well as the
// membership.
Names names_where(const std::function<bool(const Json&)>& keep) {
    Names out;
    for (const Json& t : tools()) {
        if (keep(t))
            out.push_back(t["name"]);
    }
    return out;
}

// Every object in a schema, at any depth.
void visit_objects(const Json& value, const std::function<void(const Json&)>& fn) {
    if (value.is_object())
        fn(value);
    // Covers arrays as well as objects. Iterating an object gives its values, so member names
    // themselves are not passed on; a parent is visited before its children.
    if (value.is_structured()) {
        for (const Json& child : value)
            visit_objects(child, fn);
    }
}

TEST(Catalogue, MatchesTheGoldenReplyByteForByte) {
    // Opened in binary mode so that line ends reach the comparison unchanged.
    std::ifstream in(std::string(MCP_GOLDEN_DIR) + "/tools_list_reply.jsonl", std::ios::binary);
    std::stringstream golden;
    golden << in.rdbuf();
    testkit::TempDir dir{testkit::short_path};
    // Nothing listens at this path. Listing the tools never uses the socket, so the reply must
    // come all the same.
    const LoopRun run = run_loop(request(1, "tools/list") + "\n", dir / "unused.sock");
    ASSERT_EQ(run.lines.size(), 1u);
    // The golden file ends with the line feed that the collected line lacks. Comparing text rather
    // than parsed JSON also catches changes in member order or escaping.
    EXPECT_EQ(run.lines[0] + "\n", golden.str());
}

// Order counts here: moving a tool within the catalogue fails this test just as adding or removing
// one does.
TEST(Catalogue, EighteenToolsInOrder) {
    EXPECT_EQ(names_where([](const Json&) { return true; }),
              (Names{"vault_status", "vault_list", "vault_search", "vault_get", "fill_login",
                     "vault_read_ref", "password_generate", "vault_create", "vault_edit",
                     "vault_delete", "project_list", "project_get", "project_set_variable",
                     "project_set_environment", "project_capture", "project_link_item",
                     "project_unlink_item", "project_remove_variable"}));
}

TEST(Catalogue, TitlesAndHints) {
    for (const Json& t : tools()) {
        // The title is stored both on the tool and inside its annotations, and the two must be
        // changed together.
        EXPECT_EQ(t["title"], t["annotations"]["title"]) << t["name"];
        EXPECT_EQ(t["annotations"]["openWorldHint"], false) << t["name"];
        // The five are the title and the four hints examined in this test, so a further annotation
        // has to be added here on purpose.
        EXPECT_EQ(t["annotations"].size(), 5u) << t["name"];
    }
    EXPECT_EQ(tool("vault_status")["title"], "查看 Tessaro 状态");
    EXPECT_EQ(tool("project_capture")["title"], "归档一份凭据到项目");
    // The three hint lists are complete: a new tool that sets one of these hints has to be
    // entered, or the comparison fails.
    EXPECT_EQ(names_where([](const Json& t) { return t["annotations"]["readOnlyHint"] == true; }),
              (Names{"vault_status", "vault_list", "vault_search", "vault_get", "vault_read_ref",
                     "password_generate", "project_list", "project_get"}));
    EXPECT_EQ(
        names_where([](const Json& t) { return t["annotations"]["destructiveHint"] == true; }),
        (Names{"vault_delete", "project_unlink_item", "project_remove_variable"}));
    // Lists the tools whose hint is false. password_generate is here and also among the read-only
    // ones: it changes nothing, yet a repeated call need not give the same answer.
    EXPECT_EQ(
        names_where([](const Json& t) { return t["annotations"]["idempotentHint"] == false; }),
        (Names{"fill_login", "password_generate", "vault_create", "project_capture"}));
}

TEST(Catalogue, ArgumentSchemas) {
    for (const Json& t : tools()) {
        const Json& in = t["inputSchema"];
        EXPECT_EQ(in["type"], "object");
        EXPECT_EQ(in["additionalProperties"], false) << t["name"];
        EXPECT_TRUE(in["properties"].is_object());
        // A tool without mandatory arguments leaves `required` out altogether; an empty array is
        // not accepted. The comparison after the loop names the tools that do so.
        if (in.contains("required")) {
            EXPECT_FALSE(in["required"].empty()) << t["name"];
        }
    }
    EXPECT_EQ(names_where([](const Json& t) { return !t["inputSchema"].contains("required"); }),
              (Names{"vault_status", "vault_list", "password_generate", "project_list"}));
    // Of the four tools without mandatory arguments, these two take no arguments at all; the
    // properties object is still present, but empty.
    EXPECT_TRUE(tool("vault_status")["inputSchema"]["properties"].empty());
    EXPECT_TRUE(tool("project_list")["inputSchema"]["properties"].empty());

    const auto required = [](const std::string& name) {
        return tool(name)["inputSchema"]["required"];
    };
    // Json arrays compare element by element in order, so these lists fix the order of the
    // required names as well as the names.
    EXPECT_EQ(required("vault_create"), Json::array({"title", "type", "body"}));
    EXPECT_EQ(required("project_get"), Json::array({"name", "stage"}));
    EXPECT_EQ(required("project_capture"),
              Json::array({"name", "stage", "title", "type", "body", "label"}));
    EXPECT_EQ(required("project_link_item"), Json::array({"name", "stage", "item", "label"}));
    EXPECT_EQ(required("project_unlink_item"), Json::array({"name", "stage", "item"}));
    EXPECT_EQ(required("project_set_variable"), Json::array({"name", "key"}));
    EXPECT_EQ(required("project_remove_variable"), Json::array({"name", "key"}));

    // The same list must appear in the three tools below, in this order, so a new kind has to
    // reach each of them.
    const Json kinds =
        Json::array({"login", "password", "secure_note", "credit_card", "identity", "wifi",
                     "api_token", "database", "server", "ssh_key", "software_license", "project"});
    for (const char* name : {"vault_create", "vault_edit", "project_capture"}) {
        EXPECT_EQ(tool(name)["inputSchema"]["properties"]["type"]["enum"], kinds) << name;
        const Json& body = tool(name)["inputSchema"]["properties"]["body"];
        EXPECT_EQ(body["type"], "object") << name;
        EXPECT_EQ(body["additionalProperties"], true) << name;
        EXPECT_EQ(body.size(), 3u) << name;  // with its description
    }
    EXPECT_EQ(tool("vault_edit")["inputSchema"]["properties"]["field"]["enum"],
              Json::array({"title", "username", "password", "url", "notes", "totp"}));
    // Compared below as part of a whole object, so these five tools may have no member beside type
    // and description on `item`.
    const std::string item =
        "条目:填 vault_search / vault_list 返回的 id,或 project_get 里 links 的 "
        "item_id;也可填唯一命中的标题";
    for (const char* name :
         {"vault_get", "vault_edit", "vault_delete", "project_link_item", "project_unlink_item"}) {
        EXPECT_EQ(tool(name)["inputSchema"]["properties"]["item"],
                  (Json{{"type", "string"}, {"description", item}}))
            << name;
    }
    // fill_login has a wording of its own, because it accepts login entries only.
    EXPECT_EQ(tool("fill_login")["inputSchema"]["properties"]["item"]["description"],
              "登录条目:id 或唯一命中的标题");
}

TEST(Catalogue, ResultSchemas) {
    for (const Json& t : tools()) {
        const Json& out = t["outputSchema"];
        EXPECT_EQ(out["type"], "object");
        EXPECT_TRUE(out.contains("required")) << t["name"];
        // Unlike the argument schemas, results do not forbid extra members: in JSON Schema,
        // leaving additionalProperties out allows them.
        EXPECT_FALSE(out.contains("additionalProperties")) << t["name"];
    }
    const Json& get = tool("vault_get")["outputSchema"]["properties"];
    EXPECT_EQ(get["body"]["type"], "object");
    EXPECT_EQ(get["body"]["additionalProperties"], true);
    // anyOf with null lets a result carry the member without a value, so an entry that has no user
    // name still fits the schema.
    EXPECT_EQ(get["username"]["anyOf"], Json::parse(R"([{"type":"string"},{"type":"null"}])"));

    EXPECT_EQ(tool("project_get")["outputSchema"]["required"],
              Json::array({"project_id", "project", "stage", "protected", "variables", "links"}));
    const Json& pg = tool("project_get")["outputSchema"]["properties"];
    // Only key and secret are mandatory for a variable, so anything else an entry carries must be
    // treated as optional by the reader.
    EXPECT_EQ(pg["variables"]["items"]["required"], Json::array({"key", "secret"}));
    EXPECT_EQ(pg["links"]["items"]["required"], Json::array({"item_id", "label"}));

    const Json& project = tool("project_list")["outputSchema"]["properties"]["items"]["items"];
    EXPECT_EQ(project["required"], Json::array({"id", "title", "stages"}));
    EXPECT_EQ(project["properties"]["stages"]["items"]["required"],
              Json::array({"stage", "protected", "keys"}));

    // Taken from one tool and compared whole with the eight others below, so changing the receipt
    // of a single tool breaks the test.
    const Json receipt = tool("vault_create")["outputSchema"];
    for (const char* name : {"vault_edit", "vault_delete", "project_set_variable",
                             "project_set_environment", "project_capture", "project_link_item",
                             "project_unlink_item", "project_remove_variable"}) {
        EXPECT_EQ(tool(name)["outputSchema"], receipt) << name;
    }
    EXPECT_EQ(receipt["required"], Json::array({"action", "id", "title"}));
    EXPECT_EQ(tool("vault_list")["outputSchema"], tool("vault_search")["outputSchema"]);
}

TEST(Catalogue, NoDefaultsAndOneNumericBound) {
    std::vector<std::string> bounds;
    for (const Json& t : tools()) {
        visit_objects(t, [&](const Json& o) {
            EXPECT_FALSE(o.contains("default")) << t["name"];
            for (const char* key : {"minimum", "maximum"}) {
                // The number check matters because an argument could itself be named "minimum";
                // the value found would then be a schema object and not a bound.
                if (o.contains(key) && o[key].is_number()) {
                    EXPECT_TRUE(o[key].is_number_integer());
                    bounds.push_back(t["name"].get<std::string>() + " " + key + " " +
                                     o[key].dump());
                }
            }
        });
    }
    // The order follows the inner key loop, minimum before maximum. Any further numeric bound in
    // any tool would lengthen the list and fail here.
    EXPECT_EQ(bounds, (std::vector<std::string>{"password_generate minimum 1",
                                                "password_generate maximum 256"}));
}

TEST(Catalogue, SerialisedFormOfMembersAndLineFeeds) {
    const std::string create = tool("vault_create").dump();
    const std::string& description =
        tool("vault_create")["description"].get_ref<const std::string&>();
    // Counts real line feeds in the parsed string. The next check searches the dumped text, where
    // a line feed is a backslash and an n, which is how the raw literal spells it.
    EXPECT_EQ(std::count(description.begin(), description.end(), '\n'), 12);
    EXPECT_NE(create.find(R"(必填):\nlogin: username)"), std::string::npos);
    EXPECT_NE(description.find(R"(value: {kind:"literal", value}}]}], notes。)"),
              std::string::npos);

    EXPECT_TRUE(tool("vault_get")["inputSchema"].dump().starts_with(
        R"({"additionalProperties":false,"properties":)"));
    const std::string entry = tool("vault_get").dump();
    const auto at = [&](const char* member) {
        return entry.find(std::string("\"") + member + "\":");
    };
    // Each search gives the first occurrence in the dump, so a chain of smaller-than checks shows
    // the members in byte order of their names.
    EXPECT_LT(at("annotations"), at("description"));
    EXPECT_LT(at("description"), at("inputSchema"));
    EXPECT_LT(at("inputSchema"), at("name"));
    EXPECT_LT(at("name"), at("outputSchema"));
    // "title" also occurs inside annotations, near the start of the entry. Searching backwards for
    // the name with its value finds the tool's own title at the end.
    EXPECT_LT(at("outputSchema"), entry.rfind("\"title\":\"读取条目\""));

    Names props;
    // Iteration follows the stored order, which is sorted by name and therefore not an order of
    // importance.
    for (const auto& [k, v] : tool("password_generate")["inputSchema"]["properties"].items())
        props.push_back(k);
    EXPECT_EQ(props, (Names{"exclude_ambiguous", "length", "no_digits", "no_lowercase",
                            "no_symbols", "no_uppercase"}));
}

TEST(Catalogue, ToolListIsTheSameEveryTimeAndCarriesNoTopLevelTitle) {
    const Json first = mcp::tool_list();
    EXPECT_EQ(mcp::tool_list(), first);
    for (const Json& t : first) {
        // tool_list differs from listed_tools in this point: the delivered entries have a title at
        // the top level, these do not.
        EXPECT_FALSE(t.contains("title"));
        EXPECT_EQ(t.size(), 5u);
    }
}

}  // namespace
}  // namespace mcp_test
