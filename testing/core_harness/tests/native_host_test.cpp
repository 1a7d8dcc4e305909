// `tessaro-native-host` between a browser (this test, speaking native
// messaging) and the real core: the browser vocabulary end to end, pushes
// included, and the command-line vocabulary closed to it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "testing/core_harness/harness_process.h"
#include "testing/programs/native_host_process.h"

namespace harness_test {
namespace {

using json = nlohmann::json;
using native_host_test::HostProcess;

TEST(NativeHostAgainstTheCore, AnnounceActiveTabLoginsAndLockPushes) {
    // The core takes browser frames only from installed bridges; the one
    // built here is the user's own file, so its test build is told to trust it.
    ::setenv("TESSARO_VERIFY_CALLER", "0", 1);
    HarnessProcess core({"--seed", "0", "--stdin-control"});
    ASSERT_TRUE(core.ready());
    HostProcess host(binDir() + "/tessaro-native-host", {},
                     {{"TESSARO_DATA_DIR", core.dataDir()}, {"TESSARO_VERIFY_CALLER", "0"}});
    ASSERT_TRUE(host.started());
    const auto next = [&] {
        const auto frame = host.read_frame();
        EXPECT_TRUE(frame) << host.error_output(std::chrono::milliseconds(100));
        return frame ? json::parse(*frame) : json();
    };

    ASSERT_TRUE(host.send_frame(R"({"id":"1","type":"browser_hello","browser":"chrome"})"));
    EXPECT_EQ(next(),
              json::parse(R"({"id":"1","ok":true,"data":{"protocol_version":1,"unlocked":true}})"));

    // The desktop asks for the active tab; the extension answers on the same port.
    core.send("active-tab chrome");
    const json query = next();
    ASSERT_EQ(query["type"], "active_tab_query") << query.dump();
    ASSERT_TRUE(host.send_frame(json{{"id", "2"},
                                     {"type", "browser_active_tab"},
                                     {"query_id", query["query_id"]},
                                     {"origin", "https://github.com/settings/keys"}}
                                    .dump()));
    EXPECT_EQ(next(), json::parse(R"({"id":"2","ok":true,"data":{}})"));
    EXPECT_EQ(core.waitFor("active-tab "), "active-tab https://github.com");

    ASSERT_TRUE(host.send_frame(
        R"({"id":"3","type":"browser_logins","origin":"https://www.github.com/login"})"));
    const json logins = next();
    ASSERT_EQ(logins["data"]["logins"].size(), 1u) << logins.dump();
    EXPECT_EQ(logins["data"]["logins"][0]["title"], "GitHub");
    EXPECT_EQ(logins.dump().find("gh-secret"), std::string::npos);

    // Without the tool's token a browser connection gets nothing of the vault.
    ASSERT_TRUE(host.send_frame(R"({"id":"4","type":"cli_get","selector":"GitHub","field":null})"));
    const json refused = next();
    EXPECT_EQ(refused["ok"], false);
    EXPECT_EQ(refused["id"], "4");
    EXPECT_EQ(refused["error"].get<std::string>().rfind("unauthorized", 0), 0u) << refused.dump();

    core.send("lock");
    EXPECT_EQ(next(), json::parse(R"({"type":"lock_state","unlocked":false})"));
    ASSERT_TRUE(
        host.send_frame(R"({"id":"5","type":"browser_logins","origin":"https://github.com"})"));
    EXPECT_EQ(next(), json::parse(R"({"id":"5","ok":false,"error":"vault_locked"})"));

    host.close_stdin();
    EXPECT_EQ(host.wait_exit(), 0);
}

}  // namespace
}  // namespace harness_test
