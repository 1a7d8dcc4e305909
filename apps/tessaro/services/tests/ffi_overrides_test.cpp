// The bindings of a UI instance over the real core: every service is its core-backed one, the
// vault service's callbacks reach the providers, the locks go through the core, and after a
// lock nothing of an item's secrets is left in what the services hold.

#include "apps/tessaro/services/ffi_overrides.h"

#include <QTemporaryDir>

#include "app_core/services/prefs/preferences_service.h"
#include "app_core/services/prefs/usage_stats_service.h"
#include "app_core/services/providers.h"
#include "app_core/services/schedulers/auto_lock_service.h"
#include "app_core/services/schedulers/auto_sync_coordinator.h"
#include "app_core/services/settings_providers.h"
#include "app_core/testing/log_capture.h"
#include "apps/tessaro/bridge_generated/api/vault_account.h"
#include "apps/tessaro/bridge_generated/api/vault_items.h"
#include "apps/tessaro/services/ffi_auth_service.h"
#include "apps/tessaro/services/ffi_core_services.h"
#include "apps/tessaro/services/ffi_vault_info_service.h"
#include "apps/tessaro/services/ffi_vault_service.h"
#include "apps/tessaro/services/item_mapping.h"
#include "testing/fake_host/fake_host.h"
#include "testing/real_core/core_fixture.h"

namespace {

using namespace tessaro;
using services_test::awaitTask;

// Distinctive enough that a substring search for them cannot hit an ordinary field by chance.
// kSecret goes into both a password and a custom field, kNote into the notes.
constexpr const char* kSecret = "Secret-Marker-4711";
constexpr const char* kNote = "NoteMarker-4711";

// Puts the production bindings in a container over the fixture's core, with only the host replaced
// by a fake. Tests reach that core in two ways: through the services in the container, and
// directly through the vault functions, account() and items(). The direct way changes the core
// without the services taking part, so a test calls refresh() before it expects them to show the
// change.
class OverridesCore : public services_test::CoreTest {
protected:
    OverridesCore() {
        auto store = KeyValueStore::open(_dir.path());
        _prefs = std::make_shared<PreferencesService>(store, [] { return QStringList{"en"}; });
        _usage = std::make_shared<UsageStatsService>(store, platform::systemClock());
        auto overrides = buildFfiOverrides(true, _prefs, _usage, {.bridge = &bridge()});
        // Must come before the list is moved into the container. The third test sends its system
        // lock through this same _host object.
        overrides.push_back(hostMessengerProvider.overrideWithValue(_host));
        _container = std::make_unique<state::ProviderContainer>(std::move(overrides));
    }

    // Null when the provider is bound to another implementation. The first test checks for that;
    // the others dereference the result at once.
    std::shared_ptr<FfiVaultService> vault() {
        return std::dynamic_pointer_cast<FfiVaultService>(c().notifier(vaultServiceProvider));
    }
    state::ProviderContainer& c() { return *_container; }
    // Creates the item straight in the core. Callers go on with the id returned here, not with the
    // one they wrote into the item.
    QString seed(const VaultItem& item) {
        return awaitTask(vault::createItem(mapping::itemToInput(item), std::nullopt)).id;
    }

    // Members are destroyed in reverse order, so the container goes first, while the host, the
    // preferences and this folder still exist. Keep _dir first and _container last.
    QTemporaryDir _dir;
    std::shared_ptr<PreferencesService> _prefs;
    std::shared_ptr<UsageStatsService> _usage;
    std::shared_ptr<fakes::FakeHost> _host = std::make_shared<fakes::FakeHost>();
    std::unique_ptr<state::ProviderContainer> _container;
};

// Every text an item holds.
QStringList textsOf(const VaultItem& i) {
    QStringList t{i.id, i.title};
    // An absent field becomes an empty string, which cannot contain a marker.
    for (const auto& v : {i.subtitle, i.username, i.password, i.totp, i.notes, i.primaryUrl})
        t << v.value_or(QString());
    t << i.urls << i.tags;
    for (const auto& [k, v] : i.extra)
        t << k << v;
    for (const auto& f : i.customFields)
        t << f.label << f.value;
    return t;
}

TEST_F(OverridesCore, EveryServiceIsBoundToItsCoreBackedImplementation) {
    EXPECT_EQ(c().read(authServiceProvider), AuthState(AuthLocked{false}));
    // notifier() gives the service object, while read() on the same provider gives its state, as
    // the line above compares.
    EXPECT_NE(std::dynamic_pointer_cast<FfiAuthService>(c().notifier(authServiceProvider)),
              nullptr);
    EXPECT_NE(vault(), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<FfiVaultInfoService>(c().read(vaultInfoServiceProvider)),
              nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<FfiWatchtowerService>(c().read(watchtowerServiceProvider)),
              nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<FfiImportService>(c().read(importServiceProvider)),
              nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<FfiItemShareService>(c().read(itemShareServiceProvider)),
              nullptr);
    EXPECT_NE(
        std::dynamic_pointer_cast<FfiSharedVaultService>(c().read(sharedVaultServiceProvider)),
        nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<FfiTotpService>(c().read(totpServiceProvider)), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<FfiAutofillBridgeService>(
                  c().read(autofillBridgeServiceProvider)),
              nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<FfiPasswordGeneratorService>(
                  c().read(passwordGeneratorServiceProvider)),
              nullptr);
    EXPECT_NE(c().read(autoLockServiceProvider), nullptr);
    EXPECT_TRUE(c().read(hasVaultProvider));
    // The provider of a service reached through the bindings answers from the core.
    EXPECT_EQ(awaitTask(c().read(vaultInfoServiceProvider)->currentVaultId()), "default");
}

TEST_F(OverridesCore, TheVaultServiceCallbacksReachTheProviders) {
    const QString id = seed({.id = "d", .kind = ItemKind::secureNote, .title = "Note"});
    // The window's unlocked flag is separate from the core's own lock state, so the test sets it
    // by hand.
    c().set(isUnlockedProvider, true);
    auto s = vault();
    awaitTask(s->refresh());
    s->toggleFavorite(id);
    // The toggle returns before its write has finished, so the sync is looked for only once no
    // write is in flight.
    waitUntil([&] { return s->writesInFlight() == 0; });
    EXPECT_TRUE(c().read(autoSyncProvider)->isScheduled());

    // While a vault is adopted the core's lock is expected; otherwise it locks the window.
    account().lockVault();
    // Set before the refresh, because the refresh is what makes the service meet the locked core.
    // The flag and the one listed item then survive; the same refresh with the flag cleared drops
    // both.
    c().set(adoptingVaultProvider, true);
    awaitTask(s->refresh());
    EXPECT_TRUE(c().read(isUnlockedProvider));
    EXPECT_EQ(s->state().size(), 1);
    c().set(adoptingVaultProvider, false);
    awaitTask(s->refresh());
    EXPECT_FALSE(c().read(isUnlockedProvider));
    EXPECT_TRUE(s->state().isEmpty());

    // A refused write is handed to the screens.
    account().unlock(services_test::kMasterPassword);
    c().set(isUnlockedProvider, true);
    awaitTask(s->refresh());
    // Writes past the service with the version it still holds. The core's item moves on, the
    // service's copy goes stale, and the toggle that follows is refused.
    items().writes().setFavorite(id.toStdString(), false, uint32_t(s->get(id)->version),
                                 std::nullopt);
    s->toggleFavorite(id);
    waitUntil([&] { return c().read(vaultWriteFailureProvider).has_value(); });
    EXPECT_EQ(c().read(vaultWriteFailureProvider)->itemId, id);
}

TEST_F(OverridesCore, AfterALockNothingOfAnItemsSecretsIsLeftInTheServices) {
    VaultItem item{.id = "d",
                   .kind = ItemKind::login,
                   .title = "银行 Bank",
                   .username = "ann",
                   .password = kSecret,
                   .urls = {"https://bank.example"}};
    item.notes = kNote;
    item.customFields = {{"PIN", CustomFieldType::password, kSecret, 1}};
    const QString id = seed(item);
    c().set(isUnlockedProvider, true);
    auto s = vault();
    awaitTask(s->refresh());
    c().set(selectedItemIdProvider, std::optional<QString>(id));
    const auto detail = awaitTask(c().future(selectedItemDetailProvider));
    ASSERT_TRUE(detail.has_value());
    // Shows that the search finds the secret while unlocked; without this, the checks after the
    // lock could pass on an item that never held it.
    EXPECT_TRUE(textsOf(*detail).contains(kSecret));
    // A save of the selected item: its record is read again once the core has stored it.
    VaultItem changed = *detail;
    changed.notes = QStringLiteral("changed notes");
    awaitTask(s->updateAndWait(changed));
    // The save can finish before the detail provider has reloaded. The order of the conditions
    // matters: data first, then a present item, and only then its notes.
    waitUntil([&] {
        const auto now = c().read(selectedItemDetailProvider);
        return now.hasData() && *now.value() && (*now.value())->notes == "changed notes";
    });
    // A filter over the Chinese title fills the pinyin cache.
    EXPECT_EQ(s->list({.query = "yin"}).size(), 1);

    awaitTask(c().read(autoLockServiceProvider)->lockNow(LockReason::manual));
    EXPECT_FALSE(awaitTask(vault::isUnlocked()));
    EXPECT_FALSE(c().read(isUnlockedProvider));
    EXPECT_EQ(c().read(authServiceProvider), AuthState(AuthLocked{true}));

    EXPECT_TRUE(s->state().isEmpty());
    // The "yin" filter matched only through the pinyin of 银, as no other text of the item contains
    // it, so there were derived facts to drop.
    EXPECT_EQ(s->derivedFactCount(), 0);
    EXPECT_FALSE(c().read(selectedItemProvider).has_value());
    const auto after = awaitTask(c().future(selectedItemDetailProvider));
    EXPECT_FALSE(after.has_value());
    EXPECT_TRUE(s->list({}).isEmpty());
    // The expectations above do not stop the test, so if items were left in the state, this loop
    // still reports which marker leaked.
    for (const VaultItem& left : s->state()) {
        EXPECT_FALSE(textsOf(left).join('\n').contains(kSecret));
        EXPECT_FALSE(textsOf(left).join('\n').contains(kNote));
    }
    // Asking for a known id while locked gives an empty result, not an exception.
    EXPECT_FALSE(awaitTask(s->fetchDetail(id)).has_value());
}

TEST_F(OverridesCore, TheHostsSystemLockLocksTheCoreAndTheWindow) {
    c().set(isUnlockedProvider, true);
    // The value is dropped on purpose: the read brings the auto-lock service into being before the
    // host calls.
    c().read(autoLockServiceProvider);
    fakes::LogCapture log;
    awaitTask(_host->callApp("local.tessaro.system_idle", "systemWillLock", "screen"));
    EXPECT_FALSE(awaitTask(vault::isUnlocked()));
    EXPECT_FALSE(c().read(isUnlockedProvider));
    // Exactly one line means the lock ran once, and "screen" is the reason the host passed. The
    // second call uses "sleep" so that its trace could be told apart.
    EXPECT_EQ(log.filter("[Tessaro] system screen → lock").size(), 1);
    // Locked already: nothing more happens.
    awaitTask(_host->callApp("local.tessaro.system_idle", "systemWillLock", "sleep"));
    EXPECT_TRUE(log.filter("sleep").isEmpty());
}

}  // namespace
