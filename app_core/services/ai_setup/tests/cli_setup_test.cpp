// The command-line link, the manifest installer and browser detection in a temporary home.
#include <gtest/gtest.h>

#include "app_core/services/ai_setup/cli_setup_service.h"
#include "app_core/services/ai_setup/tests/setup_fixture.h"
#include "testing/task_wait/await_task.h"

using namespace tessaro;
using namespace tessaro::test_support;
using bridge_test::awaitTask;

namespace {

class CliSetupTest : public ::testing::Test, public SetupFixture {
protected:
    CliSetupTest() { cli = tool(); }
    QString link() const { return home + "/.local/bin/tessaro"; }
    QString cli;
};

TEST_F(CliSetupTest, ALinkIsMadeAndAnOldOrDanglingLinkReplaced) {
    CliSetupService s(env());
    auto r = awaitTask(s.install());
    EXPECT_EQ(r, (CliInstallResult{CliInstallStatus::ok, link(), std::nullopt}));
    EXPECT_EQ(QFileInfo(link()).symLinkTarget(), cli);
    // The second round puts a dangling link in place. Its target, root/gone, does not exist, yet
    // the link still occupies the name, so install has to remove it before it can link again.
    QFile::remove(link());
    ASSERT_TRUE(QFile::link(root.path() + "/gone", link()));
    EXPECT_EQ(awaitTask(s.install()).status, CliInstallStatus::ok);
    EXPECT_EQ(QFileInfo(link()).symLinkTarget(), cli);
}

TEST_F(CliSetupTest, AFileOrFolderInTheWayIsNotTouched) {
    write(link(), "my own script");
    EXPECT_EQ(awaitTask(CliSetupService(env()).install()).status, CliInstallStatus::occupied);
    EXPECT_EQ(read(link()), "my own script");
    QFile::remove(link());
    // A folder in the way ends as failed, where a file ends as occupied, and neither is removed to
    // make room for the link.
    QDir().mkpath(link());
    const auto r = awaitTask(CliSetupService(env()).install());
    EXPECT_EQ(r.status, CliInstallStatus::failed);
    EXPECT_TRUE(QFileInfo(link()).isDir());
}

TEST_F(CliSetupTest, TheHomeDecidesTheLinkPath) {
    SetupEnvironment e = env();
    // A null QString still counts as a home that is set, so the path is built on an empty prefix
    // and starts at "/.local". Only reset() means there is no home and therefore no path.
    e.home = QString();
    EXPECT_EQ(CliSetupService(e).linkPath(), "/.local/bin/tessaro");
    e.home.reset();
    EXPECT_FALSE(CliSetupService(e).linkPath());
    EXPECT_EQ(awaitTask(CliSetupService(e).install()),
              (CliInstallResult{CliInstallStatus::failed, std::nullopt, QString("HOME 未设置")}));
    // env() supplies a valid home again, so the missing tool is the only reason left for this
    // status.
    QFile::remove(cli);
    EXPECT_EQ(awaitTask(CliSetupService(env()).install()).status, CliInstallStatus::cliNotFound);
}

TEST_F(CliSetupTest, ManifestsAreWrittenByTheToolAndItsFailureOutputShown) {
    EXPECT_EQ(awaitTask(ExtensionSetupService(env()).installManifests()).status,
              ExtensionSetupStatus::ok);
    EXPECT_EQ(read(appDir + "/ran"), "install-native-host\n");
    // Calling tool() again overwrites the script at the same path. The result carries the error
    // output with its outer spaces and line break trimmed.
    tool("echo '  no browser folder  ' >&2; exit 1");
    EXPECT_EQ(awaitTask(ExtensionSetupService(env()).installManifests()),
              (ExtensionSetupResult{ExtensionSetupStatus::failed, QString("no browser folder")}));
    // Both streams are reported, standard output first: "partial" and "denied" become two lines
    // with no line break after the last.
    tool("echo partial; echo denied >&2; exit 3");
    EXPECT_EQ(awaitTask(ExtensionSetupService(env()).installManifests()).output, "partial\ndenied");
    QFile::remove(cli);
    EXPECT_EQ(awaitTask(ExtensionSetupService(env()).installManifests()).status,
              ExtensionSetupStatus::cliNotFound);
}

TEST_F(CliSetupTest, BrowsersAreDetectedFromDesktopFilesAndManifestFolders) {
    installApp("brave-browser");
    installApp("firefox-esr");
    installApp("chromium");
    // Chrome has a manifest but no desktop file and Brave the reverse, so the two flags must be
    // found independently of each other.
    write(home + "/.mozilla/native-messaging-hosts/local.tessaro.host.json", "{}");
    write(home + "/.config/chromium/NativeMessagingHosts/local.tessaro.host.json", "{}");
    write(home + "/.config/google-chrome/NativeMessagingHosts/local.tessaro.host.json", "{}");
    const auto all = BrowserDetectionService(env()).detectAll();
    ASSERT_EQ(all.size(), 6);
    EXPECT_EQ(all[0], (BrowserStatus{BrowserKind::chrome, false, true}));
    EXPECT_EQ(all[1], (BrowserStatus{BrowserKind::safari, false, false}));
    EXPECT_EQ(all[2], (BrowserStatus{BrowserKind::firefox, true, true}));
    EXPECT_EQ(all[3], (BrowserStatus{BrowserKind::edge, false, false}));
    EXPECT_EQ(all[4], (BrowserStatus{BrowserKind::brave, true, false}));
    EXPECT_EQ(all[5], (BrowserStatus{BrowserKind::chromium, true, true}));
    SetupEnvironment e = env();
    // Without a home the list is empty, not six entries with both flags false.
    e.home.reset();
    EXPECT_TRUE(BrowserDetectionService(e).detectAll().isEmpty());
}

}  // namespace
