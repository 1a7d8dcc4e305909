// The tool as a real process: init, run and inject with secrets from the
// (fake) application, the installers and the native-host frame loop.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "cli/tests/fake_app.h"
#include "testing/programs/process_runner.h"

namespace cli::testing {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

using fake_ipc::FakeReply;

// Each test gets a fresh scratch directory, so files left by one cannot affect another.
class Tool : public ::testing::Test {
protected:
    void SetUp() override { dir = make_temp_dir(); }
    void TearDown() override { remove_tree(dir); }

    static mode_t mode_of(const std::string& path) {
        struct stat st {};
        ::stat(path.c_str(), &st);
        // Drops the file type bits and keeps the permissions plus setuid, setgid and sticky: a
        // regular file with st_mode 0100640 gives 0640.
        return st.st_mode & 07777;
    }

    std::string dir;
};

// The answer to `cli_get` with a field.
FakeReply field_value(const std::string& v) {
    return FakeReply::ok({{"id", "1"},
                          {"title", "t"},
                          {"kind", "login"},
                          {"urls", json::array()},
                          {"selected_field", "password"},
                          {"selected_field_value", v}});
}

FakeReply resolved(const std::string& v) {
    return FakeReply::ok({{"value", v}});
}

TEST_F(Tool, InitWritesTheMarkerOnceUnlessForced) {
    const std::string repo = dir + "/myrepo";
    fs::create_directory(repo);
    // No name is given, so the project is named after the working directory. The confirmation
    // stays plain text even with --json.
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
    // rfind with position 0 matches only at the start, so this compares a prefix and leaves the
    // end of the message open. --force gets past an existing marker but cannot write over a
    // directory.
    EXPECT_EQ(blocked.err.rfind("tessaro: 写 " + dir + "/d/.tessaro: ", 0), 0u) << blocked.err;
}

TEST(Run, PassesExitCodesSignalsAndSpawnFailures) {
    FakeApp app;
    // One scripted reply is enough for the later runs too: the last reply scripted for a request
    // type keeps answering.
    app.server().script("cli_get", {field_value("tok3n-value")});
    const auto run = [&](std::vector<std::string> child, ProcessOptions options) {
        std::vector<std::string> args = {"run", "gh", "--"};
        args.insert(args.end(), child.begin(), child.end());
        return run_process(tessaro_path(), args, options);
    };
    // The script reaches sh as one argument with no outer shell, so the child itself expands the
    // variable from the environment the tool gave it. `printf %s` adds no newline, hence the exact
    // comparison.
    const ProcessOutput value =
        run({"sh", "-c", "printf %s \"$TESSARO_VAULT_SECRET\""}, app.options());
    EXPECT_EQ(value.exit_code, 0) << value.err;
    EXPECT_EQ(value.out, "tok3n-value");
    EXPECT_EQ(value.err, "");
    // The whole body is compared as text, so member order counts. The inject test expects its
    // requests without for_run.
    EXPECT_EQ(app.bodies().at(0),
              app.caller_members() +
                  R"("type":"cli_get","selector":"gh","field":"password","for_run":true})");
    EXPECT_EQ(run({"sh", "-c", "exit 7"}, app.options()).exit_code, 7);
    // `$$` is the child shell's own process id. Death by a signal is reported as plain 1, not as
    // the shell convention 128 + 15 = 143.
    EXPECT_EQ(run({"sh", "-c", "kill -TERM $$"}, app.options()).exit_code, 1);
    const ProcessOutput missing = run({"no-such-program-anywhere"}, app.options());
    EXPECT_EQ(missing.exit_code, 3);
    EXPECT_EQ(missing.err,
              "tessaro: spawn 'no-such-program-anywhere' failed: No such file or directory\n");
    ProcessOptions preset = app.options();
    // Set but empty still counts as already present, so the warning appears.
    preset.env["TESSARO_VAULT_SECRET"] = "";
    const ProcessOutput warned = run({"sh", "-c", "true"}, preset);
    EXPECT_EQ(warned.err, "tessaro: 覆盖了当前环境里已有的 TESSARO_VAULT_SECRET\n");
}

TEST(Run, AgentOutputKeepsBinaryBytesAndStreamsWithoutANewline) {
    FakeApp app;
    app.server().script("cli_get", {field_value("S3CRET-VALUE")});
    // Every byte value, many times, no line feed at all, the secret once in the middle.
    const ProcessOutput r =
        app.run({"run", "gh", "--", "python3", "-c",
                 // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): one script over several lines
                 "import os, sys; out = sys.stdout.buffer\n"
                 "out.write(bytes(b for b in range(256) if b != 10) * 64)\n"
                 "out.write(os.environ['TESSARO_VAULT_SECRET'].encode() + b'end')"},
                true);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::string all;
    for (int c = 0; c < 256; ++c) {
        if (c != '\n')
            all += static_cast<char>(c);
    }
    std::string expected;
    for (int i = 0; i < 64; ++i)
        expected += all;
    // 255 byte values * 64 = 16,320 bytes, then 4 for the mask and 3 for `end`: 16,327 in all.
    EXPECT_EQ(r.out.size(), expected.size() + 4 + 3);
    // Compared with == inside EXPECT_TRUE so that a mismatch does not print 16 KB of binary data.
    EXPECT_TRUE(r.out == expected + "****end") << "output bytes changed";
}

TEST(Run, FailuresBeforeTheChildStarts) {
    FakeApp app;
    const ProcessOutput no_argv = app.run({"run", "gh"});
    EXPECT_EQ(no_argv.exit_code, 1);
    EXPECT_EQ(no_argv.err, "tessaro: missing command after `--`\n");
    const ProcessOutput no_mode = app.run({"run", "--project", "p", "--", "true"});
    EXPECT_EQ(no_mode.err, "tessaro: 缺少 selector(或用 --env-file)\n");
    EXPECT_TRUE(app.bodies().empty());

    // Scripting a type again replaces its earlier replies. An item that exists but has an empty
    // field gives exit code 2, where a missing item gives 1.
    app.server().script("cli_get", {field_value("")});
    const ProcessOutput empty = app.run({"run", "gh", "--", "true"});
    EXPECT_EQ(empty.exit_code, 2);
    EXPECT_EQ(empty.err, "tessaro: vault: field 'password' is empty\n");
    // The part before the colon selects the fixed text `item not found`; the rest of the reply's
    // message is dropped.
    app.server().script("cli_get", {FakeReply::error("not_found: no item matches gh")});
    const ProcessOutput gone = app.run({"run", "gh", "--", "true"});
    EXPECT_EQ(gone.exit_code, 1);
    EXPECT_EQ(gone.err, "tessaro: vault: item not found\n");
    // Only the reply's code counts: a text that merely holds the word is shown as it is.
    app.server().script("cli_get", {FakeReply::error("broken_ref: not_found in stage qa")});
    const ProcessOutput broken = app.run({"run", "gh", "--", "true"});
    EXPECT_EQ(broken.exit_code, 1);
    EXPECT_EQ(broken.err, "tessaro: broken_ref: not_found in stage qa\n");
}

TEST(Run, AgentOutputIsMaskedEvenWhenASecretSpansTwoReads) {
    FakeApp app;
    // The secret has 12 bytes. With 8190 bytes in front, an 8192-byte read ends after `S3` and the
    // next begins with `CRET-VALUE`. Neither piece matches alone, so masking has to carry a tail
    // from one read to the next.
    app.server().script("cli_get", {field_value("S3CRET-VALUE")});
    // 8190 bytes before the secret put it across the first 8 KiB read.
    const ProcessOutput r =
        app.run({"run", "gh", "--", "sh", "-c",
                 // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): one script over several lines
                 "head -c 8190 /dev/zero | tr '\\0' x; printf '%s\\n' \"$TESSARO_VAULT_SECRET\";"
                 "printf 'err %s\\n' \"$TESSARO_VAULT_SECRET\" >&2; printf '\\377 last'"},
                true);
    EXPECT_EQ(r.exit_code, 0);
    // `\377` is never valid in UTF-8, so masking must work on raw bytes. The last line must also
    // come out without an added newline.
    EXPECT_EQ(r.out, std::string(8190, 'x') + "****\n\377 last");  // other bytes unchanged
    EXPECT_NE(r.err.find("err ****\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("[tessaro] 以 AI 身份运行"), std::string::npos);
    // Catches a leaked first part of the secret, which a search for the complete value would miss.
    EXPECT_EQ(r.out.find("S3CRET"), std::string::npos);
    EXPECT_EQ(app.bodies().at(0),
              app.caller_members(true) +
                  R"("type":"cli_get","selector":"gh","field":"password","for_run":true})");
}

TEST(Run, ReadsAnEnvFileLineByLine) {
    FakeApp app;
    app.server().script("cli_resolve_ref", {resolved("1"), resolved("2")});
    // Covers a comment, CRLF endings, a blank line and spaces around `=`. A `#` after a value does
    // not start a comment: B's reference is sent with ` # kept` still in it.
    write_text(app.dir() + "/.env", "# vars\r\nA = op://x/a\r\n\r\nB=op://x/b # kept\n");
    const ProcessOutput r =
        app.run({"run", "--env-file", ".env", "--", "sh", "-c", "printf '%s|%s' \"$A\" \"$B\""});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "1|2");
    const auto sent = app.bodies();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1],
              app.caller_members() +
                  R"("type":"cli_resolve_ref","reference":"op://x/b # kept","for_run":true})");
    write_text(app.dir() + "/.env", "# only comments\n\n");
    EXPECT_EQ(app.run({"run", "--env-file", ".env", "--", "true"}).err,
              "tessaro: env-file 没有可注入的项\n");
    app.server().script("cli_resolve_ref", {FakeReply::error("use_only")});
    // The second line is malformed, yet the error is the refused reference from the first: lines
    // are handled one at a time, and the first failure ends the run.
    write_text(app.dir() + "/.env", "A=op://x/a\nnot a pair\n");
    const ProcessOutput refused = app.run({"run", "--env-file", ".env", "--", "true"});
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(refused.err, "tessaro: use_only\n");
}

TEST(Run, ProjectStageRefusesAForeignDirectoryAndInjectsOnlyAskedNames) {
    FakeApp app;
    const std::string other = app.dir() + "/other";
    std::filesystem::create_directory(other);
    write_text(other + "/.tessaro", "project = \"elsewhere\"\n");
    // Names without values: the refusal only has to list what would have been injected.
    const json check = {{"project_id", "p1"},
                        {"project", "marlop"},
                        {"stage", "dev"},
                        {"variables", json::array({{{"key", "DB"}}, {{"key", "JWT"}}})}};
    app.server().script("project_get", {FakeReply::ok(check)});
    app.server().script(
        "project_list",
        {FakeReply::ok(
            {{"items", json::array({{{"id", "p1"}, {"title", "marlop"}}})}, {"count", 1}})});
    ProcessOptions in_other = app.options();
    in_other.cwd = other;
    const ProcessOutput refused = run_process(
        tessaro_path(), {"run", "--project", "marlop", "--stage", "dev", "--", "true"}, in_other);
    EXPECT_EQ(refused.exit_code, 2);
    EXPECT_EQ(
        refused.err,
        "tessaro: "
        "当前目录属于项目「elsewhere」(.tessaro),不是「marlop」。整套注入会把项目「marlop」的 "
        "DB, JWT 一起塞给这个程序,同名变量会盖掉它自己的配置(比如连到别的数据库)。\n"
        "只要其中几个值:加 --only KEY1,KEY2;确实要整套:加 --allow-foreign\n");
    // The run stops after these two requests, with no second project_get for the values.
    EXPECT_EQ(app.server().request_types(),
              (std::vector<std::string>{"project_get", "project_list"}));

    // With --only there is no check; only the named variables reach the child.
    const json values = {{"project_id", "p1"},
                         {"project", "marlop"},
                         {"stage", "dev"},
                         {"variables", json::array({{{"key", "DB"}, {"value", "pg"}},
                                                    {{"key", "JWT"}, {"value", "j"}}})}};
    // The reply holds both variables although only DB was asked for, so the tool has to filter on
    // its own side as well.
    app.server().script("project_get", {FakeReply::ok(values)});
    const ProcessOutput only =
        run_process(tessaro_path(),
                    {"run", "--project", "marlop", "--stage", "dev", "--only", "DB", "--", "sh",
                     "-c", "printf '%s|%s' \"$DB\" \"${JWT-unset}\""},
                    in_other);
    EXPECT_EQ(only.exit_code, 0) << only.err;
    // `${JWT-unset}` has no colon, so it prints `unset` only when the variable does not exist; a
    // JWT that was set but empty would print nothing.
    EXPECT_EQ(only.out, "pg|unset");
    const auto sent = app.bodies();
    // Two requests from the refused run plus one here, so --only skips the project listing too.
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(
        sent[2],
        app.caller_members() +
            R"("type":"project_get","name":"marlop","stage":"dev","with_values":true,"keys":["DB"],"for_run":true})");
}

TEST(Inject, WritesANewPrivateFileOnlyWhenEverythingResolved) {
    FakeApp app;
    const std::string dir = app.dir();
    write_text(dir + "/tmpl", "a={{ op://x/a }}\nb={{op://x/b}}\n");
    const std::string out = dir + "/out.env";
    // The old content and the wider mode are both there to be checked: a failing run must leave
    // them alone, a successful one must change both.
    write_text(out, "old");
    ::chmod(out.c_str(), 0644);
    // The first reference resolves and the second fails. Output written while resolving would
    // already hold `a=1` by then.
    app.server().script("cli_resolve_ref", {resolved("1"), FakeReply::error("not_found")});
    const ProcessOutput failed = app.run({"inject", "-i", "tmpl", "-o", out});
    EXPECT_EQ(failed.exit_code, 1);
    EXPECT_EQ(failed.err, "tessaro: not_found\n");
    EXPECT_EQ(read_text(out), "old");
    struct stat st {};
    ::stat(out.c_str(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0644u);

    app.server().script("cli_resolve_ref", {resolved("1"), resolved("2")});
    const ProcessOutput ok = app.run({"inject", "-i", "tmpl", "-o", out});
    EXPECT_EQ(ok.exit_code, 0) << ok.err;
    EXPECT_EQ(ok.out, "");
    EXPECT_EQ(read_text(out), "a=1\nb=2\n");
    ::stat(out.c_str(), &st);
    // The result does not inherit 0644 from the file it replaces.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(app.bodies().back(),
              app.caller_members() + R"("type":"cli_resolve_ref","reference":"op://x/b"})");

    // A link at the output path is replaced, never written through.
    write_text(dir + "/victim", "keep");
    std::filesystem::create_symlink(dir + "/victim", dir + "/link");
    ProcessOptions piped = app.options();
    piped.input = "plain";
    EXPECT_EQ(run_process(tessaro_path(), {"inject", "-o", "link"}, piped).exit_code, 0);
    EXPECT_EQ(read_text(dir + "/victim"), "keep");
    EXPECT_EQ(read_text(dir + "/link"), "plain");
    EXPECT_FALSE(std::filesystem::is_symlink(dir + "/link"));

    // A template piped in makes the caller an agent unless told otherwise.
    piped.input = "x={{ op://x/a }}{{y}}";
    // options() sets this to `human`; removing it leaves the tool to judge by its standard input.
    piped.env["TESSARO_CALLER"] = std::nullopt;
    const ProcessOutput agent = run_process(tessaro_path(), {"inject"}, piped);
    // `{{y}}` is no reference and stays as written. The value is 2 because the last reply scripted
    // above keeps answering.
    EXPECT_EQ(agent.out, "x=2{{y}}");
    EXPECT_EQ(app.bodies().back(),
              app.caller_members(true) + R"("type":"cli_resolve_ref","reference":"op://x/a"})");
}

// sh takes the arguments after the script as `$0` and `$1`, so the tool's path and the directory
// need no escaping inside it. `exec` replaces the shell, so the exit code comes from the tool
// itself.
TEST(Inject, AStandardInputThatCannotBeReadIsTheCommandsError) {
    FakeApp app;
    // Standard input opened on a directory: every read of it fails (EISDIR).
    const ProcessOutput r = run_process(
        "/bin/sh", {"-c", "exec \"$0\" inject < \"$1\"", tessaro_path(), app.dir()}, app.options());
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "tessaro: read stdin: Is a directory\n");
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(app.bodies().empty());
}

// Runs a copy of the tool inside the scratch directory, so a test decides what lies beside it.
// HOME points there too, which keeps the installers away from the real user's settings.
class Installers : public Tool {
protected:
    void SetUp() override {
        // Must come first: the paths below are built from `dir`, and with it still empty they
        // would be `/home` and `/bin`.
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
    // The host program is looked for before anything is created, so a failed run leaves not even a
    // folder behind.
    EXPECT_FALSE(fs::exists(home + "/.config"));

    // An empty file is enough, since the installer only needs the host program to exist and does
    // not start it.
    write_text(dir + "/bin/tessaro-native-host", "");
    fs::create_directories(home + "/.config");
    // A plain file in the folder's place makes one browser's step fail. That is only a warning:
    // the other manifests are still written and the exit code stays 0.
    write_text(home + "/.config/chromium", "a file where a folder should be");
    const ProcessOutput r =
        install({"install-native-host", "--extension-id", " abc ", "--extension-id", "def"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err.rfind("warn: Chromium dir mkdir failed: ", 0), 0u) << r.err;
    const std::string chrome =
        home + "/.config/google-chrome/NativeMessagingHosts/local.tessaro.host.json";
    // The id given as ` abc ` arrives trimmed. Key order, indentation and the missing final
    // newline all count in this comparison.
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
    // Two ids were passed on the command line, yet this list has one entry: --extension-id does
    // not feed this manifest.
    EXPECT_EQ(firefox["allowed_extensions"].size(), 1u);
    EXPECT_NE(r.out.find("  Chrome → " + chrome + "\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  Firefox → "), std::string::npos);
    EXPECT_NE(r.out.find("  Edge   → "), std::string::npos);
    EXPECT_EQ(r.out.find("Chromium"), std::string::npos);

    // Without --extension-id a built-in id is used, and the existing manifest is rewritten.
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

    // Has unrelated keys, another server and an old `tessaro` entry with an `env`, to separate
    // what is kept from what is replaced.
    write_text(
        config,
        R"({"zeta":1,"mcpServers":{"other":{"command":"x"},"tessaro":{"command":"old","env":{"A":"1"}}},"alpha":[1,2]})");
    ::chmod(config.c_str(), 0640);
    EXPECT_EQ(install({"install-mcp-host"}).exit_code, 0);
    const json merged = json::parse(read_text(config));
    EXPECT_EQ(merged["zeta"], 1);
    EXPECT_EQ(merged["alpha"], json({1, 2}));
    EXPECT_EQ(merged["mcpServers"]["other"]["command"], "x");
    // The entry is replaced whole, so the old `env` is gone. In this initializer the pairs
    // starting with a string form an object, while `{"mcp"}` becomes a one-element array.
    EXPECT_EQ(merged["mcpServers"]["tessaro"], json({{"args", {"mcp"}}, {"command", tool}}));
    EXPECT_EQ(mode_of(config), 0640u);
    // Repeating the installation must not change a single byte.
    const std::string once = read_text(config);
    EXPECT_EQ(install({"install-mcp-host"}).exit_code, 0);
    EXPECT_EQ(read_text(config), once);

    // An existing empty file counts as invalid JSON, not as a missing file. Either way its bytes
    // must stay as they were.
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
    // The opposite of `inject -o`, which puts a new file in place of the link.
    EXPECT_TRUE(fs::is_symlink(config));
    EXPECT_TRUE(json::parse(read_text(dir + "/dotfiles.json")).contains("mcpServers"));
}

// Builds a native messaging frame: the length in four bytes, lowest first, then the body. 300
// bytes is 0x12C and gives 2C 01 00 00, as each char keeps only the low eight bits.
std::string frame(const std::string& body) {
    const uint32_t n = static_cast<uint32_t>(body.size());
    return std::string{char(n), char(n >> 8), char(n >> 16), char(n >> 24)} + body;
}

// The reverse of frame(). Fewer than four bytes at the end are ignored, and a body that is cut
// short comes back short, because substr stops at the end of the string.
std::vector<std::string> frames(const std::string& bytes) {
    std::vector<std::string> out;
    for (size_t i = 0; i + 4 <= bytes.size();) {
        // Where char is signed, a length byte of 0xC8 (200) would read as -56 and fill the upper
        // bits; uint8_t prevents that. The top byte is widened to uint32_t so that the shift stays
        // out of an int's sign bit.
        const uint32_t n = uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8 |
                           uint8_t(bytes[i + 2]) << 16 | uint32_t(uint8_t(bytes[i + 3])) << 24;
        out.push_back(bytes.substr(i + 4, n));
        i += 4 + n;
    }
    return out;
}

TEST(NativeHost, RelaysFramesWithOurIdAndToken) {
    FakeApp app;
    app.server().script("get_status", {FakeReply::ok({{"x", 1}})});
    app.server().script("ping", {FakeReply::body("not json at all")});
    ProcessOptions options = app.options();
    options.env["TESSARO_VERIFY_CALLER"] = "0";  // the test is no browser
    // One stream with a req_id, an empty frame and a frame without a req_id. The bad frame in the
    // middle must not stop the third.
    options.input = frame(R"({"req_id":7,"type":"get_status","id":"cli","token":"mine"})") +
                    frame("") + frame(R"({"type":"ping","client":"x"})");
    const ProcessOutput r = run_process(tessaro_path(), {"native-host"}, options);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "[tessaro native-host] parent verify: caller verification off\n");
    // A browser message cannot choose the client tag or bring its own token.
    EXPECT_EQ(app.bodies(),
              (std::vector<std::string>{std::string(R"({"id":"ext-7","token":")") + FakeApp::token +
                                            R"(","type":"get_status"})",
                                        std::string(R"({"client":"x","id":"anon","token":")") +
                                            FakeApp::token + R"(","type":"ping"})"}));
    // Answers keep the order of the frames. An object reply gets its req_id back; a reply that is
    // not JSON passes through unchanged.
    EXPECT_EQ(
        frames(r.out),
        (std::vector<std::string>{
            R"({"data":{"x":1},"id":"ext-7","ok":true,"req_id":7})",
            R"({"ok":false,"error":"EOF while parsing a value at line 1 column 0","kind":"parse_request"})",
            "not json at all"}));

    // The data directory and the token file remain, so only the socket is missing for the next
    // run.
    app.stop();
    options.input = frame(R"({"req_id":"a"})");
    EXPECT_EQ(
        frames(run_process(tessaro_path(), {"native-host"}, options).out),
        std::vector<std::string>{"{\"ok\":false,\"error\":\"socket 不存在:" + app.socket_path() +
                                 " — Tessaro 桌面 app 没跑或没解锁\",\"kind\":\"socket\","
                                 "\"req_id\":\"a\"}"});
    // The length bytes start as 0A 00 00 00. Setting the third to 0x10 adds 16 * 65,536 =
    // 1,048,576 to the 10, just over 1 MiB.
    std::string huge = frame(std::string(10, ' '));
    huge[2] = 0x10;  // announces 1,048,586 bytes
    // The valid frame behind the oversized one gets no answer: the loop ends there, still with
    // exit code 0.
    options.input = huge + frame("{}");
    const ProcessOutput big = run_process(tessaro_path(), {"native-host"}, options);
    EXPECT_EQ(big.exit_code, 0);
    EXPECT_EQ(frames(big.out),
              std::vector<std::string>{
                  R"({"ok":false,"error":"frame too large: 1048586 bytes","kind":"frame_read"})"});
    // Three bytes are less than a length prefix, which counts as the end of input and not as a
    // frame error.
    options.input = "abc";
    EXPECT_EQ(run_process(tessaro_path(), {"native-host"}, options).out, "");
}

TEST(NativeHost, RefusesAParentThatIsNoBrowser) {
    FakeApp app;
    // The tool's parent is this test process, so the message must name this binary and its process
    // id.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    // options() removes TESSARO_VERIFY_CALLER, so the check is active here, unlike in the relay
    // test.
    const ProcessOutput refused = app.run({"native-host"});
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(refused.err, "[tessaro native-host] parent verify: parent " +
                               std::to_string(::getpid()) + " (" + self +
                               ") is not a signed browser app\n"
                               "tessaro: parent is not a recognized browser\n");
    EXPECT_EQ(refused.out, "");
    EXPECT_TRUE(app.bodies().empty());
}

}  // namespace
}  // namespace cli::testing
