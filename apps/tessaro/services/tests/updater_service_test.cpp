// The updater's state folded from the host, launch at login, and secure keyboard entry.
#include "apps/tessaro/services/updater_service.h"
#include "apps/tessaro/services/launch_at_login_service.h"
#include "apps/tessaro/services/secure_input.h"
#include "apps/tessaro/services/tests/service_fixture.h"

using namespace tessaro;

namespace {

TEST(UpdaterFold, TheReadyVersionWinsAndLastCheckIsInSeconds) {
    const UpdateState start{};
    // Both versions are present and the ready one wins; lastCheck 2.5 seconds becomes 2500
    // milliseconds.
    const auto both = foldUpdateState(
        start, {{"readyVersion", "2.0.0"}, {"version", "1.9.0"}, {"lastCheck", 2.5}});
    EXPECT_EQ(both.phase, UpdatePhase::readyToInstall);
    EXPECT_EQ(both.availableVersion, "2.0.0");
    EXPECT_EQ(both.lastChecked->toMSecsSinceEpoch(), 2500);
    const UpdateState checking = start.copyWith(UpdatePhase::checking, QString("1.0"));
    // A key that is present but holds no value counts as missing, so phase, version and check time
    // all stay as they were.
    const auto neither = foldUpdateState(checking, {{"readyVersion", QVariant()}});
    EXPECT_EQ(neither, checking);
    EXPECT_EQ(foldUpdateState(start, {{"version", "1.2.0"}}).phase, UpdatePhase::available);
}

class UpdaterTest : public PlatformServiceTest {
protected:
    // Plays the host calling into the app and waits for the handler to finish, so the state can be
    // checked on the next line.
    void notice(const char* method, QVariant args = {}) {
        wait(host->callApp("local.tessaro.updater", method, args));
    }
    UpdateState state() { return container->read(updateStateProvider); }
};

TEST_F(UpdaterTest, NoticesAndTheStickyReadyState) {
    // Scripted before attach, because attach ends with a refresh that asks for this reply.
    host->answer("local.tessaro.updater", "state", QVariantMap{{"version", "1.1.0"}});
    wait(container->read(appUpdaterServiceProvider)->attach());
    EXPECT_EQ(state().phase, UpdatePhase::available);
    notice("checkStarted");
    EXPECT_EQ(state().phase, UpdatePhase::checking);
    EXPECT_EQ(state().availableVersion, "1.1.0");
    notice("checkFailed");
    EXPECT_EQ(state().phase, UpdatePhase::failed);
    EXPECT_EQ(state().availableVersion, "1.1.0");
    // The fake clock is not moved in this test, so the stamp equals its present time.
    EXPECT_EQ(state().lastChecked, clock->now());
    notice("noUpdate");
    EXPECT_EQ(state().phase, UpdatePhase::upToDate);
    EXPECT_FALSE(state().availableVersion.has_value());
    // From here the ready state sticks: the two later notices change neither the phase nor version
    // 1.2.0.
    notice("readyToInstall", QVariantMap{{"version", "1.2.0"}});
    notice("noUpdate");
    notice("checkFailed");
    EXPECT_EQ(state().phase, UpdatePhase::readyToInstall);
    EXPECT_EQ(state().availableVersion, "1.2.0");
}

TEST_F(UpdaterTest, HostFailuresAreLogged) {
    // Nothing is scripted for the channel yet, which takes the missing-channel path with its own
    // log line. The failure scripted next takes the other path, and neither one touches the state.
    wait(container->read(appUpdaterServiceProvider)->refresh());
    EXPECT_EQ(log.lines().last(), "[Tessaro] updater channel 未注册");
    host->fail("local.tessaro.updater", "state", "down", "no config");
    wait(container->read(appUpdaterServiceProvider)->refresh());
    EXPECT_EQ(log.filter("[Tessaro] updater state failed: ").size(), 1);
    EXPECT_EQ(state(), UpdateState{});
}

TEST_F(UpdaterTest, LaunchAtLoginFollowsTheHostAndReReadsAfterARefusedSet) {
    auto service = container->read(launchAtLoginServiceProvider);
    // Unsupported outweighs enabled: the provider holds no value instead of true.
    host->answer("local.tessaro.launch_at_login", "get",
                 QVariantMap{{"supported", false}, {"enabled", true}});
    wait(service->refresh());
    EXPECT_FALSE(container->read(launchAtLoginProvider).has_value());
    host->answer("local.tessaro.launch_at_login", "get",
                 QVariantMap{{"supported", true}, {"enabled", false}});
    host->fail("local.tessaro.launch_at_login", "set", "io", "read-only folder");
    // Set to true beforehand, so the false expected below can only come from reading "get" again
    // after the refused set.
    container->set(launchAtLoginProvider, std::optional<bool>(true));
    wait(service->setEnabled(true));
    EXPECT_EQ(container->read(launchAtLoginProvider), false);
    EXPECT_EQ(log.filter("[Tessaro] launch-at-login set failed: ").size(), 1);
    // "get" still answers false here, so the true expected below has to come from the reply to
    // "set" itself.
    host->answer("local.tessaro.launch_at_login", "set",
                 QVariantMap{{"supported", true}, {"enabled", true}});
    wait(service->setEnabled(true));
    EXPECT_EQ(container->read(launchAtLoginProvider), true);
}

TEST_F(UpdaterTest, SecureInputIgnoresTheHostsFailures) {
    SecureInputService secure(host);
    // No answer is scripted for this first enable, so it fails in silence; it still counts as one
    // of the two recorded calls.
    wait(secure.enable());
    host->fail("local.tessaro.secure_input", "disable", "x", "y");
    wait(secure.disable());
    host->answer("local.tessaro.secure_input", "enable", QVariant());
    wait(secure.enable());
    EXPECT_EQ(host->callsTo("local.tessaro.secure_input", "enable").size(), 2);
    EXPECT_TRUE(log.lines().isEmpty());
}

}  // namespace
