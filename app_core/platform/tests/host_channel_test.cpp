/*
 * Runs host channels against a fake host whose answers, failures and handlers are registered per
 * channel and method name. Calls go out through invokeMethod and come back as a value or an
 * exception; the last test goes the other way, from the host into a handler of the app. The tests
 * keep three outcomes apart: a missing channel, a failure the host reports, and another exception
 * thrown during the call.
 */
#include <gtest/gtest.h>

#include "testing/task_wait/await_task.h"

#include "app_core/platform/host_channel.h"
#include "testing/fake_host/fake_host.h"

using namespace tessaro::platform;
using tessaro::fakes::FakeHost;

using bridge_test::awaitTask;

namespace {

TEST(HostChannelTest, CallsReachTheHostWithTheirArguments) {
    auto host = std::make_shared<FakeHost>();
    host->answer("local.tessaro.system_idle", "idleSeconds", 12.5);
    HostChannel idle(host, "local.tessaro.system_idle");
    EXPECT_DOUBLE_EQ(awaitTask(idle.invokeMethod("idleSeconds")).toDouble(), 12.5);

    HostChannel window(host, "local.tessaro.window");
    // A null answer still counts as an answer; a method with none registered ends in
    // HostChannelMissing, as "other" does in the next test.
    host->answer("local.tessaro.window", "setMode", QVariant());
    awaitTask(window.invokeMethod("setMode", QVariantMap{{"mode", "vault"}}));
    const auto calls = host->callsTo("local.tessaro.window", "setMode");
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].args.toMap().value("mode").toString(), "vault");
}

TEST(HostChannelTest, TheThreeFailuresStayDistinct) {
    auto host = std::make_shared<FakeHost>();
    HostChannel clip(host, "local.tessaro.secure_clipboard");
    host->fail("local.tessaro.secure_clipboard", "setConcealed", "busy", "pasteboard busy");
    host->respond("local.tessaro.secure_clipboard", "setImagePng",
                  [](QVariant) -> QCoro::Task<QVariant> {
                      throw std::runtime_error("broken pipe");
                      // Not reached after the throw, but a co_return is what makes this lambda a
                      // coroutine, so the exception travels in the task and surfaces where it is
                      // awaited.
                      co_return QVariant();
                  });

    try {
        awaitTask(clip.invokeMethod("setConcealed"));
        FAIL();
    } catch (const HostChannelFailure& e) {
        EXPECT_EQ(e.code(), "busy");
        EXPECT_EQ(e.message(), "pasteboard busy");
    }
    EXPECT_THROW(awaitTask(clip.invokeMethod("other")), HostChannelMissing);
    // The runtime_error clause stands last so that a channel exception derived from it would still
    // be caught by its own clause first.
    try {
        awaitTask(clip.invokeMethod("setImagePng"));
        FAIL();
    } catch (const HostChannelMissing&) {
        FAIL() << "a failing host call is not a missing channel";
    } catch (const HostChannelFailure&) {
        FAIL() << "nor a reported failure";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "broken pipe");
    }
}

TEST(HostChannelTest, IsMissingTellsAMissingChannelApart) {
    auto host = std::make_shared<FakeHost>();
    HostChannel ch(host, "tessaro/foreground_app");
    std::exception_ptr missing;
    try {
        awaitTask(ch.invokeMethod("capture"));
    } catch (...) {
        // Held as a pointer so that it can be examined after the handler has ended.
        missing = std::current_exception();
    }
    EXPECT_TRUE(HostChannel::isMissing(missing));
    EXPECT_FALSE(HostChannel::isMissing(std::make_exception_ptr(HostChannelFailure("x", "y"))));
    // A null pointer has to be answered without rethrowing it, which would be undefined behaviour.
    EXPECT_FALSE(HostChannel::isMissing(nullptr));
}

TEST(HostChannelTest, DetachedMessengerHasNoChannels) {
    HostChannel ch(std::make_shared<DetachedHostMessenger>(), "local.tessaro.window");
    EXPECT_THROW(awaitTask(ch.invokeMethod("setMode")), HostChannelMissing);
}

TEST(HostChannelTest, TheHostCallsAppsHandler) {
    auto host = std::make_shared<FakeHost>();
    HostChannel idle(host, "local.tessaro.system_idle");
    QStringList heard;
    idle.setMethodCallHandler([&heard](QString method, QVariant args) -> QCoro::Task<QVariant> {
        heard << method + ":" + args.toString();
        co_return QVariant(true);
    });
    EXPECT_TRUE(
        awaitTask(host->callApp("local.tessaro.system_idle", "systemWillLock", "screen")).toBool());
    EXPECT_EQ(heard, QStringList{"systemWillLock:screen"});
    // An empty handler takes the registration away, after which the host's call fails with the
    // same exception type as an app call to a missing channel.
    idle.setMethodCallHandler({});
    EXPECT_FALSE(host->hasHandler("local.tessaro.system_idle"));
    EXPECT_THROW(awaitTask(host->callApp("local.tessaro.system_idle", "systemWillLock")),
                 HostChannelMissing);
}

}  // namespace
