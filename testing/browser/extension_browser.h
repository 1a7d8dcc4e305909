#pragma once

// Debian's Chromium, headless, with a small test extension (testing/browser/extension) that
// talks to the native-messaging host `local.tessaro.host`: it fetches its next step from an HTTP
// server of the test on 127.0.0.1, runs it against the host and posts what came back. The
// browser finds the host through the manifest the real `tessaro install-native-host` writes
// into its folder under a home of the test's; the host it starts connects to the application
// instance of `dataDir`, and its caller check stays on (the browser's environment has no
// TESSARO_VERIFY_CALLER).
//
//     browser_test::ExtensionBrowser browser(tmp / "browser", dataDir);
//     ASSERT_EQ(browser.installNativeHost(), 0) << browser.installLog();
//     ASSERT_TRUE(browser.start());
//     const json reply = browser.run({{"action", "send"}, {"message", {{"type", "ping"}}}});
//     browser.finish();
//
// Steps: "send" (one message, one host process), "port" (a message over the long-lived
// connection; gives the next thing that arrives on it), "event" (the next thing that arrives on
// the long-lived connection, sending nothing), "tab" (the origin the extension reports as its
// active tab when the application asks, as a real extension answers at once) and "done".
//
// With a display (setDisplay) the browser runs in a window on that X server, so that it can be
// the frontmost application; otherwise headless.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

namespace browser_test {

class StepServer;

class ExtensionBrowser {
public:
    static constexpr const char* kChromium = "/usr/lib/chromium/chromium";
    // The id Chromium gives the test extension: derived from the public key in its manifest
    // (the first 32 hex digits of its SHA-256, spelt with a-p).
    static constexpr const char* kExtensionId = "hkbapdafhclnaiepoichcmepejgdlmii";

    static bool available();

    // `dir` (made when missing) holds the home, the profile, the extension and the logs.
    ExtensionBrowser(std::filesystem::path dir, std::string dataDir);
    ~ExtensionBrowser();
    ExtensionBrowser(const ExtensionBrowser&) = delete;
    ExtensionBrowser& operator=(const ExtensionBrowser&) = delete;

    // Runs `tessaro install-native-host` of $TESSARO_BIN_DIR for the browser's home: its exit
    // status, -1 when it could not run.
    int installNativeHost();
    std::string installLog() const;
    // Chromium's manifest for the host, as the installer wrote it.
    std::filesystem::path manifest() const;

    // Runs the browser in a window on `display` (":3") instead of headless.
    void setDisplay(std::string display) { _display = std::move(display); }
    bool start();
    // Runs one step and gives what the extension reported; null (and a test failure naming the
    // browser's log) when it never asked for the step or never reported.
    nlohmann::json run(const nlohmann::json& step,
                       std::chrono::seconds reportWithin = std::chrono::seconds(120));
    // Ends the extension's loop.
    void finish();
    // The browser's standard output and error, where the hosts it started write their logs.
    std::string log() const;

private:
    std::filesystem::path _dir;
    std::string _dataDir;
    std::string _display;
    std::unique_ptr<StepServer> _steps;
    pid_t _pid = -1;
};

}  // namespace browser_test
