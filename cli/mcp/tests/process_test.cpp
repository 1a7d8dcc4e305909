// `tessaro mcp` as the process an AI client starts: exit codes, standard
// error, the client name recorded once, and a real approval wait.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "cli/mcp/tests/mcp_test_support.h"
#include "ipc_path/ipc_path.h"
#include "testing/fake_socket_server/fake_socket_server.h"
#include "testing/programs/process_runner.h"
#include "testing/temp_dir/temp_dir.h"

namespace mcp_test {
namespace {

using fake_ipc::FakeReply;
using tessaro_test::ProcessOptions;
using tessaro_test::ProcessOutput;

// Only builds with test hooks let a test name the program that opens the
// unlock link; elsewhere the tests switch wake-ups off rather than open links.
#ifdef TESSARO_TEST_HOOKS
constexpr bool kRecordsWakes = true;
#else
// With this value run() sets TESSARO_MCP_NO_WAKE to 1, and the checks on opened links are skipped.
constexpr bool kRecordsWakes = false;
#endif

const Json kEmptyList = {{"items", Json::array()}, {"count", 0}};

// One data directory, hence one socket path, per test; the fake server
// listens where `tessaro mcp` will look.
class McpProcess : public ::testing::Test {
protected:
    // The opener script appends its first argument to `links`, one link per line, then prints
    // noise on its own standard output so that a leak into the protocol stream can be seen. The
    // file stream is a temporary that closes at the end of its statement, so the script is
    // complete before it is made executable.
    McpProcess() {
        std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << links.string()
                              << "'\necho opener-noise\n";
        ::chmod(opener.c_str(), 0755);
    }

    // Runs the program to its end with `input` as the whole of standard input, so a test sees the
    // finished output and not a live exchange.
    ProcessOutput run(const std::string& input,
                      std::map<std::string, std::optional<std::string>> env = {}) {
        ProcessOptions options;
        options.input = input;
        options.env = {
            {"TESSARO_DATA_DIR", data_dir.string()},
            {"TESSARO_MCP_NO_WAKE", kRecordsWakes ? std::nullopt : std::optional<std::string>("1")},
            {"TESSARO_OPEN_PROGRAM", opener.string()},
            {"TESSARO_REMOTE_WAIT_SECS", std::nullopt}};
        // Applied last, so a value given by the test replaces the default of the same name, as the
        // approval test does with TESSARO_REMOTE_WAIT_SECS.
        for (auto& [k, v] : env)
            options.env[k] = v;
        return tessaro_test::run_process(tessaro_test::tessaro_path(), {"mcp"}, options);
    }
    // Json::parse throws on a line that is not JSON, an empty one included, so stray text on
    // standard output fails the calling test here.
    std::vector<Json> replies(const ProcessOutput& out) {
        std::vector<Json> lines;
        std::istringstream in(out.out);
        for (std::string line; std::getline(in, line);)
            lines.push_back(Json::parse(line));
        return lines;
    }
    // Works the path out in this process under the same data directory that run() hands to the
    // child, so the fake server and the child meet at one socket. The variable is set just for
    // this call.
    std::filesystem::path socket_path() {
        testkit::ScopedEnv env("TESSARO_DATA_DIR", data_dir.c_str());
        return ipc_path::socket_path();
    }
    // Does not wait. If the opener has not run, the file is missing, the first read fails and the
    // result is empty.
    std::vector<std::string> links_opened() {
        std::ifstream in(links);
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        return out;
    }

    // Must stay the first of these members: the paths below are built from it during
    // initialisation.
    testkit::TempDir dir{testkit::short_path};
    std::filesystem::path data_dir = dir / "data";
    std::filesystem::path opener = dir / "opener";
    std::filesystem::path links = dir / "links";
};

// End of input before any line is a normal end of the session, not a read error.
TEST_F(McpProcess, EndOfInputExitsZeroAndWritesNothing) {
    const ProcessOutput out = run("");
    EXPECT_EQ(out.exit_code, 0);
    EXPECT_EQ(out.out, "");
    EXPECT_EQ(out.err, "");
}

// The byte 0xff cannot occur in valid UTF-8. The first ping was answered before the bad line was
// met; the third request gets no reply because the loop stops there.
TEST_F(McpProcess, InvalidUtf8ExitsOneAfterTheEarlierReplies) {
    const ProcessOutput out =
        run(request(1, "ping") + "\n{\"id\":2,\"method\":\"\xff\"}\n" + request(3, "ping") + "\n");
    EXPECT_EQ(out.exit_code, 1);
    EXPECT_EQ(out.out, "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{}}\n");
    EXPECT_EQ(out.err, "tessaro: read stdin: stream did not contain valid UTF-8\n");
}

// Starts the child by hand because run() collects standard output, while this case needs a pipe
// that nobody reads.
TEST_F(McpProcess, AClosedStandardOutputEndsWithExitOne) {
    int in[2], out[2], err[2];
    ASSERT_EQ(::pipe(in), 0);
    ASSERT_EQ(::pipe(out), 0);
    ASSERT_EQ(::pipe(err), 0);
    const std::string program = tessaro_test::tessaro_path();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        // The child must drop its spare copies too: its own out[0] would count as a reader and
        // keep the write from failing, and its own in[1] would keep end of input from arriving.
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
            ::close(fd);
        ::setenv("TESSARO_DATA_DIR", data_dir.c_str(), 1);
        ::execl(program.c_str(), program.c_str(), "mcp", nullptr);
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    ::close(out[0]);  // nobody reads the replies
    // Sent after the parent has closed out[0], so no reader is left by the time the child answers.
    const std::string line = request(1, "ping") + "\n";
    ASSERT_EQ(::write(in[1], line.data(), line.size()), static_cast<ssize_t>(line.size()));
    ::close(in[1]);
    std::string error;
    char buf[512];
    // Reads until the child's end of the pipe is closed, and does so before waitpid: a child
    // blocked on a full pipe would never exit.
    for (ssize_t n; (n = ::read(err[0], buf, sizeof buf)) > 0;)
        error.append(buf, static_cast<std::size_t>(n));
    ::close(err[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // False if the SIGPIPE signal had killed the child, so this shows that the failed write came
    // back as an error and was reported.
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(error, "tessaro: write stdout: Broken pipe (os error 32)\n");
}

// A name is trimmed and cut to 64 characters, and the first usable one stays for the life of the
// process. A blank or non-string name does not count as the first, so a later one can still be
// taken.
TEST_F(McpProcess, TheFirstUsableClientNameIsRecordedOnce) {
    fake_ipc::FakeSocketServer server(socket_path());
    server.script("cli_list", {FakeReply::ok(kEmptyList)});
    // Takes any JSON value, so that a name of the wrong type, such as 3, can be sent as well.
    const auto init = [](const Json& name) {
        return request(1, "initialize",
                       Json{{"protocolVersion", "2025-11-25"}, {"clientInfo", {{"name", name}}}}) +
               "\n";
    };
    const std::string call = request(2, "tools/call", Json{{"name", "vault_list"}}) + "\n";
    // The newest generation sends no initialize: the name rides in _meta.
    const auto newest_call = [](const Json& name) {
        Json params = newest_meta();
        params["_meta"]["io.modelcontextprotocol/clientInfo"] = {{"name", name}};
        params["name"] = "vault_list";
        return request(3, "tools/call", params) + "\n";
    };
    const std::string long_name(100, 'x');
    std::string chinese;
    for (int i = 0; i < 100; ++i)
        chinese += "名";
    // The limit counts characters, not bytes: 64 of these take 192 bytes in UTF-8, and a cut at 64
    // bytes would split one in the middle.
    std::string chinese64;
    for (int i = 0; i < 64; ++i)
        chinese64 += "名";

    // Each pair is the whole input of one process and the name expected on its last request. In
    // the second, the blank name leaves room for the later one; in the eighth, the name from _meta
    // holds against both another _meta name and an initialize.
    const std::vector<std::pair<std::string, std::optional<std::string>>> sessions = {
        {init("  Claude Code  ") + init("Cursor") + call, "Claude Code"},
        {init(" \t ") + call + init("Cursor") + call, "Cursor"},
        {init(3) + call, std::nullopt},
        {init(long_name) + call, std::string(64, 'x')},
        {init(chinese) + call, chinese64},
        {call, std::nullopt},
        {newest_call("  Codex  "), "Codex"},
        {newest_call("Codex") + newest_call("Cursor") + init("Zed") + call, "Codex"},
        {newest_call(" ") + call, std::nullopt},
    };
    // The server keeps the requests of all sessions, so the count must grow on each pass;
    // otherwise back() would be a request from an earlier process.
    std::size_t seen = 0;
    for (const auto& [input, expected] : sessions) {
        const ProcessOutput out = run(input);
        EXPECT_EQ(out.exit_code, 0) << out.err;
        const auto requests = server.requests();
        ASSERT_GT(requests.size(), seen);
        const Json& sent = requests.back().json;
        if (expected) {
            EXPECT_EQ(sent.value("client", ""), *expected) << input;
        } else {
            // Without a usable name the member is left out altogether, not sent as null or an
            // empty string.
            EXPECT_FALSE(sent.contains("client")) << input;
        }
        // The fixed tag of this front end, unrelated to the JSON-RPC ids 2 and 3 of the input
        // lines.
        EXPECT_EQ(sent["id"], "mcp");
        seen = requests.size();
    }
}

TEST_F(McpProcess, OnlyProtocolLinesGoToStandardOutput) {
    // No application: the call fails, the opener is started and prints.
    const ProcessOutput out = run(request(1, "tools/call", Json{{"name", "vault_list"}}) + "\n" +
                                  request(2, "ping") + "\n");
    EXPECT_EQ(out.exit_code, 0);
    const auto lines = replies(out);
    // The failed tool call is reported inside a normal result, and the loop goes on to answer the
    // ping.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(
        lines[0]["result"]["content"][0]["text"].get<std::string>().starts_with("not_running: "));
    EXPECT_EQ(out.out.find("opener-noise"), std::string::npos);
    if (kRecordsWakes) {
        EXPECT_EQ(links_opened().size(), 1u);  // the opener did run and print
    }
}

TEST_F(McpProcess, ApprovalWaitEndsAtTheShortDeadline) {
    fake_ipc::FakeSocketServer server(socket_path());
    server.script("cli_get", {FakeReply::error(kRecordsWakes ? "remote_pending:w1"
                                                             : "remote_pending:w1:again")});
    server.script(
        "get_status",
        {FakeReply::ok({{"running", true}, {"unlocked", false}, {"protocol_version", 1}})});
    // No scripted reply grants the approval, so nothing but the deadline can end the wait.
    server.script("cli_remote_poll", {FakeReply::error("remote_pending")});
    const std::string input =
        request(1, "initialize", Json{{"clientInfo", {{"name", "Claude Code"}}}}) + "\n" +
        request(2, "tools/call", Json{{"name", "vault_get"}, {"arguments", {{"item", "Mail"}}}}) +
        "\n" + request(3, "ping") + "\n";
    // The measured time includes the start of the process, which can only lengthen it, so the
    // lower bound below stays valid.
    const auto start = std::chrono::steady_clock::now();
    // 1 is raised to the 5-second minimum; the client name alone would mean 90 s.
    const ProcessOutput out = run(input, {{"TESSARO_REMOTE_WAIT_SECS", "1"}});
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(out.exit_code, 0) << out.err;
    const auto lines = replies(out);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(lines[1]["result"]["content"][0]["text"].get<std::string>().starts_with(
        "remote_waiting: "));
    EXPECT_EQ(lines[2]["id"], 3);  // answered after the wait, in order
    // A wait of the requested 1 second would fail here. The upper bound of 60 leaves room for a
    // slow machine and is still below the 90 seconds the client name would give.
    EXPECT_GE(took, std::chrono::seconds(5));
    EXPECT_LT(took, std::chrono::seconds(60));
    // A lower bound, since the number of polls depends on timing.
    EXPECT_GE(server.request_count(), 3u);
    if (kRecordsWakes) {
        // Exactly one link, however long the wait lasts. Its request part is the percent-encoded
        // call description 读取 Mail, and w1 comes from the error that cli_get returned.
        EXPECT_EQ(links_opened(),
                  std::vector<std::string>{"tessaro://"
                                           "unlock?source=mcp&client=Claude%20Code&request=%E8%AF%"
                                           "BB%E5%8F%96%20Mail&remote=w1"});
    }
}

}  // namespace
}  // namespace mcp_test
