// The driver program: one message on standard input, the answer on standard output.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>

#include "safari_extension/tests/safari_test_support.h"
#include "testing/fake_socket_server/fake_socket_server.h"
#include "testing/temp_dir/temp_dir.h"

using fake_ipc::FakeReply;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// The status stays -1 when there was no normal exit, a value no real exit status can have.
struct DriverRun {
    int status = -1;
    std::string out;
};

// Runs the program through the shell with `input` as its standard input. The arguments are put in
// single quotes, so they must not contain one themselves.
DriverRun run_driver(const std::string& input, const std::vector<std::string>& args) {
    testkit::TempDir tmp{testkit::short_path};
    const fs::path in = tmp / "message.json";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the command reads it.
    std::ofstream(in, std::ios::binary) << input;
    std::string cmd = safari_test::builtProgram("tessaro-safari-extension");
    for (const auto& a : args)
        cmd += " '" + a + "'";
    cmd += " < '" + in.string() + "' 2>/dev/null";
    DriverRun run;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p)
        return run;
    char buf[4096];
    // fgets returns at most 4095 characters at a time; longer lines are joined again here.
    while (std::fgets(buf, sizeof buf, p))
        run.out += buf;
    const int status = ::pclose(p);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

}  // namespace

TEST(SafariDriver, PrintsTheApplicationsReplyOrTheError) {
    testkit::TempDir group{testkit::short_path};
    const auto container = group.path().string();

    // No server exists yet, so the socket file is missing and connect fails. The exit status is
    // still 0, as an error dictionary is an answer too.
    const DriverRun down = run_driver(R"({"type":"status"})", {"--container", container});
    EXPECT_EQ(down.status, 0);
    EXPECT_EQ(json::parse(down.out),
              json({{"ok", false},
                    {"error", "vault_not_running"},
                    {"detail",
                     "Tessaro desktop app 没在跑或 socket 路径不对(No such file or directory)"}}));

    fake_ipc::FakeSocketServer app(group.path() / "ipc" / "native.sock");
    app.script("status", {FakeReply::ok({{"unlocked", true}})});
    const DriverRun up = run_driver(R"({"id":"s-1","type":"status"})", {"--container", container});
    EXPECT_EQ(up.status, 0);
    // The members come out in alphabetical order, not in the order the server was given them,
    // because nlohmann::json keeps objects sorted by key.
    EXPECT_EQ(up.out, R"({"data":{"unlocked":true},"id":"s-1","ok":true})"
                      "\n");
    ASSERT_EQ(app.request_count(), 1u);
    EXPECT_EQ(app.requests()[0].json, json({{"id", "s-1"}, {"type", "status"}}));

    // Input that is not JSON and an unknown option both give status 2, unlike a failed exchange.
    EXPECT_EQ(run_driver("{not json", {"--container", container}).status, 2);
    EXPECT_EQ(run_driver("{}", {"--bogus"}).status, 2);
}
