// The host under a real browser: Debian's Chromium, headless, loads a small
// unpacked extension that talks to the host through native messaging and
// reports what came back to an HTTP server of this test on 127.0.0.1. The
// browser finds the host through the manifest `tessaro install-native-host`
// writes; the application is the fake socket server.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "ipc_path/ipc_path.h"
#include "testing/browser/extension_browser.h"
#include "testing/fake_socket_server/fake_socket_server.h"
#include "testing/programs/test_programs.h"
#ifdef TESSARO_TEST_HOOKS
#include "testing/core_harness/harness_process.h"
#endif
#include "testing/temp_dir/temp_dir.h"

namespace fs = std::filesystem;
using browser_test::ExtensionBrowser;
using fake_ipc::FakeReply;
using nlohmann::json;

TEST(NativeHostInChromium, ExtensionMessagesReachTheAppAndRepliesComeBack) {
    if (!ExtensionBrowser::available())
        GTEST_SKIP() << "Chromium is not installed (scripts/setup installs it)";
    testkit::TempDir tmp{testkit::short_path};
    const std::string data_dir = (tmp / "data").string();
    fs::path socket;
    {
        testkit::ScopedEnv data("TESSARO_DATA_DIR", data_dir.c_str());
        socket = ipc_path::socket_path();
    }

    // The manifests come from `tessaro install-native-host`, which writes the
    // user's browser folders under the HOME it is given: Chromium's among
    // them, for the default profile of that home (the browser's one).
    ExtensionBrowser browser(tmp / "browser", data_dir);
    ASSERT_EQ(browser.installNativeHost(), 0) << browser.installLog();
    const json manifest = json::parse(std::ifstream(browser.manifest()));
    const fs::path bin = fs::path(tessaro_test::builtProgram("tessaro-native-host")).parent_path();
    EXPECT_EQ(manifest["path"], (bin / "tessaro-native-host").string());
    EXPECT_EQ(manifest["allowed_origins"], json::array({std::string("chrome-extension://") +
                                                        ExtensionBrowser::kExtensionId + "/"}));

    // The browser's environment reaches the host: the instance is chosen by
    // TESSARO_DATA_DIR, and the caller check stays on.
    ASSERT_TRUE(browser.start());
    const auto run_step = [&](const json& step) { return browser.run(step); };

    // The application is down: the host answers on a long-lived port itself.
    const json down = run_step({{"action", "port"}, {"message", {{"id", "w1"}, {"type", "ping"}}}});
    EXPECT_EQ(down,
              json({{"reply", {{"id", "w1"}, {"ok", false}, {"error", "vault_unavailable"}}}}));

    // The application comes up: the same host process relays the next message.
    auto app = std::make_optional<fake_ipc::FakeSocketServer>(socket);
    app->script("ping", {FakeReply::ok({{"pong", "one"}}), FakeReply::ok({{"pong", "two"}})});
    const json up = run_step({{"action", "port"}, {"message", {{"id", "w2"}, {"type", "ping"}}}});
    EXPECT_EQ(up, json({{"reply", {{"id", "w2"}, {"ok", true}, {"data", {{"pong", "one"}}}}}}));

    // A one-off message starts a host of its own, connected from the start.
    const json once = run_step({{"action", "send"}, {"message", {{"id", "s1"}, {"type", "ping"}}}});
    EXPECT_EQ(once, json({{"reply", {{"id", "s1"}, {"ok", true}, {"data", {{"pong", "two"}}}}}}));
    // What reached the application is what the extension sent.
    const auto requests = app->requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].json, json({{"id", "w2"}, {"type", "ping"}}));
    EXPECT_EQ(requests[1].json, json({{"id", "s1"}, {"type", "ping"}}));
    app.reset();

#ifdef TESSARO_TEST_HOOKS
    // The real core in the application's place answers the same way.
    {
        harness_test::HarnessProcess core({"--seed", "0"}, data_dir);
        ASSERT_TRUE(core.ready());
        const json logins = run_step(
            {{"action", "send"},
             {"message",
              {{"id", "h1"}, {"type", "browser_logins"}, {"origin", "https://github.com/login"}}}});
        EXPECT_EQ(logins, json({{"reply",
                                 {{"id", "h1"},
                                  {"ok", true},
                                  {"data",
                                   {{"origin", "https://github.com"},
                                    {"site", "github.com"},
                                    {"logins",
                                     {{{"item_id", logins["reply"]["data"]["logins"][0]["item_id"]},
                                       {"title", "GitHub"},
                                       {"username", "octo"}}}}}}}}}))
            << logins.dump();
    }
#endif
    browser.finish();

    // Chromium was accepted as the parent by the real check.
    const std::string browser_log = browser.log();
    EXPECT_EQ(browser_log.find("parent verify"), std::string::npos) << browser_log;
    // The host's log is the browser's standard error: the long-lived one
    // logged its upgrade, and no host logged a verdict.
    const std::string upgraded =
        "[tessaro-native-host] app socket back \xE2\x80\x94 upgrading to pump\n";
    const auto at = browser_log.find(upgraded);
    EXPECT_NE(at, std::string::npos) << browser_log;
    EXPECT_EQ(browser_log.find(upgraded, at + 1), std::string::npos);
}
