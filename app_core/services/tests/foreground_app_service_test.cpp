// Foreground application capture through a fake host.
#include <gtest/gtest.h>

#include "app_core/services/foreground_app_service.h"
#include "app_core/testing/log_capture.h"
#include "testing/fake_host/fake_host.h"
#include "testing/task_wait/await_task.h"

using namespace tessaro;
using bridge_test::awaitTask;
using tessaro::fakes::FakeHost;

namespace {

// One service is kept for the whole test, and only the fake host's reply changes between captures.
TEST(ForegroundAppServiceTest, TheHostsAnswerBecomesTheApplicationAndFailuresGiveNone) {
    fakes::LogCapture log;
    auto host = std::make_shared<FakeHost>();
    state::ProviderContainer c({hostMessengerProvider.overrideWithValue(host)});
    auto service = c.read(foregroundAppServiceProvider);

    // No reply has been set yet, so the capture gives none and logs nothing.
    EXPECT_FALSE(awaitTask(service->capture()));
    EXPECT_TRUE(log.lines().isEmpty());

    // The map holds only a padded name: it comes out trimmed and also serves as the identity.
    host->answer("tessaro/foreground_app", "capture", QVariantMap{{"name", " Terminal "}});
    const auto app = awaitTask(service->capture());
    ASSERT_TRUE(app);
    EXPECT_EQ(app->identity, "Terminal");
    EXPECT_EQ(app->name, "Terminal");

    // A reply of the wrong type counts as no application.
    host->answer("tessaro/foreground_app", "capture", QVariant(QStringLiteral("not a map")));
    EXPECT_FALSE(awaitTask(service->capture()));

    host->fail("tessaro/foreground_app", "capture", "x11", "no active window");
    EXPECT_FALSE(awaitTask(service->capture()));
    // One line for the whole test: only the host's error is logged, not the missing or unusable
    // replies.
    EXPECT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.lines()[0].startsWith("[Tessaro] foreground app capture failed: "));
}

}  // namespace
