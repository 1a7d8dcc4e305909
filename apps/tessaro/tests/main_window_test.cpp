// The main window in this process against the real core: its start-up, the coordinator's lock
// and unlock reactions, the command-line confirmations over the real socket, the watchtower
// schedule, the grant badge, the host's lock notice, and the vault switcher's operations. One
// account for the whole program (the core has one per process); each test starts its own
// window with its own bridge, preferences, fake clock and fake host.
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <future>

#include "app_core/platform/host_channel.h"
#include "app_core/services/clipboard/clipboard_security_service.h"
#include "app_core/services/prefs/preferences_service.h"
#include "app_core/services/providers.h"
#include "app_core/services/schedulers/auto_lock_service.h"
#include "app_core/services/settings_providers.h"
#include "app_core/testing/event_wait.h"
#include "app_core/testing/log_capture.h"
#include "apps/tessaro/bridge_generated/velto_bridge.h"
#include "apps/tessaro/main_window.h"
#include "apps/tessaro/services/ffi_vault_service.h"
#include "apps/tessaro/services/reminder_notifications.h"
#include "design_system/controls/confirm_dialog.h"
#include "design_system/controls/toast_manager.h"
#include "design_system/controls/velto_button.h"
#include "design_system/controls/velto_input.h"
#include "design_system/controls/velto_label.h"
#include "design_system/controls/velto_menu.h"
#include "design_system/controls/velto_overlay.h"
#include "design_system/theme/velto_environment.h"
#include "ipc_client/round_trip.h"
#include "ipc_path/ipc_path.h"
#include "socket_protocol/reply_reader.h"
#include "testing/core_harness/seed.h"
#include "testing/fake_auth/recording_auth.h"
#include "testing/fake_clock/fake_clock.h"
#include "testing/fake_host/fake_host.h"
#include "testing/real_core/program_core.h"
#include "testing/task_wait/await_task.h"
#include "testing/temp_dir/temp_dir.h"
#include "vault_core/account/account.h"
#include "vault_core/items/items.h"
#include "vault_ui/app/auto_lock_coordinator.h"
#include "vault_ui/app/tessaro_app.h"
#include "vault_ui/router/app_router.h"
#include "vault_ui/shell/desktop_sidebar.h"
#include "vault_ui/shell/main_shell.h"
#include "vault_ui/shell/vault_providers.h"
#include "vault_ui/shell/vault_switcher.h"

using namespace tessaro;
using namespace std::chrono_literals;
using bridge_test::awaitTask;
using fakes::runEventsUntil;

namespace {

// The one password for every route into the account: the suite's set-up creates the vault with it,
// unlock() sends it through the bridge, some tests hand it straight to the core, and the vault
// deletion dialog has it typed in.
constexpr const char* kPassword = "window password";

// Runs a fixed number of event rounds and does not wait for anything. Qt's processEvents() leaves
// deleteLater() objects alone at this level, so they are flushed by hand, and the rounds repeat
// because one handler may post further events. An answer still on its way from a core thread can
// be missed, which is why such results are awaited with runEventsUntil.
void settle() {
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// A scan that only counts how often it ran (the watchtower's own scans are tested with it).
class CountingWatchtower final : public WatchtowerService {
public:
    // Finishes without suspending, so a scan is counted the moment it is called and needs no event
    // loop to show up in the count.
    QCoro::Task<WatchtowerReport> scan(bool) override {
        ++scans;
        co_return WatchtowerReport::empty();
    }
    int scans = 0;
};

// The phone relay's grant, as the test sets it.
class ScriptedGrants final : public RemoteApprovalService {
public:
    // Apart from activeGrantHere(), every call here completes at once with nothing in it, so the
    // grant below is the only input a test can vary.
    QCoro::Task<void> registerDevice() override { co_return; }
    QCoro::Task<void> rememberAuthKey() override { co_return; }
    QCoro::Task<void> handleWake(QString) override { co_return; }
    QCoro::Task<RemoteApprovalPreview> preview(RemoteApprovalRequest) override { co_return {}; }
    QCoro::Task<void> grant(RemoteApprovalRequest, int) override { co_return; }
    QCoro::Task<void> deny(RemoteApprovalRequest) override { co_return; }
    QCoro::Task<void> answerItem(RemoteApprovalRequest) override { co_return; }
    QCoro::Task<void> revoke(QString) override { co_return; }
    QCoro::Task<QList<RemoteApprovalRecord>> history() override { co_return {}; }
    // Leaves the stored grant in place, so repeated checks see the same grant until the test
    // replaces or resets it. The badge test's "unchanged" step depends on that.
    QCoro::Task<std::optional<RemoteGrant>> activeGrantHere() override {
        std::optional<RemoteGrant> copy = current;  // `co_return current` would move it out
        co_return copy;
    }
    QCoro::Task<void> endGrantHere() override { co_return; }
    // Empty stands for no grant; tests write it directly between two moves of the clock.
    std::optional<RemoteGrant> current;
};

// The fixture joins one core, shared by the suite, to a window made anew for each test. Items and
// vaults a test leaves in the core are still there for the next test in the process, so tests
// compare counts with a number taken at their start instead of a fixed total.
class MainWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Held by a plain static pointer so that the folder outlives the single tests. It and the
        // environment variables are set up before this function first touches the core, so
        // anything the core reads from them at its start is already in place.
        data = new testkit::TempDir;
        ::setenv("TESSARO_DATA_DIR", data->path().c_str(), 1);
        ::setenv("TESSARO_TEST_FAST_KDF", "1", 1);
        ::setenv("TESSARO_API_BASE", "http://127.0.0.1:9", 1);
        auto& account = testkit::programCore().account();
        // Seeding relies on the vault being open after its creation, so the lock comes last.
        // Several tests ask for an item titled "Bank" without creating it, so the seeded items
        // must keep one.
        account.createVault(kPassword);
        harness::seedVault(testkit::programCore().items(), 3);
        account.lockVault();
    }

    // Locks the core again whatever the previous test left behind, because each window is expected
    // to start on the unlock page.
    void SetUp() override {
        testkit::programCore().account().lockVault();
        VeltoMotion::setEnabled(false);
    }
    void TearDown() override {
        // The window goes first, while the bridge, clock and host it was given still exist. Its
        // deferred deletions are then flushed, and only after that is the core locked, so no
        // window is left to react to that lock.
        instance.reset();
        settle();
        testkit::programCore().account().lockVault();
    }

    // Waits until start-up has finished and its queued events have run. Overrides take the place
    // of services in the window's container, so they have to be passed here, before anything has
    // read the real ones. Preferences a test wants in force must also be written before this call.
    void start(std::vector<state::Override> overrides = {}) {
        MainWindowStartOptions options;
        options.host = host;
        options.bridge = &bridge;
        options.preferencesFolder = QString::fromStdString(prefsDir.path().string());
        options.clock = clock;
        options.testOverrides = std::move(overrides);
        instance = awaitTask(startMainWindow(std::move(options)));
        settle();
    }
    state::ProviderContainer& c() { return instance->container(); }
    QWidget* window() { return instance->window(); }
    AutoLockCoordinator& coordinator() { return *instance->window()->coordinator(); }

    // Opens the vault in the core first and only then flips the window's flag, since the flag sets
    // off work that needs an open core. It ends by waiting for a non-empty list, so it does not
    // suit an empty vault; the test for that case does the two steps itself.
    void unlock() {
        awaitTask(bridge.api().vaultUnlock(QString::fromLatin1(kPassword)));
        c().set(isUnlockedProvider, true);  // what the unlock page does
        runEventsUntil([&] { return !c().read(vaultServiceProvider).isEmpty(); });
    }
    // Moves the fake clock in steps while the core's answers arrive.
    void advance(std::chrono::milliseconds by, std::function<bool()> until = {}) {
        // Without a condition the clock covers the whole distance. With one, it is checked after
        // each step, so the clock has moved by at least 100 ms even if the condition already held.
        const auto done = until ? until : [] { return false; };
        // Small steps let timers fire in turn and give the core real time between them. For
        // example, advance(3000ms) is 30 steps of up to 40 ms of real waiting, about 1.2 s if the
        // condition is not met. A distance that is no multiple of 100 ms is rounded up.
        for (auto moved = 0ms; moved < by; moved += 100ms) {
            clock->advance(100ms);
            // The core answers on its own threads, in real time.
            if (runEventsUntil(done, 40ms))
                return;
        }
    }
    // The whole history of modes since the host was made, in order. Comparing the full list
    // therefore also catches a mode that was sent twice or in between.
    QStringList modes() const {
        QStringList out;
        for (const auto& call : host->callsTo("local.tessaro.window", "setMode"))
            out << call.args.toMap().value("mode").toString();
        return out;
    }
    // Looks the overlay up afresh on each call and gives null when none is open, so it serves as a
    // wait condition too. Don't keep the pointer across steps: one operation may close its dialog
    // and open another.
    VeltoOverlay* dialog() {
        const auto open = VeltoOverlay::openOverlays(window());
        return open.isEmpty() ? nullptr : open.last();
    }
    // An empty string means either that no overlay is open or that the open one has no
    // confirmation title.
    QString dialogTitle() {
        auto* title = dialog() ? dialog()->findChild<VeltoLabel*>("confirmTitle") : nullptr;
        return title ? title->text() : QString();
    }

    template <class T>
    static ipc::Result<T> send(ipc::NativeRequestKind kind,
                               ipc::ClientTag tag = ipc::ClientTag::Cli) {
        // Blocks the calling thread for up to 30 seconds. A request that the window has to confirm
        // must therefore be sent from another thread, or the window's event loop could not show
        // the dialog that the reply is waiting for.
        auto body = ipc::exchange(ipc_path::socket_path(), ipc_path::token_path(), kind, 30, tag);
        if (!body)
            return ipc::fail(body.error());
        // Three kinds of failure end up in the same error result: the exchange itself, a reply
        // that does not parse, and a well-formed reply that says no. For the last, the error is
        // the core's own text, which is how tests can look for "denied:".
        auto envelope = ipc::parse_envelope<T>(body.value());
        if (!envelope)
            return ipc::fail(envelope.error());
        if (!envelope.value().ok)
            return ipc::fail(envelope.value().error.value_or(""));
        return std::move(*envelope.value().data);
    }
    // Asks over the socket, as another process would, and not through the window's state. It can
    // run on the window's thread because a status request waits for no dialog. A failed exchange
    // also gives false.
    static bool socketSaysUnlocked() {
        auto status = send<ipc::StatusReply>(ipc::kinds::GetStatus{});
        return status.ok() && status.value().unlocked;
    }

    static inline testkit::TempDir* data = nullptr;
    // A fresh folder for each test, so counters and the saved active vault start empty unless the
    // test writes them before start().
    testkit::TempDir prefsDir;
    std::shared_ptr<fakes::FakeClock> clock = std::make_shared<fakes::FakeClock>();
    std::shared_ptr<fakes::FakeHost> host = std::make_shared<fakes::FakeHost>();
    // Declared before the scope and the window instance that refer to it, so it is destroyed after
    // both.
    bridge::VeltoBridge bridge;
    // The services' free core calls go through this test's bridge.
    bridge::VeltoBridge::Scope scope{bridge};
    // Declared last so that it is destroyed first among the members; TearDown normally has emptied
    // it by then.
    std::unique_ptr<MainWindowInstance> instance;
};

TEST_F(MainWindowTest, StartUpFallsBackToTheDefaultVaultAndOpensOnUnlock) {
    {
        // The inner block closes this store before the window opens the same folder. The saved id
        // matches no vault, which is what forces the fallback.
        PreferencesService prefs(
            KeyValueStore::open(QString::fromStdString(prefsDir.path().string())));
        awaitTask(prefs.setActiveVaultId("no-such-vault"));
    }
    // Must exist before start(), since the ping line is logged during start-up.
    fakes::LogCapture log;
    start();
    EXPECT_EQ(log.filter("[Tessaro] FFI ping: ").size(), 1);
    // The fallback has to reach both sides: the saved preference and the core's own current vault.
    // If only one changed, the window and the core would be working on different vaults.
    EXPECT_EQ(c().read(preferencesServiceProvider)->activeVaultId(), "default");
    EXPECT_EQ(awaitTask(bridge.api().vaultsCurrentVaultId()), "default");
    EXPECT_TRUE(c().read(hasVaultProvider));
    EXPECT_TRUE(c().read(hasAccountProvider));
    EXPECT_EQ(window()->objectName(), "tessaro.mainWindow");
    EXPECT_TRUE(window()->isVisible());
    EXPECT_EQ(c().read(appRouterProvider)->location(), "/unlock");
    EXPECT_TRUE(coordinator().started());
    EXPECT_EQ(modes(), QStringList{"auth"});
    // The first launch is recorded once.
    const qint64 first = c().read(preferencesServiceProvider)->firstLaunchAt();
    // Equality with the fake clock shows that start-up takes its time from the injected clock, and
    // that nothing in start() has moved it.
    EXPECT_EQ(first, clock->nowMs());
}

// Builds its options by hand because start() has no way to replace the core library, and because
// this start-up is meant to throw and so yields no instance.
TEST_F(MainWindowTest, WithoutTheCoreNothingIsShownAndNoCrashIsRecorded) {
    MainWindowStartOptions options;
    options.host = host;
    options.bridge = &bridge;
    options.preferencesFolder = QString::fromStdString(prefsDir.path().string());
    // A library whose symbol lookup finds nothing, whatever name is asked for.
    options.core = bridge::CoreLibrary(QStringLiteral("no core"),
                                       [](const char*) -> void* { return nullptr; });
    EXPECT_ANY_THROW(awaitTask(startMainWindow(std::move(options))));
    // With no instance to ask, a window left behind can only be found by its object name among the
    // application's top-level widgets.
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_NE(w->objectName(), "tessaro.mainWindow");
    // Opens the same folder again after the failure and reads what start-up left on disk: a
    // missing core must not be queued as a crash.
    PreferencesService prefs(KeyValueStore::open(QString::fromStdString(prefsDir.path().string())));
    EXPECT_FALSE(prefs.crashQueue().has_value());
}

TEST_F(MainWindowTest, UnlockingStartsTheVaultsWorkAndLockingDropsItAll) {
    auto watchtower = std::make_shared<CountingWatchtower>();
    // The counting scan stands in for the real one, so the test sees when the schedule calls it
    // without depending on any scan result.
    start({watchtowerServiceProvider.overrideWithValue(
        std::shared_ptr<WatchtowerService>(watchtower))});
    EXPECT_FALSE(socketSaysUnlocked());
    unlock();
    // The window's flag is already set when unlock() returns, but the status served on the socket
    // follows asynchronously, so it is polled before it is checked.
    runEventsUntil([&] { return socketSaysUnlocked(); });
    EXPECT_TRUE(socketSaysUnlocked()) << "the core was not told of the unlock";
    EXPECT_EQ(modes(), (QStringList{"auth", "vault"}));
    EXPECT_EQ(c().read(appRouterProvider)->location(), "/");
    EXPECT_GE(c().read(vaultServiceProvider).size(), 3);
    EXPECT_TRUE(coordinator().confirmPollRunning());
    EXPECT_TRUE(coordinator().watchtowerScheduleRunning());
    // The list is not empty: the first scan runs as soon as the window has painted it.
    runEventsUntil([&] { return watchtower->scans > 0; });
    // Exactly one: the scan after the first paint must not be joined by a second one from the
    // timer that serves empty vaults.
    EXPECT_EQ(watchtower->scans, 1);
    auto autoLock = c().read(autoLockServiceProvider);
    EXPECT_TRUE(autoLock->enabled());
    EXPECT_TRUE(autoLock->armed());
    // Can be compared with a fixed number because the preferences folder is new for this test.
    EXPECT_EQ(c().read(preferencesServiceProvider)->unlockCount(), 1);

    // What the window holds of the vault, and a dialog, do not survive the lock.
    const QString id = c().read(vaultServiceProvider).first().id;
    c().set(selectedItemIdProvider, std::optional<QString>(id));
    c().set(editingItemIdProvider, std::optional<QString>(id));
    auto asked = ConfirmDialog::show(window(), "OK", "message", "A dialog");
    settle();
    // Here the core is locked from outside the auto-lock service and the flag is dropped
    // afterwards, so what follows is the coordinator's reaction to the flag alone. The window's
    // own lock takes another path and has its own test.
    awaitTask(bridge.api().vaultLockVault());
    c().set(isUnlockedProvider, false);
    settle();
    EXPECT_TRUE(c().read(vaultServiceProvider).isEmpty());
    EXPECT_EQ(c().read(selectedItemIdProvider), std::nullopt);
    EXPECT_EQ(c().read(editingItemIdProvider), std::nullopt);
    // A dialog closed by the lock ends its task with no value, which differs from an answered
    // "no". The task has to end either way, or its caller would stay suspended.
    EXPECT_EQ(awaitTask(asked), std::nullopt);
    EXPECT_FALSE(coordinator().confirmPollRunning());
    EXPECT_FALSE(coordinator().watchtowerScheduleRunning());
    EXPECT_FALSE(autoLock->enabled());
    EXPECT_FALSE(autoLock->armed());
    EXPECT_EQ(modes().last(), "auth");
    EXPECT_EQ(c().read(appRouterProvider)->location(), "/unlock");
    runEventsUntil([&] { return !socketSaysUnlocked(); });
    EXPECT_FALSE(socketSaysUnlocked());
}

// The window's own lock lets go of what it holds of the vault before it waits for the core, and
// counts as locked only once the core has locked.
TEST_F(MainWindowTest, TheWindowsOwnLockDropsTheVaultBeforeTheCoreAnswers) {
    start();
    unlock();
    const QString id = c().read(vaultServiceProvider).first().id;
    c().set(selectedItemIdProvider, std::optional<QString>(id));
    c().set(editingItemIdProvider, std::optional<QString>(id));
    auto asked = ConfirmDialog::show(window(), "OK", "message", "A dialog");
    settle();
    ASSERT_NE(dialog(), nullptr);

    // No event has run yet: the core's answer cannot have arrived.
    auto locking = c().read(autoLockServiceProvider)->lockNow();
    EXPECT_TRUE(c().read(vaultServiceProvider).isEmpty());
    EXPECT_EQ(c().read(selectedItemIdProvider), std::nullopt);
    EXPECT_EQ(c().read(editingItemIdProvider), std::nullopt);
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_FALSE(coordinator().confirmPollRunning());
    // The flag must still say unlocked here: it follows the core's answer, while the vault's data
    // is dropped ahead of it.
    EXPECT_TRUE(c().read(isUnlockedProvider)) << "locked in the window before the core";

    awaitTask(std::move(locking));
    // Read straight from the core, so it does not depend on what the window believes.
    EXPECT_FALSE(testkit::programCore().account().isUnlocked());
    EXPECT_FALSE(c().read(isUnlockedProvider));
    EXPECT_EQ(awaitTask(asked), std::nullopt);
    settle();
    EXPECT_EQ(c().read(appRouterProvider)->location(), "/unlock");
}

// A lock the core refuses leaves the window unlocked with the list read again, and says so to
// the caller.
TEST_F(MainWindowTest, ALockTheCoreRefusesBringsTheListBack) {
    // The count outlives the test's body: the window (and the service) goes only in TearDown.
    auto locks = std::make_shared<int>(0);
    // The callback counts the lock requests, and the true makes each request fail with the
    // std::runtime_error expected below. The core itself therefore stays open, which is what
    // allows the list to be read again.
    auto refusing = std::make_shared<fakes::RecordingAuth>([locks] { ++*locks; }, true);
    start({authServiceProvider.overrideWithValue(std::shared_ptr<AuthService>(refusing))});
    unlock();
    const qsizetype listed = c().read(vaultServiceProvider).size();

    EXPECT_THROW(awaitTask(c().read(autoLockServiceProvider)->lockNow()), std::runtime_error);
    EXPECT_EQ(*locks, 1);
    EXPECT_TRUE(c().read(isUnlockedProvider));
    // The lock has emptied the list before it learnt of the refusal, so the items come back
    // through a new read from the core and have to be waited for.
    runEventsUntil([&] { return c().read(vaultServiceProvider).size() == listed; });
    EXPECT_EQ(c().read(vaultServiceProvider).size(), listed);
    EXPECT_TRUE(coordinator().confirmPollRunning());
    EXPECT_EQ(c().read(appRouterProvider)->location(), "/");
}

TEST_F(MainWindowTest, CommandLineWritesAskInTheWindowAndOnlyAllowLetsThemThrough) {
    start();
    unlock();
    // Taken after the unlock and used as the base for all later counts, because items from other
    // tests may be in the same vault.
    const int before = int(c().read(vaultServiceProvider).size());

    // Allowed: the write goes through and the list has it half a second later.
    auto created = std::async(std::launch::async, [] {
        return send<ipc::CliWriteReply>(ipc::kinds::CliCreate{"Forum", "bob", "pw", std::nullopt});
    });
    // The window finds waiting requests by a poll on the fake clock, so real waiting alone would
    // not bring up the dialog. The client is blocked on its own thread meanwhile.
    advance(3000ms, [&] { return dialog() != nullptr; });
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(dialogTitle(), "Confirm new item");
    auto* allow = dialog()->findChild<VeltoButton*>("confirmButton");
    ASSERT_NE(allow, nullptr);
    EXPECT_EQ(allow->label(), "Allow");
    // The same dialog serves creations and deletions; only the deletion further down may have the
    // dangerous style.
    EXPECT_FALSE(allow->options().destructive);
    EXPECT_TRUE(coordinator().confirmationDialogOpen());
    QTest::mouseClick(allow, Qt::LeftButton);
    // The answer reaches the core through this thread's event loop.
    runEventsUntil([&] { return created.wait_for(0s) == std::future_status::ready; }, 10s);
    const auto createdReply = created.get();
    ASSERT_TRUE(createdReply.ok()) << createdReply.error();
    advance(1000ms, [&] { return int(c().read(vaultServiceProvider).size()) == before + 1; });
    EXPECT_EQ(int(c().read(vaultServiceProvider).size()), before + 1);
    EXPECT_FALSE(coordinator().confirmationDialogOpen());

    // A deletion is styled as dangerous; a dismissed dialog is a denial.
    auto deleted = std::async(std::launch::async, [] {
        return send<ipc::CliWriteReply>(ipc::kinds::CliDelete{"Forum"});
    });
    advance(3000ms, [&] { return dialog() != nullptr; });
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(dialogTitle(), "Confirm item deletion");
    EXPECT_TRUE(dialog()->findChild<VeltoButton*>("confirmButton")->options().destructive);
    // Escape gives no explicit answer, yet the waiting client must still get a refusal and not be
    // left to run into its timeout.
    QTest::keyClick(dialog(), Qt::Key_Escape);
    runEventsUntil([&] { return deleted.wait_for(0s) == std::future_status::ready; }, 10s);
    const auto refused = deleted.get();
    ASSERT_FALSE(refused.ok());
    // rfind with position 0 can match only at the start, so this tests for a prefix and leaves the
    // rest of the core's message free.
    EXPECT_EQ(refused.error().rfind("denied:", 0), 0u) << refused.error();
    // Still one more than at the start: the allowed creation stayed and the refused deletion
    // removed nothing.
    EXPECT_EQ(int(c().read(vaultServiceProvider).size()), before + 1);
}

TEST_F(MainWindowTest, AWriteThatAsksNobodyReachesTheListOnTheNextPoll) {
    start();
    unlock();
    const int before = int(c().read(vaultServiceProvider).size());
    // An AI client's write through the socket asks no one in the window; the core only
    // raises its outside-change flag, which the window's poll reads.
    auto created = std::async(std::launch::async, [] {
        // The client tag is what sets this apart from the creation in the previous test, which had
        // to be allowed in a dialog.
        return send<ipc::CliWriteReply>(ipc::kinds::CliCreate{"Outside", "eve", "pw", std::nullopt},
                                        ipc::ClientTag::Mcp);
    });
    // The fake clock stands still here, so the window's poll cannot have run by the time the reply
    // arrives. That makes the check of the old count below meaningful.
    runEventsUntil([&] { return created.wait_for(0s) == std::future_status::ready; }, 10s);
    const auto reply = created.get();
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_EQ(dialog(), nullptr);
    settle();
    EXPECT_EQ(int(c().read(vaultServiceProvider).size()), before);
    // Long enough for one half-second poll plus one spare step of 100 ms, and too short for a
    // second poll.
    advance(600ms, [&] { return int(c().read(vaultServiceProvider).size()) == before + 1; });
    EXPECT_EQ(int(c().read(vaultServiceProvider).size()), before + 1)
        << "the list did not follow the outside write within one poll";
}

TEST_F(MainWindowTest, InChineseTheRequestLineIsChineseToo) {
    start();
    // Changed on the running window, so the dialog has to take the language in force when the
    // request comes in, not the one from start-up.
    c().set(localeProvider, AppLocale::zh);
    unlock();
    auto read = std::async(std::launch::async, [] {
        return send<ipc::CliItemDetail>(ipc::kinds::CliGet{"Bank", "password", false});
    });
    advance(3000ms, [&] { return dialog() != nullptr; });
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(dialogTitle(), QString::fromUtf8("允许终端读取密码?"));
    const auto paragraphs = dialog()->findChildren<VeltoBalancedText*>("confirmParagraph");
    ASSERT_FALSE(paragraphs.isEmpty());
    // The field name is translated along with the sentence, "password" becoming 密码, while the
    // item's title "Bank" stays as the user wrote it.
    EXPECT_EQ(paragraphs.first()->text(),
              QString::fromUtf8("tessaro 请求读取「Bank」的字段「密码」。"));
    EXPECT_EQ(dialog()->findChild<VeltoButton*>("confirmButton")->label(),
              QString::fromUtf8("允许"));
    QTest::mouseClick(dialog()->findChild<VeltoButton*>("cancelButton"), Qt::LeftButton);
    runEventsUntil([&] { return read.wait_for(0s) == std::future_status::ready; }, 10s);
    const auto refused = read.get();
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().rfind("denied:", 0), 0u) << refused.error();
}

// A read whose client gives up (here: its one-second wait runs out) ends in the core, and the
// dialog that stood for it closes by itself: no late Allow can answer it or anything after it.
TEST_F(MainWindowTest, ADialogWhoseRequestEndedClosesByItself) {
    start();
    unlock();
    auto gaveUp = std::async(std::launch::async, [] {
        // Calls the exchange directly because send() fixes the wait at 30 seconds. The one second
        // here is real time, counted on the client's thread, and the dialog has to appear within
        // it.
        return ipc::exchange(ipc_path::socket_path(), ipc_path::token_path(),
                             ipc::kinds::CliGet{"Bank", "password", false}, 1, ipc::ClientTag::Cli);
    });
    advance(3000ms, [&] { return dialog() != nullptr; });
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(dialogTitle(), "Allow the terminal to read this secret?");
    runEventsUntil([&] { return gaveUp.wait_for(0s) == std::future_status::ready; }, 10s);
    EXPECT_FALSE(gaveUp.get().ok());
    // The window learns that the request is over from its poll, so the fake clock has to move on
    // before the dialog can close.
    advance(3000ms, [&] { return dialog() == nullptr; });
    EXPECT_EQ(dialog(), nullptr) << "the dialog outlived its request";
    EXPECT_FALSE(coordinator().confirmationDialogOpen());

    // Nothing was allowed: the next read is asked again, and answered by its own dialog.
    auto next = std::async(std::launch::async, [] {
        return send<ipc::CliItemDetail>(ipc::kinds::CliGet{"Bank", "password", false});
    });
    advance(3000ms, [&] { return dialog() != nullptr; });
    ASSERT_NE(dialog(), nullptr) << "the next read went through without asking";
    QTest::mouseClick(dialog()->findChild<VeltoButton*>("confirmButton"), Qt::LeftButton);
    runEventsUntil([&] { return next.wait_for(0s) == std::future_status::ready; }, 10s);
    const auto allowed = next.get();
    ASSERT_TRUE(allowed.ok()) << allowed.error();
    // An allowed read must carry the secret itself; a reply that is merely ok would not show that
    // the field came through.
    EXPECT_TRUE(allowed.value().selected_field_value.has_value());
}

TEST_F(MainWindowTest, ALockWhileTheDialogIsOpenDeniesTheRequest) {
    start();
    unlock();
    auto deleted = std::async(
        std::launch::async, [] { return send<ipc::CliWriteReply>(ipc::kinds::CliDelete{"Bank"}); });
    advance(3000ms, [&] { return dialog() != nullptr; });
    ASSERT_NE(dialog(), nullptr);
    // Only the window's flag is dropped and the test does not lock the core itself. The dialog has
    // to close through the coordinator's reaction, and its closing must not count as consent.
    c().set(isUnlockedProvider, false);
    settle();
    EXPECT_EQ(dialog(), nullptr);
    runEventsUntil([&] { return deleted.wait_for(0s) == std::future_status::ready; }, 10s);
    const auto refused = deleted.get();
    // Refused either way: the core, told of the lock first, answers that the vault locked.
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(refused.error().rfind("denied:", 0) == 0u || refused.error() == "vault_locked")
        << refused.error();
    // Whichever refusal came back, the core must be open to list its items. The window's flag
    // stays off, so the bridge is asked directly.
    testkit::programCore().account().unlock(kPassword);
    const auto items = awaitTask(bridge.api().vaultListItems());
    EXPECT_TRUE(
        std::any_of(items.begin(), items.end(), [](const auto& i) { return i.title == "Bank"; }));
}

TEST_F(MainWindowTest, AnEmptyVaultIsScannedFiveSecondsAfterTheUnlockAndOnlyOnce) {
    testkit::programCore().account().unlock(kPassword);
    // Made in the core before any window exists. The vault is then locked again so that the window
    // still starts on the unlock page, with this vault as the saved active one.
    testkit::programCore().account().createNamedVault("empty", "Empty", "");
    testkit::programCore().account().lockVault();
    {
        PreferencesService prefs(
            KeyValueStore::open(QString::fromStdString(prefsDir.path().string())));
        awaitTask(prefs.setActiveVaultId("empty"));
    }
    auto watchtower = std::make_shared<CountingWatchtower>();
    start({watchtowerServiceProvider.overrideWithValue(
        std::shared_ptr<WatchtowerService>(watchtower))});
    // The two steps of unlock() without its wait for a non-empty list, which this vault could not
    // satisfy.
    awaitTask(bridge.api().vaultUnlock(QString::fromLatin1(kPassword)));
    c().set(isUnlockedProvider, true);
    settle();
    // Stops one second short of the five. The next move allows 1.5 s, so the scan may come
    // anywhere up to 5.5 s after the unlock.
    advance(4000ms);
    EXPECT_EQ(watchtower->scans, 0);
    advance(1500ms, [&] { return watchtower->scans > 0; });
    EXPECT_EQ(watchtower->scans, 1);
    advance(2000ms);
    EXPECT_EQ(watchtower->scans, 1);
    // One single jump instead of steps: it brings the half-hourly timer due once, and walking 1800
    // s in steps of 100 ms would mean 18,000 rounds of waiting.
    clock->advance(1800s);
    settle();
    EXPECT_EQ(watchtower->scans, 2);  // the half-hourly scan
    // The active vault is state of the core, which outlives this window, so it is put back for the
    // tests that expect the default one.
    awaitTask(bridge.api().vaultsSetActiveVault("default"));
}

TEST_F(MainWindowTest, TheGrantBadgeIsSentWhenItChangesAndClearedOnce) {
    auto grants = std::make_shared<ScriptedGrants>();
    // Gives the badge call an empty answer, so that the window's send completes.
    host->answer("local.tessaro.system_idle", "setGrantBadge", QVariant());
    start({remoteApprovalServiceProvider.overrideWithValue(
        std::shared_ptr<RemoteApprovalService>(grants))});
    const auto badges = [&] { return host->callsTo("local.tessaro.system_idle", "setGrantBadge"); };
    clock->advance(5s);
    settle();
    EXPECT_TRUE(badges().isEmpty());  // no grant: nothing to send
    // With 121 s the next two ticks read alike: 116 s left and then 111 s left both round up to 2
    // minutes. That is why the second tick must send nothing. A shorter grant could change the
    // text between the two.
    grants->current = RemoteGrant{"", "Claude", clock->now().addSecs(121)};
    clock->advance(5s);
    settle();
    ASSERT_EQ(badges().size(), 1);
    const QVariantMap sent = badges().last().args.toMap();
    EXPECT_EQ(sent.value("text").toString(), "AI 2");  // 116 s left, rounded up
    EXPECT_EQ(sent.value("tooltip").toString(), "Claude allowed · 2 min left — click to lock now");
    clock->advance(5s);
    settle();
    EXPECT_EQ(badges().size(), 1);  // unchanged
    grants->current.reset();
    clock->advance(5s);
    settle();
    ASSERT_EQ(badges().size(), 2);
    // Clearing the badge is a call of its own with null values, sent once when the grant goes away
    // and not repeated on the ticks after it.
    EXPECT_TRUE(badges().last().args.toMap().value("text").isNull());
    EXPECT_TRUE(badges().last().args.toMap().value("tooltip").isNull());
    clock->advance(10s);
    settle();
    EXPECT_EQ(badges().size(), 2);
    // Both ends of the range: a grant already 5 s past its end still reads 1, and three hours,
    // which are 180 minutes, are capped at 30.
    EXPECT_EQ(grantBadgeMinutes(-5), 1);
    EXPECT_EQ(grantBadgeMinutes(qint64{3} * 3600), 30);
}

TEST_F(MainWindowTest, TheHostsLockNoticeLocksEvenWithAutoLockOff) {
    start();
    // Locked: the notice changes nothing.
    awaitTask(host->callApp("local.tessaro.system_idle", "systemWillLock", "screen"));
    EXPECT_FALSE(c().read(isUnlockedProvider));
    unlock();
    // Switches off the idle timer, so the lock below can come only from the host's notice.
    c().set(autoLockTimeoutProvider, AutoLockTimeout::never);
    settle();
    // Created after the first notice, so the single log line expected below belongs to the second.
    fakes::LogCapture log;
    awaitTask(host->callApp("local.tessaro.system_idle", "systemWillLock", "screen"));
    settle();
    EXPECT_FALSE(c().read(isUnlockedProvider));
    // The window's flag alone would not prove a lock, so the core is asked as well.
    EXPECT_FALSE(awaitTask(bridge.api().vaultIsUnlocked()));
    EXPECT_EQ(log.filter("[Tessaro] system screen → lock").size(), 1);
    EXPECT_EQ(c().read(appRouterProvider)->location(), "/unlock");
}

TEST_F(MainWindowTest, TheIdleDeadlineAsksTheHostAndLocksWhenTheSystemWasIdleToo) {
    // 75 s of system idle time lies above the one-minute limit, so when the deadline comes the
    // host's answer agrees that nobody is there.
    host->answer("local.tessaro.system_idle", "idleSeconds", 75.0);
    start();
    unlock();
    c().set(autoLockTimeoutProvider, AutoLockTimeout::oneMinute);  // re-arms at once
    settle();
    EXPECT_TRUE(c().read(autoLockServiceProvider)->armed());
    // One second over the limit, in up to 610 steps; the condition ends the walk as soon as the
    // window has locked.
    advance(61s, [&] { return !c().read(isUnlockedProvider); });
    EXPECT_FALSE(c().read(isUnlockedProvider));
    EXPECT_FALSE(awaitTask(bridge.api().vaultIsUnlocked()));
}

// ---- the vault switcher over the real core

TEST_F(MainWindowTest, TheSwitcherCreatesRenamesAndDeletesVaultsAndMovesTheirItems) {
    start();
    unlock();
    settle();
    MainShell* shell = c().read(appRouterProvider)->shell();
    ASSERT_NE(shell, nullptr);
    ASSERT_NE(shell->sidebar(), nullptr);
    VaultSwitcher* switcher = shell->sidebar()->switcher();
    // The name comes from the core after the sidebar is built, so it is waited for before it is
    // compared.
    runEventsUntil([&] { return switcher->shownName() == "My Vault"; });
    EXPECT_EQ(switcher->shownName(), "My Vault");
    // The message of the toast now shown, or an empty string if there is none. Each operation
    // replaces the text, so it has to be checked right after the operation it belongs to.
    const auto toast = [&] {
        auto* body = ToastHost::of(window())->current();
        return body ? body->message() : QString();
    };

    // The menu ticks the current vault and parts the vaults from the actions by a line.
    auto opening = switcher->openMenu();
    // The task of openMenu() stays pending while the menu is open. It is kept in a variable and
    // awaited only after dismissAll() has closed the menu; awaiting it here would not return.
    runEventsUntil([&] { return window()->findChild<VeltoMenuCard*>() != nullptr; });
    ASSERT_NE(window()->findChild<VeltoMenuCard*>(), nullptr);
    {
        const QList<VeltoMenuEntry> entries = window()->findChild<VeltoMenuCard*>()->entries();
        ASSERT_GE(entries.size(), 3);
        EXPECT_EQ(entries[0].label, "My Vault  ·  Current");
        EXPECT_TRUE(entries[0].ticked);
        // The second entry is the first action only while the account holds a single vault; each
        // further vault would come in before it.
        EXPECT_EQ(entries[1].label, "New vault…");
        EXPECT_TRUE(entries[1].dividerAbove);
        EXPECT_FALSE(entries[1].ticked);
    }
    VeltoOverlay::dismissAll(window());
    awaitTask(opening);

    // Create: a blank name is refused in the dialog; the new vault becomes the active one.
    auto creating = switcher->createVault();
    settle();
    ASSERT_NE(dialog(), nullptr);
    auto* input = dialog()->findChild<VeltoInput*>("vaultNameInput");
    // Three spaces, so a check for an empty string alone would let it through. The dialog must
    // stay open with its error, since the same input field is filled again below.
    input->setText("   ");
    QTest::mouseClick(dialog()->findChild<VeltoButton*>("submitButton"), Qt::LeftButton);
    EXPECT_EQ(dialog()->findChild<VeltoLabel*>("vaultNameError")->text(),
              "Please enter a vault name");
    // The outer spaces are cut off before the name is used: "  Travel " is reported and shown as
    // "Travel".
    input->setText("  Travel ");
    QTest::mouseClick(dialog()->findChild<VeltoButton*>("submitButton"), Qt::LeftButton);
    awaitTask(creating);
    EXPECT_EQ(toast(), "Created \"Travel\"");
    // The id is made by the core, so the test reads it back. It is then compared with the saved
    // preference, to show that the next start would open the same vault.
    const QString travel = awaitTask(bridge.api().vaultsCurrentVaultId());
    EXPECT_NE(travel, "default");
    EXPECT_EQ(c().read(preferencesServiceProvider)->activeVaultId(), travel);
    runEventsUntil([&] { return switcher->shownName() == "Travel"; });
    EXPECT_EQ(switcher->shownName(), "Travel");

    // Rename.
    auto renaming = switcher->renameCurrent();
    runEventsUntil([&] { return dialog() != nullptr; });
    ASSERT_NE(dialog(), nullptr);
    dialog()->findChild<VeltoInput*>("vaultNameInput")->setText("Trips");
    // Sent to the inner line edit, which is the widget that takes the keys; Return there submits
    // without the button.
    QTest::keyClick(dialog()->findChild<VeltoInput*>("vaultNameInput")->lineEdit(), Qt::Key_Return);
    awaitTask(renaming);
    EXPECT_EQ(toast(), "Renamed to \"Trips\"");

    // Delete with its one item moved to the default vault.
    testkit::programCore().items().writes().createItem(
        [] {
            core::items::ItemInput in;
            in.title = "Boarding pass";
            in.body = core::items::ItemBodyDto::secureNote({.content = "seat 12A"});
            return in;
        }(),
        travel.toStdString());
    // Taken just before the deletion, so the later count can show that exactly the one item
    // arrived.
    const int defaultItems = int(awaitTask(bridge.api().vaultVaultItemCount("default")));
    auto deleting = switcher->deleteCurrent();
    runEventsUntil([&] { return dialog() != nullptr; });
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(dialogTitle(), "Delete vault \"Trips\"?");
    // The second button is there because the vault holds an item, which leaves a choice of what
    // becomes of it.
    EXPECT_NE(dialog()->findChild<VeltoButton*>("secondaryButton"), nullptr);
    QTest::mouseClick(dialog()->findChild<VeltoButton*>("confirmButton"),
                      Qt::LeftButton);  // Move & Delete
    // Without biometrics here, the deletion asks for the master password.
    runEventsUntil(
        [&] { return dialog() && dialog()->findChild<VeltoInput*>("passwordConfirmInput"); });
    // A second dialog has replaced the first, and both use the name "confirmButton". Waiting for
    // the password field makes sure that the click further down lands in the new one.
    ASSERT_NE(dialog()->findChild<VeltoInput*>("passwordConfirmInput"), nullptr);
    dialog()
        ->findChild<VeltoInput*>("passwordConfirmInput")
        ->setText(QString::fromLatin1(kPassword));
    QTest::mouseClick(dialog()->findChild<VeltoButton*>("confirmButton"), Qt::LeftButton);
    awaitTask(deleting);
    EXPECT_EQ(toast(), "Moved 1 item to \"My Vault\" and deleted \"Trips\"");
    EXPECT_EQ(awaitTask(bridge.api().vaultsCurrentVaultId()), "default");
    EXPECT_EQ(int(awaitTask(bridge.api().vaultVaultItemCount("default"))), defaultItems + 1);
    // The vault must turn up among the deleted ones under its old id, and not merely be missing
    // from the list.
    const auto deletedVaults = awaitTask(bridge.api().vaultsListDeletedVaults());
    EXPECT_TRUE(std::any_of(deletedVaults.begin(), deletedVaults.end(),
                            [&](const auto& v) { return v.id == travel; }));
    EXPECT_TRUE(
        c().read(sidebarSelectionProvider).sameAs(SidebarSelection::of(SidebarSection::all)));

    // Renaming the default vault offers its name as the sidebar shows it, in the window's
    // language; saving it unchanged leaves the stored name alone.
    auto renamingDefault = switcher->renameCurrent();
    runEventsUntil([&] { return dialog() != nullptr; });
    ASSERT_NE(dialog(), nullptr);
    auto* nameInput = dialog()->findChild<VeltoInput*>("vaultNameInput");
    EXPECT_EQ(nameInput->text(), "My Vault");
    QTest::keyClick(nameInput->lineEdit(), Qt::Key_Return);
    awaitTask(renamingDefault);
    const auto vaultsNow = awaitTask(bridge.api().vaultsListVaults());
    const auto defaultVault = std::find_if(vaultsNow.begin(), vaultsNow.end(),
                                           [](const auto& v) { return v.id == "default"; });
    ASSERT_NE(defaultVault, vaultsNow.end());
    // The stored name differs from the "My Vault" that the dialog offered. Had the unchanged text
    // been saved, this would now be the English display name, fixed for both languages.
    EXPECT_EQ(QString(defaultVault->name), "默认保险库");
}

TEST_F(MainWindowTest, RemindersOfEveryVaultAreScheduledAndFollowTheListsChanges) {
    ReminderNotifications::reset();  // this window's host takes the notifications
    host->answer("local.tessaro.notifications", "cancel", QVariant());
    host->answer("local.tessaro.notifications", "schedule", QVariant());
    host->answer("local.tessaro.notifications", "permission", QVariantMap{{"granted", true}});
    // Uses the real date and not the fake clock. The lead of 30 days is longer than the 3 and 5
    // days to the due dates, so the reminders are already inside their lead time.
    const auto dueIn = [](int days) {
        core::items::ReminderDto r;
        r.dueAt = QDateTime::currentDateTime().addDays(days).toMSecsSinceEpoch();
        r.leadDays = 30;
        return r;
    };
    const auto note = [](const char* title) {
        core::items::ItemInput in;
        in.title = title;
        in.body = core::items::ItemBodyDto::secureNote({.content = "x"});
        return in;
    };
    // An item with a reminder in a second vault, which the window's list never shows.
    auto& items = testkit::programCore().items();
    auto& account = testkit::programCore().account();
    account.unlock(kPassword);
    account.createNamedVault("reminders-other", "Other", "");
    const auto away = items.writes().createItem(note("Away"), "reminders-other");
    // The version returned by the creation is passed along, so the change is made against the
    // state just written.
    items.writes().setReminder(away.id, dueIn(5), away.version, "reminders-other");
    account.lockVault();
    // What the last sync scheduled: the number of items over all its notifications.
    const auto scheduled = [&] {
        // Replays the host's calls from the start: a cancel sets the sum to 0 and each schedule
        // adds the number that opens its text. After cancel, "1 …", cancel, "2 …" the result is 2,
        // not 3. A text that does not open with a number adds 0.
        int total = 0;
        for (const auto& call : host->calls()) {
            if (call.channel != "local.tessaro.notifications")
                continue;
            if (call.method == "cancel")
                total = 0;
            if (call.method == "schedule") {
                const QString body = call.args.toMap().value("body").toString();
                total += body.section(' ', 0, 0).toInt();
            }
        }
        return total;
    };
    // Each sync opens with a cancel, so counting the cancels counts the syncs, including those
    // that leave the sum as it was.
    const auto syncs = [&] {
        return host->callsTo("local.tessaro.notifications", "cancel").size();
    };

    start();
    unlock();
    runEventsUntil([&] { return scheduled() == 1; });
    EXPECT_EQ(scheduled(), 1) << "the other vault's reminder";

    auto vault = c().notifier(vaultServiceProvider);
    // The id in the draft is only a placeholder for the call; the item is known afterwards by the
    // id returned here.
    const QString here = awaitTask(vault->createAndWait(
        VaultItem{.id = "draft-here", .kind = ItemKind::secureNote, .title = "Here"}));
    ItemReminder reminder{.kind = ReminderKind::expiry,
                          .dueAt = QDateTime::currentDateTime().addDays(3),
                          .leadDays = 30};
    vault->setReminder(here, reminder);
    runEventsUntil([&] { return scheduled() == 2; });
    EXPECT_EQ(scheduled(), 2);

    // An edit that leaves every reminder as it was schedules nothing again.
    const qsizetype before = syncs();
    // Picks an item other than the new one, wherever the list has put it. The seeded items ensure
    // that the first and the last are not the same.
    const QString plain =
        vault->state().first().id == here ? vault->state().last().id : vault->state().first().id;
    // Fetches the full item before editing it, because the update writes the whole item back and
    // not just the title.
    VaultItem edited = *awaitTask(vault->fetchDetail(plain));
    edited.title += " edited";
    awaitTask(vault->updateAndWait(edited));
    settle();
    EXPECT_EQ(syncs(), before);

    // Trash and restore; then the item moves to the other vault and still counts once.
    vault->deleteItem(here);
    runEventsUntil([&] { return scheduled() == 1; });
    EXPECT_EQ(scheduled(), 1) << "an item in the trash reminds of nothing";
    vault->restore(here);
    runEventsUntil([&] { return scheduled() == 2; });
    EXPECT_EQ(scheduled(), 2);
    // After a move and after a lock, what is scheduled is what the core holds over every vault.
    const auto held = [&] {
        // Works out the expected number from the core itself: items of every vault that have a due
        // date and are not in the trash.
        int n = 0;
        auto ffi = std::dynamic_pointer_cast<FfiVaultService>(c().notifier(vaultServiceProvider));
        for (const VaultItem& i : awaitTask(ffi->listAllVaultItems()))
            n += i.reminderDueAt && !i.isInTrash() ? 1 : 0;
        return n;
    };
    awaitTask(vault->moveItem(here, "reminders-other"));
    // The move leaves the total the same, so the sum alone would match before anything had
    // happened. The trash and the restore each brought a sync, so a count above before + 2 shows
    // that one more has followed.
    runEventsUntil([&] { return syncs() > before + 2 && scheduled() == held(); }, 3s);
    EXPECT_EQ(scheduled(), held());

    // Locked, nothing is followed; the next unlock reads every vault again.
    c().set(isUnlockedProvider, false);
    runEventsUntil([&] { return c().read(vaultServiceProvider).isEmpty(); });
    account.unlock(kPassword);
    // Deleted in the core while the window is locked and cannot notice. The sum matches again only
    // if the next unlock reads the other vault anew and does not keep its earlier answer.
    items.writes().permanentlyDeleteItem(away.id, "reminders-other");
    account.lockVault();
    unlock();
    runEventsUntil([&] { return scheduled() == held(); });
    EXPECT_EQ(scheduled(), held());
}

}  // namespace

namespace {

// What a person reads on a page: its labels, buttons, placeholders, accessible names and
// tooltips, of the widgets shown.
QStringList textsOf(QWidget* page) {
    QStringList out;
    if (page == nullptr)
        return out;
    for (QWidget* w : page->findChildren<QWidget*>()) {
        // Asks whether the widget would show if the page did, so texts under a hidden parent
        // inside the page are left out, whatever the state of the window around it.
        if (!w->isVisibleTo(page))
            continue;
        if (auto* label = qobject_cast<VeltoLabel*>(w))
            out << label->text();
        else if (auto* button = qobject_cast<VeltoButton*>(w))
            out << button->label();
        if (auto* input = qobject_cast<VeltoInput*>(w); input && input->lineEdit())
            out << input->lineEdit()->placeholderText();
        out << w->accessibleName() << w->toolTip();
    }
    // Widgets without a name or tooltip add empty strings, which would only be noise in the
    // comparison. Sorting removes the order of the widgets, but a text shown twice stays in the
    // list twice.
    out.removeAll(QString());
    out.sort();
    return out;
}

}  // namespace

// A language chosen while a page is open reaches its texts: each page, opened in one language
// and switched to the other, shows the texts the page opened in the new language shows, and none
// of the old language's, both ways, in the desktop and the phone layout. Texts that differ
// between two openings in one language (a newly generated password) are not compared.
TEST_F(MainWindowTest, OpenPagesFollowALanguageChange) {
    start();
    unlock();
    auto router = c().read(appRouterProvider);
    const QString item = c().read(vaultServiceProvider).first().id;
    // Gives the page 600 ms of fake time for timers and loads before its texts are read.
    const auto wait = [&] {
        advance(600ms);
        settle();
    };
    const auto open = [&](const QString& route, AppLocale locale) {
        c().set(localeProvider, locale);
        // Goes through the home page first, so that the route is entered again under the new
        // language and the page does not simply stay as it was.
        router->go("/");
        wait();
        router->go(route);
        wait();
        return textsOf(router->topPage());
    };
    // Takes away one occurrence per match, so repeated texts are counted: A, A, B minus A leaves
    // A, B. A label that changes in one of two places is therefore still noticed.
    const auto minus = [](QStringList a, const QStringList& b) {
        for (const QString& t : b)
            a.removeOne(t);
        return a;
    };
    const struct {
        QSize window;
        QStringList routes;
    } layouts[] = {
        {{1280, 760},
         {"/settings", "/settings/sync", "/settings/import-export", "/settings/shared-vaults",
          "/settings/ai-readable", "/settings/mcp", "/settings/feedback", "/watchtower",
          "/generator", "/item/" + item}},
        {{390, 844}, {"/", "/settings", "/settings/sync", "/watchtower", "/generator"}},
    };
    for (const auto& layout : layouts) {
        window()->resize(layout.window);
        for (const QString& route : layout.routes) {
            for (const AppLocale from : {AppLocale::en, AppLocale::zh}) {
                const AppLocale to = from == AppLocale::en ? AppLocale::zh : AppLocale::en;
                SCOPED_TRACE(QStringLiteral("%1 at %2 px, %3 first")
                                 .arg(route)
                                 .arg(layout.window.width())
                                 .arg(from == AppLocale::en ? "English" : "Chinese")
                                 .toStdString());
                // Opened twice in the same language only to find what changes by itself. A
                // generated password differs between the two openings, so both values land in the
                // unstable list and are left out.
                const QStringList again = open(route, from);
                const QStringList before = open(route, from);
                // A route that redirected elsewhere would compare the wrong page without any sign
                // of it.
                ASSERT_EQ(router->location(), route);
                c().set(localeProvider, to);
                wait();
                const QStringList switched = textsOf(router->topPage());
                const QStringList fresh = open(route, to);
                const QStringList freshAgain = open(route, to);
                const QStringList unstable = minus(before, again) + minus(again, before) +
                                             minus(fresh, freshAgain) + minus(freshAgain, fresh);
                // Texts that belong to one language only. With Save and Tessaro before and 保存 and
                // Tessaro after, the old texts are Save, the new ones 保存, and the shared word
                // counts for neither.
                const QStringList oldTexts = minus(minus(before, fresh), unstable);
                const QStringList newTexts = minus(minus(fresh, before), unstable);
                // Without a difference between the languages the two checks below would pass on
                // empty lists and prove nothing.
                ASSERT_FALSE(newTexts.isEmpty()) << "the page reads the same in both languages";
                // The inner difference drops the old texts from what is shown, and the outer one
                // keeps just what was dropped, so the result is the overlap of both lists. If Save
                // and 保存 are shown and Save is old, Save remains.
                const QStringList stale = minus(switched, minus(switched, oldTexts));
                const QStringList missing = minus(newTexts, switched);
                EXPECT_TRUE(stale.isEmpty()) << "still shown: " << stale.join(" | ").toStdString();
                EXPECT_TRUE(missing.isEmpty())
                    << "not shown: " << missing.join(" | ").toStdString();
            }
        }
    }
    c().set(localeProvider, AppLocale::en);
}
