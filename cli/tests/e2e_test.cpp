// The tool as a real process: local commands, run, inject, the installers and
// the native-host frame loop.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "cli/tests/process_runner.h"

namespace cli::testing {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

class Tool : public ::testing::Test {
protected:
    void SetUp() override { dir = make_temp_dir(); }
    void TearDown() override { remove_tree(dir); }

    // Runs the scripted tool with `script` and returns its output; the
    // requests it sent are in `requests()` afterwards.
    ProcessOutput scripted(const std::vector<std::string>& args, const json& script,
                           ProcessOptions options = {}) {
        write_text(dir + "/script.json", script.dump());
        fs::remove(dir + "/log.jsonl");
        options.env["TESSARO_TEST_SCRIPT"] = dir + "/script.json";
        options.env["TESSARO_TEST_LOG"] = dir + "/log.jsonl";
        return run_process(scripted_tool_path(), args, options);
    }
    std::vector<nlohmann::ordered_json> requests() {
        std::vector<nlohmann::ordered_json> out;
        std::istringstream lines(read_text(dir + "/log.jsonl"));
        for (std::string line; std::getline(lines, line);) {
            out.push_back(nlohmann::ordered_json::parse(line));
        }
        return out;
    }
    static mode_t mode_of(const std::string& path) {
        struct stat st {};
        ::stat(path.c_str(), &st);
        return st.st_mode & 07777;
    }

    std::string dir;
};

json replies(std::vector<json> list) {
    return {{"replies", list}};
}
json data(json d) {
    return {{"data", std::move(d)}};
}
json field_value(const std::string& v) {
    return data({{"id", "1"},
                 {"title", "t"},
                 {"kind", "login"},
                 {"urls", json::array()},
                 {"selected_field", "password"},
                 {"selected_field_value", v}});
}

TEST_F(Tool, InitWritesTheMarkerOnceUnlessForced) {
    const std::string repo = dir + "/myrepo";
    fs::create_directory(repo);
    const ProcessOutput first = run_process(tessaro_path(), {"--json", "init"}, {.cwd = repo});
    EXPECT_EQ(first.exit_code, 0) << first.err;
    EXPECT_EQ(read_text(repo + "/.tessaro"), "project = \"myrepo\"\n");
    EXPECT_EQ(first.out,
              "已写入 " + repo +
                  "/.tessaro:project = \"myrepo\"\n"
                  "AI 助手和 `tessaro run` 会按这个名字在 Tessaro 里找项目;Tessaro 里还没有的话,"
                  "让 AI 建或在 App 里新建「项目」条目。\n");
    const ProcessOutput again = run_process(tessaro_path(), {"init", "other"}, {.cwd = repo});
    EXPECT_EQ(again.exit_code, 1);
    EXPECT_EQ(again.err, "tessaro: " + repo + "/.tessaro 已存在,加 --force 覆盖\n");
    EXPECT_EQ(read_text(repo + "/.tessaro"), "project = \"myrepo\"\n");
    EXPECT_EQ(run_process(tessaro_path(), {"init", "other", "--force"}, {.cwd = repo}).exit_code,
              0);
    EXPECT_EQ(read_text(repo + "/.tessaro"), "project = \"other\"\n");
    fs::create_directories(dir + "/d/.tessaro");  // a directory in the way
    const ProcessOutput blocked =
        run_process(tessaro_path(), {"init", "--force"}, {.cwd = dir + "/d"});
    EXPECT_EQ(blocked.exit_code, 1);
    EXPECT_EQ(blocked.err.rfind("tessaro: 写 " + dir + "/d/.tessaro: ", 0), 0u) << blocked.err;
}

TEST_F(Tool, RunPassesExitCodesSignalsAndSpawnFailures) {
    const auto run = [&](std::vector<std::string> child, ProcessOptions options = {}) {
        std::vector<std::string> args = {"run", "gh", "--"};
        args.insert(args.end(), child.begin(), child.end());
        return scripted(args, replies({field_value("tok3n-value")}), std::move(options));
    };
    const ProcessOutput value = run({"sh", "-c", "printf %s \"$TESSARO_VAULT_SECRET\""});
    EXPECT_EQ(value.exit_code, 0) << value.err;
    EXPECT_EQ(value.out, "tok3n-value");
    EXPECT_EQ(requests().at(0)["request"].dump(),
              R"({"type":"cli_get","selector":"gh","field":"password","for_run":true})");
    EXPECT_EQ(requests().at(0)["timeout"], 10);
    EXPECT_EQ(run({"sh", "-c", "exit 7"}).exit_code, 7);
    EXPECT_EQ(run({"sh", "-c", "kill -TERM $$"}).exit_code, 1);
    const ProcessOutput missing = run({"no-such-program-anywhere"});
    EXPECT_EQ(missing.exit_code, 3);
    EXPECT_EQ(missing.err,
              "tessaro: spawn 'no-such-program-anywhere' failed: No such file or directory\n");
    const ProcessOutput warned = run({"sh", "-c", "true"}, {.env = {{"TESSARO_VAULT_SECRET", ""}}});
    EXPECT_EQ(warned.err, "tessaro: 覆盖了当前环境里已有的 TESSARO_VAULT_SECRET\n");
}

TEST_F(Tool, RunFailuresBeforeTheChildStarts) {
    const ProcessOutput no_argv = scripted({"run", "gh"}, replies({}));
    EXPECT_EQ(no_argv.exit_code, 1);
    EXPECT_EQ(no_argv.err, "tessaro: missing command after `--`\n");
    EXPECT_TRUE(requests().empty());
    const ProcessOutput no_mode = scripted({"run", "--project", "p", "--", "true"}, replies({}));
    EXPECT_EQ(no_mode.err, "tessaro: 缺少 selector(或用 --env-file)\n");
    const ProcessOutput empty = scripted({"run", "gh", "--", "true"}, replies({field_value("")}));
    EXPECT_EQ(empty.exit_code, 2);
    EXPECT_EQ(empty.err, "tessaro: vault: field 'password' is empty\n");
    const ProcessOutput gone =
        scripted({"run", "gh", "--", "true"}, replies({{{"error", "item not_found here"}}}));
    EXPECT_EQ(gone.exit_code, 1);
    EXPECT_EQ(gone.err, "tessaro: vault: item not found\n");
}

TEST_F(Tool, AgentOutputIsMaskedEvenWhenASecretSpansTwoReads) {
    json script = replies({field_value("S3CRET-VALUE")});
    script["agent"] = true;
    // 8190 bytes before the secret put it across the first 8 KiB read.
    const ProcessOutput r =
        scripted({"run", "gh", "--", "sh", "-c",
                  "head -c 8190 /dev/zero | tr '\\0' x; printf '%s\\n' \"$TESSARO_VAULT_SECRET\";"
                  "printf 'err %s\\n' \"$TESSARO_VAULT_SECRET\" >&2; printf '\\377 last'"},
                 script);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, std::string(8190, 'x') + "****\n\xEF\xBF\xBD last");
    EXPECT_NE(r.err.find("err ****\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("[tessaro] 以 AI 身份运行"), std::string::npos);
    EXPECT_EQ(r.out.find("S3CRET"), std::string::npos);
    EXPECT_EQ(requests().at(0)["tag"], "mcp");
}

TEST_F(Tool, RunReadsAnEnvFileLineByLine) {
    write_text(dir + "/.env", "# vars\r\nA = op://x/a\r\n\r\nB=op://x/b # kept\n");
    const ProcessOutput r = scripted(
        {"run", "--env-file", dir + "/.env", "--", "sh", "-c", "printf '%s|%s' \"$A\" \"$B\""},
        replies({data({{"value", "1"}}), data({{"value", "2"}})}));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "1|2");
    const auto sent = requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1]["request"].dump(),
              R"({"type":"cli_resolve_ref","reference":"op://x/b # kept","for_run":true})");
    write_text(dir + "/.env", "# only comments\n\n");
    EXPECT_EQ(scripted({"run", "--env-file", dir + "/.env", "--", "true"}, replies({})).err,
              "tessaro: env-file 没有可注入的项\n");
}

TEST_F(Tool, ProjectRunRefusesAForeignDirectory) {
    fs::create_directory(dir + "/other");
    write_text(dir + "/other/.tessaro", "project = \"elsewhere\"\n");
    const json check = data({{"project_id", "p1"},
                             {"project", "marlop"},
                             {"stage", "dev"},
                             {"variables", json::array({{{"key", "DB"}}, {{"key", "JWT"}}})}});
    const json list =
        data({{"items", json::array({{{"id", "p1"}, {"title", "marlop"}}})}, {"count", 1}});
    const ProcessOutput refused =
        scripted({"run", "--project", "marlop", "--stage", "dev", "--", "true"},
                 replies({check, list}), {.cwd = dir + "/other"});
    EXPECT_EQ(refused.exit_code, 2);
    EXPECT_EQ(
        refused.err,
        "tessaro: "
        "当前目录属于项目「elsewhere」(.tessaro),不是「marlop」。整套注入会把项目「marlop」的 "
        "DB, JWT 一起塞给这个程序,同名变量会盖掉它自己的配置(比如连到别的数据库)。\n"
        "只要其中几个值:加 --only KEY1,KEY2;确实要整套:加 --allow-foreign\n");

    // With --only there is no check; only the named variables reach the child.
    const json values =
        data({{"project_id", "p1"},
              {"project", "marlop"},
              {"stage", "dev"},
              {"variables",
               json::array({{{"key", "DB"}, {"value", "pg"}}, {{"key", "JWT"}, {"value", "j"}}})}});
    const ProcessOutput only =
        scripted({"run", "--project", "marlop", "--stage", "dev", "--only", "DB", "--", "sh", "-c",
                  "printf '%s|%s' \"$DB\" \"${JWT-unset}\""},
                 replies({values}), {.cwd = dir + "/other"});
    EXPECT_EQ(only.exit_code, 0) << only.err;
    EXPECT_EQ(only.out, "pg|unset");
    const auto sent = requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(
        sent[0]["request"].dump(),
        R"({"type":"project_get","name":"marlop","stage":"dev","with_values":true,"keys":["DB"],"for_run":true})");
}

TEST_F(Tool, InjectWritesANewPrivateFileOnlyWhenEverythingResolved) {
    write_text(dir + "/tmpl", "a={{ op://x/a }}\nb={{op://x/b}}\n");
    const std::string out = dir + "/out.env";
    write_text(out, "old");
    ::chmod(out.c_str(), 0644);
    const ProcessOutput failed =
        scripted({"inject", "-i", dir + "/tmpl", "-o", out},
                 replies({data({{"value", "1"}}), {{"error", "not_found"}}}));
    EXPECT_EQ(failed.exit_code, 1);
    EXPECT_EQ(failed.err, "tessaro: not_found\n");
    EXPECT_EQ(read_text(out), "old");
    EXPECT_EQ(mode_of(out), 0644u);

    const ProcessOutput ok = scripted({"inject", "-i", dir + "/tmpl", "-o", out},
                                      replies({data({{"value", "1"}}), data({{"value", "2"}})}));
    EXPECT_EQ(ok.exit_code, 0) << ok.err;
    EXPECT_EQ(ok.out, "");
    EXPECT_EQ(read_text(out), "a=1\nb=2\n");
    EXPECT_EQ(mode_of(out), 0600u);

    // A link at the output path is replaced, never written through.
    write_text(dir + "/victim", "keep");
    fs::create_symlink(dir + "/victim", dir + "/link");
    EXPECT_EQ(scripted({"inject", "-o", dir + "/link"}, replies({}), {.input = "plain"}).exit_code,
              0);
    EXPECT_EQ(read_text(dir + "/victim"), "keep");
    EXPECT_EQ(read_text(dir + "/link"), "plain");
    EXPECT_FALSE(fs::is_symlink(dir + "/link"));
    // Standard input piped in makes the caller an agent unless told otherwise.
    const ProcessOutput piped = run_process(scripted_tool_path(), {"inject"}, {.input = "x{{y}}"});
    EXPECT_EQ(piped.out, "x{{y}}");
}

class Installers : public Tool {
protected:
    void SetUp() override {
        Tool::SetUp();
        home = dir + "/home";
        fs::create_directories(home);
        fs::create_directories(dir + "/bin");
        tool = dir + "/bin/tessaro";
        fs::copy_file(tessaro_path(), tool);
    }
    ProcessOutput install(std::vector<std::string> args) {
        return run_process(tool, args, {.env = {{"HOME", home}}});
    }
    std::string home, tool;
};

TEST_F(Installers, NativeHostManifestsNeedTheHostProgramBesideTheTool) {
    const ProcessOutput missing = install({"install-native-host"});
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_NE(missing.err.find(dir + "/bin/tessaro-native-host"), std::string::npos) << missing.err;
    EXPECT_FALSE(fs::exists(home + "/.config"));

    write_text(dir + "/bin/tessaro-native-host", "");
    fs::create_directories(home + "/.config");
    write_text(home + "/.config/chromium", "a file where a folder should be");
    const ProcessOutput r =
        install({"install-native-host", "--extension-id", " abc ", "--extension-id", "def"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err.rfind("warn: Chromium dir mkdir failed: ", 0), 0u) << r.err;
    const std::string chrome =
        home + "/.config/google-chrome/NativeMessagingHosts/local.tessaro.host.json";
    EXPECT_EQ(read_text(chrome),
              "{\n  \"allowed_origins\": [\n    \"chrome-extension://abc/\",\n    "
              "\"chrome-extension://def/\"\n"
              "  ],\n  \"description\": \"Tessaro native messaging host\",\n  \"name\": "
              "\"local.tessaro.host\",\n"
              "  \"path\": \"" +
                  dir + "/bin/tessaro-native-host\",\n  \"type\": \"stdio\"\n}");
    const json firefox =
        json::parse(read_text(home + "/.mozilla/native-messaging-hosts/local.tessaro.host.json"));
    EXPECT_FALSE(firefox.contains("allowed_origins"));
    EXPECT_EQ(firefox["allowed_extensions"].size(), 1u);
    EXPECT_NE(r.out.find("  Chrome → " + chrome + "\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  Firefox → "), std::string::npos);
    EXPECT_NE(r.out.find("  Edge   → "), std::string::npos);
    EXPECT_EQ(r.out.find("Chromium"), std::string::npos);

    EXPECT_EQ(install({"install-native-host"}).exit_code, 0);
    EXPECT_NE(read_text(chrome).find("chrome-extension://kpgemdfbhaclojinkpgemdfbhaclojin/"),
              std::string::npos);
}

TEST_F(Installers, ClaudeConfigIsMergedKeepingEverythingElse) {
    const std::string config = home + "/.config/Claude/claude_desktop_config.json";
    const ProcessOutput fresh = install({"install-mcp-host"});
    EXPECT_EQ(fresh.exit_code, 0) << fresh.err;
    EXPECT_EQ(read_text(config),
              "{\n  \"mcpServers\": {\n    \"tessaro\": {\n      \"args\": [\n        \"mcp\"\n"
              "      ],\n      \"command\": \"" +
                  tool + "\"\n    }\n  }\n}");
    EXPECT_EQ(fresh.out.rfind("已写入 " + config + "\n", 0), 0u);

    write_text(
        config,
        R"({"zeta":1,"mcpServers":{"other":{"command":"x"},"tessaro":{"command":"old","env":{"A":"1"}}},"alpha":[1,2]})");
    ::chmod(config.c_str(), 0640);
    EXPECT_EQ(install({"install-mcp-host"}).exit_code, 0);
    const json merged = json::parse(read_text(config));
    EXPECT_EQ(merged["zeta"], 1);
    EXPECT_EQ(merged["alpha"], json({1, 2}));
    EXPECT_EQ(merged["mcpServers"]["other"]["command"], "x");
    EXPECT_EQ(merged["mcpServers"]["tessaro"], json({{"args", {"mcp"}}, {"command", tool}}));
    EXPECT_EQ(mode_of(config), 0640u);
    const std::string once = read_text(config);
    EXPECT_EQ(install({"install-mcp-host"}).exit_code, 0);
    EXPECT_EQ(read_text(config), once);

    for (const std::string& bad : {std::string("{\"a\":1,}"), std::string("")}) {
        write_text(config, bad);
        const ProcessOutput r = install({"install-mcp-host"});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.err.rfind("tessaro: 解析已有 " + config + ": ", 0), 0u) << r.err;
        EXPECT_EQ(read_text(config), bad);
    }
    write_text(config, "[]");
    EXPECT_EQ(install({"install-mcp-host"}).err, "tessaro: " + config + " 顶层不是 JSON object\n");
    write_text(config, R"({"mcpServers":[]})");
    EXPECT_EQ(install({"install-mcp-host"}).err, "tessaro: 已有 mcpServers 字段不是 object\n");

    // A configuration kept elsewhere through a link stays linked.
    write_text(dir + "/dotfiles.json", "{}");
    fs::remove(config);
    fs::create_symlink(dir + "/dotfiles.json", config);
    EXPECT_EQ(install({"install-mcp-host"}).exit_code, 0);
    EXPECT_TRUE(fs::is_symlink(config));
    EXPECT_TRUE(json::parse(read_text(dir + "/dotfiles.json")).contains("mcpServers"));
}

// A one-connection-per-frame socket server standing in for the application.
class FrameServer {
public:
    explicit FrameServer(std::string path, std::vector<std::string> replies)
        : _path(std::move(path)), _replies(std::move(replies)) {
        _fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, _path.c_str(), sizeof addr.sun_path - 1);
        EXPECT_EQ(::bind(_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ::listen(_fd, 8);
        _thread = std::thread([this] {
            for (const std::string& reply : _replies) {
                const int c = ::accept(_fd, nullptr, nullptr);
                if (c < 0)
                    return;
                char len[4];
                if (::recv(c, len, 4, MSG_WAITALL) != 4) {
                    ::close(c);
                    continue;
                }
                const uint32_t n = uint8_t(len[0]) | uint8_t(len[1]) << 8 | uint8_t(len[2]) << 16 |
                                   uint32_t(uint8_t(len[3])) << 24;
                std::string body(n, '\0');
                ::recv(c, body.data(), n, MSG_WAITALL);
                received.push_back(body);
                const uint32_t m = static_cast<uint32_t>(reply.size());
                const char head[4] = {char(m), char(m >> 8), char(m >> 16), char(m >> 24)};
                ::send(c, head, 4, MSG_NOSIGNAL);
                ::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
                ::close(c);
            }
        });
    }
    ~FrameServer() {
        ::shutdown(_fd, SHUT_RDWR);
        ::close(_fd);
        if (_thread.joinable())
            _thread.join();
    }
    std::vector<std::string> received;

private:
    std::string _path;
    std::vector<std::string> _replies;
    int _fd = -1;
    std::thread _thread;
};

std::string frame(const std::string& body) {
    const uint32_t n = static_cast<uint32_t>(body.size());
    return std::string{char(n), char(n >> 8), char(n >> 16), char(n >> 24)} + body;
}

std::vector<std::string> frames(const std::string& bytes) {
    std::vector<std::string> out;
    for (size_t i = 0; i + 4 <= bytes.size();) {
        const uint32_t n = uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8 |
                           uint8_t(bytes[i + 2]) << 16 | uint32_t(uint8_t(bytes[i + 3])) << 24;
        out.push_back(bytes.substr(i + 4, n));
        i += 4 + n;
    }
    return out;
}

TEST_F(Tool, NativeHostRelaysFramesWithOurIdAndToken) {
    const std::string socket = dir + "/native.sock";
    write_text(dir + "/cli.token", "  tok\n");
    json script = {{"socket_path", socket}, {"token_path", dir + "/cli.token"}};
    {
        FrameServer server(socket,
                           {R"({"ok":true,"id":"ext-7","data":{"x":1}})", "not json at all"});
        const std::string input =
            frame(R"({"req_id":7,"type":"get_status","id":"cli","token":"mine"})") + frame("") +
            frame(R"({"type":"ping"})");
        const ProcessOutput r = scripted({"native-host"}, script, {.input = input});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.err, "");
        ASSERT_EQ(server.received.size(), 2u);
        // A browser message cannot choose the client tag or bring its own token.
        EXPECT_EQ(server.received[0], R"({"id":"ext-7","token":"tok","type":"get_status"})");
        EXPECT_EQ(server.received[1], R"({"id":"anon","token":"tok","type":"ping"})");
        const auto out = frames(r.out);
        ASSERT_EQ(out.size(), 3u);
        EXPECT_EQ(out[0], R"({"data":{"x":1},"id":"ext-7","ok":true,"req_id":7})");
        EXPECT_EQ(json::parse(out[1])["kind"], "parse_request");
        EXPECT_EQ(out[2], "not json at all");
    }
    fs::remove(socket);
    const ProcessOutput gone =
        scripted({"native-host"}, script, {.input = frame(R"({"req_id":"a"})")});
    EXPECT_EQ(frames(gone.out).at(0),
              "{\"ok\":false,\"error\":\"socket 不存在:" + socket +
                  " — Tessaro 桌面 app 没跑或没解锁\",\"kind\":\"socket\",\"req_id\":\"a\"}");
    std::string huge = frame(std::string(10, ' '));
    huge[2] = 0x10;  // announces 1,048,586 bytes
    const ProcessOutput big = scripted({"native-host"}, script, {.input = huge + frame("{}")});
    EXPECT_EQ(big.exit_code, 0);
    EXPECT_EQ(frames(big.out),
              std::vector<std::string>{
                  R"({"ok":false,"error":"frame too large: 1048586 bytes","kind":"frame_read"})"});
    EXPECT_EQ(scripted({"native-host"}, script, {.input = "abc"}).out, "");
    json rejected = script;
    rejected["caller_check"] = {{"outcome", "rejected"},
                                {"text", "parent 1 (/bin/sh) is not a browser"}};
    const ProcessOutput refused =
        scripted({"native-host"}, rejected, {.env = {{"TESSARO_VERIFY_CALLER", std::nullopt}}});
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(refused.err,
              "[tessaro native-host] parent verify: parent 1 (/bin/sh) is not a browser\n"
              "tessaro: parent is not a recognized browser\n");
}

}  // namespace
}  // namespace cli::testing
