// The real `tessaro` against the real core (the harness over a seeded
// vault): one case per command, its output and exit code, as a person at a
// terminal (confirmations allowed) and as an agent.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "testing/core_harness/harness_process.h"
#include "testing/programs/process_runner.h"

namespace harness_test {
namespace {

using tessaro_test::ProcessOptions;
using tessaro_test::ProcessOutput;

struct Case {
    std::vector<std::string> args;
    bool agent = false;
    int code = 0;
    std::string out;  // a regular expression over the whole output
    std::string err;
};

void PrintTo(const Case& c, std::ostream* os) {
    for (const auto& a : c.args)
        *os << a << " ";
}

class TessaroAgainstTheCore : public ::testing::Test {
protected:
    static void SetUpTestSuite() { harness = new HarnessProcess({"--seed", "20"}); }
    static void TearDownTestSuite() {
        delete harness;
        harness = nullptr;
    }

    static ProcessOutput tessaro(const std::vector<std::string>& args, bool agent = false,
                                 const std::string& input = "", const std::string& cwd = "") {
        ProcessOptions o;
        o.input = input;
        o.cwd = cwd;
        o.env = {{"TESSARO_DATA_DIR", harness->dataDir()},
                 {"TESSARO_CALLER", agent ? "agent" : "human"},
                 {"CLAUDECODE", std::nullopt},
                 {"TESSARO_MCP_NO_WAKE", "1"}};
        return tessaro_test::run_process(tessaro_test::tessaro_path(), args, o);
    }
    static void check(const Case& c) {
        const ProcessOutput r = tessaro(c.args, c.agent);
        EXPECT_EQ(r.exit_code, c.code) << r.err;
        EXPECT_TRUE(std::regex_match(r.out, std::regex(c.out))) << "stdout:\n" << r.out;
        EXPECT_EQ(r.err, c.err);
    }

    static inline HarnessProcess* harness = nullptr;
};

const std::string kId = "[0-9a-f-]{36}";
// What the tool tells a caller taken for an AI assistant when items may be hidden from it.
const std::string kHiddenNote =
    "tessaro: this command counts as an AI assistant because TESSARO_CALLER=agent is set, so it "
    "sees only the items opened to AI in Tessaro; the others are hidden. To read them, run the "
    "command yourself at a terminal, or open the item to AI in Tessaro (the item's More menu → AI "
    "access).\n"
    "tessaro: 这条命令被当作 AI 助手,因为设置了 TESSARO_CALLER=agent,所以只能看到在泰萨罗里对 AI "
    "开放的条目,其余条目已隐藏。要读取它们,请你本人在终端里运行这条命令,或在泰萨罗里打开该条目的 "
    "AI 权限(条目的“更多”菜单 → AI 权限)。\n";

TEST_F(TessaroAgainstTheCore, ReadCommands) {
    ASSERT_TRUE(harness->ready());
    const std::vector<Case> cases = {
        {{"status"}, false, 0, "running: true\nunlocked: true\nprotocol: v1\n"},
        {{"status", "--json"},
         false,
         0,
         R"(\{"protocol_version":1,"running":true,"unlocked":true\}
)"},
        {{"list", "--kind", "login"},
         true,
         0,
         "KIND   TITLE        USERNAME                URL\n"
         "login  GitHub       octo                    https://github\\.com\n"
         "login  Login-00001  user-00001@example\\.com  https://site-00001\\.example\\.com\n"
         "login  Login-00011  user-00011@example\\.com  https://site-00011\\.example\\.com\n"
         "login  Mail         me@example\\.com          https://mail\\.example\\.com\n"},
        {{"search", "bank"},
         false,
         0,
         "KIND   TITLE  USERNAME  URL\nlogin  Bank  alice  https://bank\\.example\\.com\n"},
        {{"search", "bank"}, true, 0, "\\(没有条目\\)\n", kHiddenNote},
        {{"get", "GitHub"},
         false,
         0,
         "id:       " + kId +
             "\ntitle:    GitHub\nkind:     login\nusername: octo\n"
             "password: 11 chars\\(用 --field=password 取明文\\)\nurl:      https://github\\.com\n"
             "totp:     \\[seed 16 字节,用 --field totp 取当前验证码\\]\n"},
        {{"get", "Mail"},
         true,
         0,
         "id:       " + kId +
             "\ntitle:    Mail\nkind:     login\nusername: me@example\\.com\n"
             "password: \\(可用不可见 —— 用 tessaro run <条目> -- <命令> 注入\\)\n"
             "url:      https://mail\\.example\\.com\n"},
        {{"get", "GitHub", "--field", "password"}, false, 0, "gh-secret-1\n"},
        {{"get", "GitHub", "--field", "totp"}, true, 0, "[0-9]{6}\n"},
        {{"get", "GitHub", "--field", "notes"}, false, 1, "", "tessaro: field_empty: notes\n"},
        {{"get", "Bank"}, true, 1, "", kHiddenNote + "tessaro: not_found\n"},
        {{"get", "Login-000"}, false, 1, "", "tessaro: ambiguous\n"},
        {{"read", "op://GitHub/password"}, false, 0, "gh-secret-1\n"},
        {{"read", "op://Private/GitHub/username"}, true, 0, "octo\n"},
        {{"read", "op://Mail/password"}, true, 1, "", "tessaro: use_only\n"},
        {{"read", "project://shop/prod/DB_URL"}, false, 0, "postgres://prod\n"},
        {{"project", "list"},
         true,
         0,
         "locked-box \\[AI\\]\n  production: SECRET PLAIN\nshop \\[AI\\]\n"
         "  development: APP_ENV API_KEY\n  staging: DB_URL API_KEY TOKEN\n"
         "  production: APP_ENV DB_URL API_KEY\n"},
        {{"project", "get", "shop", "线上"},
         false,
         0,
         "shop · production\nbase_url: https://shop\\.example\nAPP_ENV=\\(用 --values 看值\\)\n"
         "DB_URL=••••••\nAPI_KEY=••••••\nTOKEN=<unset>  ← 值在 staging 里\n关联条目:\n"
         "  部署机: Box \\(production\\) \\[server\\] " +
             kId +
             "\n"
             "  主库: 订单库 \\(production\\) \\[database\\] " +
             kId + "\n"},
        {{"project", "get", "locked-box", "production", "--values"},
         true,
         0,
         "locked-box · production\nSECRET=<use_only>\nPLAIN=plain-value\n"},
        {{"project", "export", "shop", "staging"},
         false,
         0,
         "# Tessaro · shop · "
         "staging\nDB_URL=postgres://stg\nAPI_KEY=shared-key\nTOKEN=stg-token\n"},
        {{"project", "get", "shop", "qa"},
         false,
         1,
         "",
         "tessaro: not_found: no stage \"qa\" in this project; its stages: development, staging, "
         "production (create one with project_set_env)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c));
        check(c);
    }
}

TEST_F(TessaroAgainstTheCore, WriteCommandsRunAndInject) {
    ASSERT_TRUE(harness->ready());
    const auto created = tessaro({"create", "Forum", "--username", "bob", "--password", "f0rum",
                                  "--url", "https://forum.example"});
    ASSERT_EQ(created.exit_code, 0) << created.err;
    std::smatch m;
    ASSERT_TRUE(std::regex_match(created.out, m, std::regex("已创建:Forum \\((" + kId + ")\\)\n")))
        << created.out;
    const std::string id = m[1];
    EXPECT_EQ(harness->waitFor("confirm create"),
              "confirm create: Create the item “Forum”, user "
              "name “bob”, address “https://forum.example”, "
              "with a password");
    check({{"edit", "Forum", "password", "n3w"},
           false,
           0,
           "已更新:Forum · password \\(" + id + "\\)\n"});
    check({{"--json", "edit", id, "title", "Forum 2"},
           false,
           0,
           "\\{\"id\":\"" + id + "\",\"title\":\"Forum 2\"\\}\n"});
    check({{"read", "op://Forum 2/password"}, false, 0, "n3w\n"});
    check({{"edit", "Forum 2", "title", ""},
           false,
           1,
           "",
           "tessaro: invalid input: the title cannot be empty\n"});
    check(
        {{"project", "set", "shop", "APP_PORT", "--stage", "staging", "--value", "8080", "--plain"},
         false,
         0,
         "已设置:shop/staging/APP_PORT\n"});
    check(
        {{"project", "set", "shop", "PROD_URL", "--value", "https://x"},
         false,
         0,
         "已设置:shop/\\*/PROD_URL\n注意:变量名 PROD_URL "
         "看着属于某个环境\\(PROD\\),这次落在了所有环境共用\\(\\*\\);只给一个环境用就传 stage\n"});
    check({{"project", "env", "shop", "qa", "--url", "https://qa.shop.example"},
           false,
           0,
           "已设置环境:shop · qa\n"});
    check({{"project", "link", "shop", "qa", "Forum 2", "--as", "测试账号"},
           false,
           0,
           "已关联:shop/qa/测试账号\n"});
    check({{"project", "unlink", "shop", "qa", id},
           false,
           0,
           "已取消关联:shop/qa/测试账号 ← shop\n"});
    check({{"project", "unset", "shop", "PROD_URL"}, false, 0, "已删除:shop · PROD_URL\n"});

    // run: the secret reaches the child; the child's code comes back.
    check({{"run", "Forum 2", "--env-var", "PW", "--", "/bin/sh", "-c",
            "printf '%s' \"$PW\"; exit 3"},
           false,
           3,
           "n3w"});
    // An agent's run masks the value in the output, and may use a use-only secret.
    check({{"run", "Mail", "--", "/bin/sh", "-c", "echo \"pw=$TESSARO_VAULT_SECRET\""},
           true,
           0,
           "pw=\\*\\*\\*\\*\n",
           "[tessaro] 以 AI 身份运行:只注入已开放给 AI 的条目,本次读取记入 AI 授权中心\n"});
    check({{"run", "--project", "shop", "--stage", "stg", "--", "/bin/sh", "-c",
            "echo \"$DB_URL $APP_PORT $TOKEN\""},
           false,
           0,
           "postgres://stg 8080 stg-token\n"});

    const std::string tmpl = (harness->dir() / "config.tmpl").string();
    const std::string out = (harness->dir() / "config.env").string();
    std::ofstream(tmpl) << "user={{ op://GitHub/username }}\npass={{ op://GitHub/password }}\n";
    check({{"inject", "-i", tmpl, "-o", out}, false, 0, ""});
    std::ifstream written(out);
    std::stringstream text;
    text << written.rdbuf();
    EXPECT_EQ(text.str(), "user=octo\npass=gh-secret-1\n");
    std::ofstream(tmpl) << "bad={{ op://Nope/password }}\n";
    const std::string missing = (harness->dir() / "never.env").string();
    const auto failed = tessaro({"inject", "-i", tmpl, "-o", missing});
    EXPECT_EQ(failed.exit_code, 1);
    EXPECT_FALSE(std::filesystem::exists(missing));

    check({{"delete", "Forum 2"}, false, 0, "已移入回收站:Forum 2 \\(" + id + "\\)\n"});
    check({{"get", id}, false, 1, "", "tessaro: not_found\n"});
}

// The first list, --json list and search right after an unlock, while the
// vault is still being opened, print byte for byte what the same commands
// print once the opening is over.
TEST(TessaroAfterAnUnlock, TheFirstListsAndSearchPrintWhatTheWarmOnesPrint) {
    HarnessProcess harness({"--seed", "3000", "--stdin-control"});
    ASSERT_TRUE(harness.ready());
    ProcessOptions o;
    o.env = {{"TESSARO_DATA_DIR", harness.dataDir()}, {"TESSARO_CALLER", "human"}};
    const auto tessaro = [&](const std::vector<std::string>& args) {
        return tessaro_test::run_process(tessaro_test::tessaro_path(), args, o);
    };
    const auto reaches = [&](const std::string& state) {
        for (int i = 0; i < 1000; ++i) {
            if (tessaro({"status"}).out.find(state) != std::string::npos)
                return true;
        }
        return false;
    };
    const std::vector<std::vector<std::string>> commands = {
        {"--json", "list"}, {"list"}, {"search", "Login-01"}, {"--json", "search", "user-02"}};
    for (const auto& command : commands) {
        for (int round = 0; round < 2; ++round) {
            harness.send("lock");
            ASSERT_TRUE(reaches("unlocked: false"));
            harness.send("unlock");
            ASSERT_TRUE(reaches("unlocked: true"));
            const ProcessOutput first = tessaro(command);
            // Long past the opening of 3,000 items.
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            const ProcessOutput warm = tessaro(command);
            ASSERT_EQ(first.exit_code, 0) << command.back() << ": " << first.err;
            EXPECT_EQ(first.err, "");
            EXPECT_GT(std::count(first.out.begin(), first.out.end(), '\n'), 100) << command.back();
            EXPECT_EQ(first.out, warm.out) << command.back() << ", round " << round;
        }
    }
}

TEST(TessaroAgainstADenyingCore, AWriteTheUserRefusesChangesNothing) {
    HarnessProcess harness({"--seed", "0", "--confirm", "deny"});
    ASSERT_TRUE(harness.ready());
    ProcessOptions o;
    o.env = {{"TESSARO_DATA_DIR", harness.dataDir()}, {"TESSARO_CALLER", "human"}};
    const auto r = tessaro_test::run_process(tessaro_test::tessaro_path(), {"delete", "GitHub"}, o);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "tessaro: denied: the request was refused in the Tessaro window\n");
    const auto read = tessaro_test::run_process(tessaro_test::tessaro_path(),
                                                {"get", "GitHub", "--field", "username"}, o);
    EXPECT_EQ(read.err, "tessaro: denied: the request was refused in the Tessaro window\n");
    o.env["TESSARO_CALLER"] = "agent";
    o.env["TESSARO_MCP_NO_WAKE"] = "1";
    EXPECT_EQ(tessaro_test::run_process(tessaro_test::tessaro_path(),
                                        {"get", "GitHub", "--field", "username"}, o)
                  .out,
              "octo\n");
}

}  // namespace
}  // namespace harness_test
