// The shortcut choice pushed to the host, its notices, and the lock state synced from the
// panel against the real core.
#include "apps/tessaro/services/hotkey_service.h"

#include <QCoreApplication>

#include "app_core/services/providers.h"
#include "apps/tessaro/services/tests/service_fixture.h"
#include "testing/real_core/real_core_fixture.h"

using namespace tessaro;
using bridge_test::awaitTask;

namespace {

// Fixture for the pushes to the host. reply sets what the host answers to setChoice, and push runs
// the service's setChoice to its end, so a test has to call reply first and can check providers
// and log right after push.
class HotkeyConfigTest : public PlatformServiceTest {
protected:
    void reply(QVariant r) {
        host->answer("local.tessaro.hotkey.config", "setChoice", std::move(r));
    }
    void push(HotkeyChoice c) { wait(container->read(hotkeyConfigServiceProvider)->setChoice(c)); }
};

TEST_F(HotkeyConfigTest, TheRegisteredLabelAndTheFallbackNotice) {
    // The spaces around the label are there on purpose: the providers and the log line below must
    // all hold it trimmed. With degraded set, the same trimmed label also becomes the fallback
    // notice.
    reply(QVariantMap{{"registered", " Ctrl+Alt+\\ "}, {"degraded", true}});
    push(HotkeyChoice::ctrlOptCmdBackslash);
    // The host gets the choice as a short text code, not as the enum's number, so this string is
    // part of the agreement with the host.
    EXPECT_EQ(
        host->callsTo("local.tessaro.hotkey.config", "setChoice")[0].args.toMap().value("code"),
        "ctrl-opt-cmd-bsl");
    EXPECT_EQ(container->read(registeredHotkeyLabelProvider), "Ctrl+Alt+\\");
    EXPECT_EQ(container->read(hotkeyFallbackNoticeProvider), "Ctrl+Alt+\\");
    EXPECT_EQ(log.lines().last(),
              "[Tessaro] hotkey choice pushed: ctrl-opt-cmd-bsl → registered=Ctrl+Alt+\\");

    // Announced once: the same label as the one already shown raises no notice.
    container->set(hotkeyFallbackNoticeProvider, std::optional<QString>());
    // The notice is emptied and the label stored as already shown before the second push. If the
    // old notice were left in place, the check below could not tell it from a new one.
    wait(preferences->setHotkeyNoticeShownFor("Ctrl+Alt+\\"));
    push(HotkeyChoice::autoChoice);
    EXPECT_FALSE(container->read(hotkeyFallbackNoticeProvider).has_value());

    // A label of spaces alone counts as no label: it trims to nothing, so the earlier label is
    // dropped, no notice is raised although degraded is set, and the log says (none).
    reply(QVariantMap{{"registered", "   "}, {"degraded", true}});
    push(HotkeyChoice::autoChoice);
    EXPECT_FALSE(container->read(registeredHotkeyLabelProvider).has_value());
    EXPECT_FALSE(container->read(hotkeyFallbackNoticeProvider).has_value());
    EXPECT_EQ(log.lines().last(), "[Tessaro] hotkey choice pushed: auto → registered=(none)");
}

TEST_F(HotkeyConfigTest, HostFailuresKeepTheLabels) {
    reply(QVariantMap{{"registered", "Super+\\"}});
    push(HotkeyChoice::cmdBackslash);
    // Two different failures follow one success: first the host answers with an error, then it has
    // no answer registered at all. Each has its own log text and is counted once, and the label
    // from the first push stays.
    host->fail("local.tessaro.hotkey.config", "setChoice", "x11", "no display");
    push(HotkeyChoice::cmdShiftSpace);
    host->forget("local.tessaro.hotkey.config", "setChoice");
    push(HotkeyChoice::cmdShiftSpace);
    EXPECT_EQ(container->read(registeredHotkeyLabelProvider), "Super+\\");
    EXPECT_EQ(log.filter("hotkey config setChoice failed: ").size(), 1);
    EXPECT_EQ(log.filter("not registered").size(), 1);
}

TEST_F(HotkeyConfigTest, NoticesFromTheHost) {
    // Reading the provider brings the service into being, and with it the handler for the host's
    // calls.
    auto service = container->read(hotkeyServiceProvider);
    QCoreApplication::processEvents();  // the handler goes in once the current task ends
    ASSERT_TRUE(host->hasHandler("tessaro/hotkey"));
    wait(host->callApp("tessaro/hotkey", "hotkeyFired", QVariantMap{{"frontmostApp", "Firefox"}}));
    EXPECT_EQ(container->read(hotkeyFiredProvider)->frontmostApp, "Firefox");
    EXPECT_EQ(log.filter("[Tessaro] global hotkey fired (frontmost=Firefox)").size(), 1);
    // A call without an item id must change nothing, so it goes before the one with an id, while
    // the editing id is still empty.
    wait(host->callApp("tessaro/hotkey", "openItem", QVariantMap{}));
    EXPECT_FALSE(container->read(editingItemIdProvider).has_value());
    wait(host->callApp("tessaro/hotkey", "openItem", QVariantMap{{"editItemId", "item-1"}}));
    EXPECT_EQ(container->read(selectedItemIdProvider), "item-1");
    EXPECT_EQ(container->read(editingItemIdProvider), "item-1");
}

// The lock state comes from the core itself here, so the test changes it through coreAccount and
// not through host answers.
class HotkeyLockSyncTest : public bridge_test::RealCoreTest {};

TEST_F(HotkeyLockSyncTest, TheWindowFollowsTheCoresLockState) {
    fakes::LogCapture log;
    int reloads = 0, clears = 0;
    // The hooks count through references to the two counters. Both are declared before the
    // container, so they outlive everything in it that may still hold the hooks.
    CoreVaultListHooks hooks{[&]() -> QCoro::Task<void> {
                                 ++reloads;
                                 co_return;
                             },
                             [&] { ++clears; }};
    state::ProviderContainer c({coreVaultListHooksProvider.overrideWithValue(hooks)});
    auto service = c.read(hotkeyServiceProvider);
    coreAccount().createVault("correct horse");  // leaves the core unlocked
    // The window starts out locked while the core is open, so this first sync switches the
    // provider and reloads the list once.
    awaitTask(service->syncLockState());
    EXPECT_TRUE(c.read(isUnlockedProvider));
    EXPECT_EQ(reloads, 1);
    awaitTask(service->syncLockState());  // agreeing: only the same value again
    EXPECT_EQ(reloads, 1);
    coreAccount().lockVault();
    // Going from open to locked calls the clear hook and not the reload.
    awaitTask(service->syncLockState());
    EXPECT_FALSE(c.read(isUnlockedProvider));
    EXPECT_EQ(clears, 1);
    // Each of the three syncs writes a line, also the second, which found both sides agreeing.
    EXPECT_EQ(log.filter("[Tessaro] lock state synced from QA: unlocked=").size(), 3);
    EXPECT_EQ(log.lines().last(), "[Tessaro] lock state synced from QA: unlocked=false");
}

}  // namespace
