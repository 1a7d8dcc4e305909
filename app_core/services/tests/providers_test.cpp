/*
 * Checks the service providers through fresh containers: the message an unbound provider throws,
 * the defaults that answer without overrides, and how derived providers follow the ones they read.
 * Each test builds its own ProviderContainer, puts its fakes in as overrides and then reads or
 * listens. Asynchronous providers are read as an AsyncValue straight away, with no waiting in
 * between. Counting fakes show how often a provider really asked its service. Where a provider has
 * to be dropped, the test sends the posted events itself before it checks the result.
 */
#include <QCoreApplication>

#include <gtest/gtest.h>

#include "app_core/services/providers.h"
#include "app_core/services/service_errors.h"
#include "app_core/services/settings_providers.h"
#include "testing/fake_clock/fake_clock.h"
#include "testing/task_wait/await_task.h"

using namespace tessaro;
using bridge_test::awaitTask;
using state::AsyncValue;
using state::ProviderContainer;
using state::ProviderNotBound;
using tessaro::fakes::FakeClock;

namespace {

// Hands the message back instead of asserting, so each caller compares the whole text. An
// exception of another type is not caught here and fails the test.
QString notBoundMessage(const std::function<void()>& read) {
    try {
        read();
    } catch (const ProviderNotBound& e) {
        // Some of the messages hold Chinese text, so the bytes must be decoded as UTF-8 to compare
        // equal.
        return QString::fromUtf8(e.what());
    }
    // Equal to none of the expected messages, so a read that succeeds fails the comparison and
    // shows why.
    return "<no error>";
}

TEST(ProvidersTest, ProvidersWithoutDefaultFailAtOnceWithTheirMessage) {
    ProviderContainer c;
    EXPECT_EQ(notBoundMessage([&] { c.read(authServiceProvider); }),
              "authServiceProvider must be overridden by the host app");
    // Asking for the notifier must fail in the same way as reading the value.
    EXPECT_EQ(notBoundMessage([&] { c.notifier(authServiceProvider); }),
              "authServiceProvider must be overridden by the host app");
    EXPECT_EQ(notBoundMessage([&] { c.read(sharedVaultServiceProvider); }),
              "sharedVaultServiceProvider must be overridden by host app");
    EXPECT_EQ(notBoundMessage([&] { c.read(preferencesServiceProvider); }),
              "preferencesServiceProvider must be overridden by host app");
    EXPECT_EQ(notBoundMessage([&] { c.read(usageStatsServiceProvider); }),
              "usageStatsServiceProvider must be overridden by host app");
    EXPECT_EQ(notBoundMessage([&] { c.read(autoLockServiceProvider); }),
              "autoLockServiceProvider must be overridden by host app");
    EXPECT_EQ(notBoundMessage([&] { c.read(crashReportServiceProvider); }),
              "crashReportServiceProvider 由 main override");
    // A future provider over an unbound service carries the failure as its error.
    const auto members = c.read(mySharedVaultsProvider);
    // The read itself does not throw here: the failure is caught into the AsyncValue, and its text
    // is that of the service provider underneath.
    EXPECT_TRUE(members.hasError());
    EXPECT_EQ(members.errorText(), "sharedVaultServiceProvider must be overridden by host app");
}

TEST(ProvidersTest, DefaultsRunWithoutTheCore) {
    ProviderContainer c;
    EXPECT_TRUE(c.read(vaultServiceProvider).isEmpty());
    auto sync = c.read(syncServiceProvider);
    // Reading the provider succeeds; only asking the default service to sync fails.
    EXPECT_THROW(awaitTask(sync->syncNow()), UnsupportedOperation);
    const auto status = c.read(syncStatusProvider);
    // Asserted rather than expected, because the next line dereferences the value.
    ASSERT_TRUE(status.hasData());
    EXPECT_FALSE(status.value()->configured);
    EXPECT_EQ(c.read(vaultInfoProvider).value()->id, "00000000-0000-0000-0000-000000000000");
    EXPECT_EQ(*c.read(currentVaultIdProvider).value(), "default");
    EXPECT_TRUE(c.read(vaultListProvider).value()->isEmpty());
    EXPECT_EQ(*c.read(biometricCapabilityProvider).value(), BiometricCapability{});
    EXPECT_TRUE(*c.read(reminderPermissionProvider).value());  // nothing to ask
    EXPECT_FALSE(c.read(autoFillStateProvider).value()->enabled);
    EXPECT_TRUE(c.read(appVersionInfoProvider).hasData());
    EXPECT_EQ(c.read(searchFocusNodeProvider)->debugLabel(), "vaultSearch");
}

// These providers hold plain values, so they are compared directly and not unwrapped from an
// AsyncValue.
TEST(ProvidersTest, OwnDefaultsOfTheStateHolders) {
    ProviderContainer c;
    EXPECT_EQ(c.read(clipboardClearSecondsProvider), 90);
    EXPECT_TRUE(c.read(introSeenProvider));
    EXPECT_TRUE(c.read(crashReportsEnabledProvider));
    EXPECT_FALSE(c.read(isUnlockedProvider));
    EXPECT_FALSE(c.read(adoptingVaultProvider));
    EXPECT_EQ(c.read(themeModeProvider), ThemeMode::system);
    EXPECT_EQ(c.read(localeProvider), AppLocale::zh);
    EXPECT_EQ(c.read(autoLockTimeoutProvider), AutoLockTimeout::fiveMinutes);
    EXPECT_EQ(c.read(masterPasswordIntervalProvider), MasterPasswordInterval::twoWeeks);
    EXPECT_EQ(c.read(hotkeyChoiceProvider), HotkeyChoice::autoChoice);
    EXPECT_EQ(c.read(updateStateProvider).phase, UpdatePhase::unknown);
    EXPECT_TRUE(c.read(pendingRemoteRequestsProvider).isEmpty());
    EXPECT_FALSE(c.read(deeplinkOauthCallbackProvider).has_value());
}

TEST(ProvidersTest, SelectedItemFollowsTheList) {
    ProviderContainer c;
    auto vault = c.notifier(vaultServiceProvider);
    vault->create({.id = "a", .title = "Old name"});
    std::vector<QString> shown;
    c.listen(selectedItemProvider, nullptr,
             [&](const std::optional<VaultItem>& i) { shown.push_back(i ? i->title : "<none>"); });
    c.set(selectedItemIdProvider, std::optional<QString>("a"));
    // A copy is edited, so the list sees the new title only through update.
    auto renamed = *vault->get("a");
    renamed.title = "New name";
    vault->update(renamed);
    vault->permanentlyDelete("a");
    EXPECT_EQ(shown, (std::vector<QString>{"Old name", "New name", "<none>"}));
}

// A real vault in all but fetchDetail, so creating, changing and deleting items notify as usual
// while the detail loads are counted.
class CountingVault final : public VaultService {
public:
    using VaultService::VaultService;
    int detailLoads = 0;
    QCoro::Task<std::optional<VaultItem>> fetchDetail(QString id) override {
        ++detailLoads;
        // The note is put on a local copy. It reaches the reader only through the detail, which
        // proves that the value came from this call and not from the list.
        auto item = get(id);
        if (item)
            item->notes = "detail";
        // An unknown id gives an empty optional, not an error, though the load is still counted.
        co_return item;
    }
};

TEST(ProvidersTest, SelectedItemDetailIsFetchedForTheSelectionAndEachChangeOfIt) {
    auto vault = std::make_shared<CountingVault>();
    ProviderContainer c({vaultServiceProvider.overrideWithValue(vault)});
    // The callback does nothing; listening keeps the provider watched, so that it follows the
    // changes made below.
    c.listen(selectedItemDetailProvider, nullptr,
             [](const AsyncValue<std::optional<VaultItem>>&) {});
    // Two layers are checked: the AsyncValue has data, and the optional inside it is empty because
    // nothing is selected.
    EXPECT_FALSE(c.read(selectedItemDetailProvider).value()->has_value());
    // Without a selection the vault is not asked at all.
    EXPECT_EQ(vault->detailLoads, 0);
    vault->create({.id = "a", .title = "A"});
    // This selection causes the first load. The favourite toggle below changes the selected item
    // and causes the second, which makes the count 2.
    c.set(selectedItemIdProvider, std::optional<QString>("a"));
    const auto detail = c.read(selectedItemDetailProvider);
    ASSERT_TRUE(detail.hasData());
    EXPECT_EQ((*detail.value())->notes, "detail");
    vault->toggleFavorite("a");
    EXPECT_EQ(vault->detailLoads, 2);
    // Another item's changes leave the selected item's record as it was.
    vault->create({.id = "b", .title = "B"});
    vault->toggleFavorite("b");
    vault->deleteItem("b");
    EXPECT_EQ(vault->detailLoads, 2);
}

// An item is due once the current time has reached its due time less its lead days, and it is not
// in the trash. At noon on 10 June, "sooner" opened on 5 June (12 less 7) and "later" on 21 May
// (20 June less 30), while "notYet" opens only on 17 June (20 less 3).
TEST(ProvidersTest, DueRemindersAreLiveDueItemsEarliestFirst) {
    // A fixed clock, because the outcome depends on how the dates below lie around the current
    // time.
    auto clock = std::make_shared<FakeClock>(QDateTime(QDate(2024, 6, 10), QTime(12, 0)));
    ProviderContainer c({clockProvider.overrideWithValue(clock)});
    auto vault = c.notifier(vaultServiceProvider);
    auto withDue = [](QString id, QDate due, int lead) {
        VaultItem i{.id = id, .title = id};
        i.reminderDueAt = QDateTime(due, QTime(9, 0));
        i.reminderLeadDays = lead;
        return i;
    };
    // Created before "sooner" although it is due after it, so that creation order cannot pass for
    // the sorted order.
    vault->create(withDue("later", QDate(2024, 6, 20), 30));
    vault->create(withDue("sooner", QDate(2024, 6, 12), 7));
    vault->create(withDue("notYet", QDate(2024, 6, 20), 3));
    // Already past its due date, so only the deletion time can keep it out of the list.
    auto trashed = withDue("trashed", QDate(2024, 6, 1), 30);
    trashed.deletedAt = clock->now();
    vault->create(trashed);
    vault->create({.id = "none", .title = "none"});
    QStringList due;
    for (const auto& i : c.read(dueRemindersProvider))
        due << i.id;
    EXPECT_EQ(due, (QStringList{"sooner", "later"}));
    // Taking the reminder away must make the provider compute its list again, which leaves just
    // "sooner".
    vault->setReminder("later", std::nullopt);
    EXPECT_EQ(c.read(dueRemindersProvider).size(), 1);
}

// Counts the requests and fails for one chosen secret, so a test can tell a rejected secret from
// one that was never sent to the service.
class CountingTotp final : public TotpService {
public:
    int calls = 0;
    QCoro::Task<TotpResult> generate(QString secret) override {
        ++calls;
        // Thrown inside the coroutine, so the failure travels in the task and surfaces where the
        // task is awaited.
        if (secret == "bad")
            throw std::runtime_error("not base32");
        co_return TotpResult{"123456", 10, 30};
    }
};

TEST(ProvidersTest, TotpSecretValidityPerSecret) {
    auto totp = std::make_shared<CountingTotp>();
    ProviderContainer c({totpServiceProvider.overrideWithValue(totp)});
    EXPECT_FALSE(*c.read(totpSecretValidProvider("   ")).value());
    EXPECT_EQ(totp->calls, 0);  // a blank secret is not asked about
    EXPECT_TRUE(*c.read(totpSecretValidProvider("JBSWY3DP")).value());
    // The service's exception becomes the answer false; the provider still has data and no error.
    EXPECT_FALSE(*c.read(totpSecretValidProvider("bad")).value());
    // One call each for "JBSWY3DP" and "bad", none for the blank secret.
    EXPECT_EQ(totp->calls, 2);
}

// Only the two list calls return content, and the test below reads nothing else. The other
// overrides answer with empty values.
class FakeShared final : public SharedVaultService {
public:
    QCoro::Task<QList<SharedVaultSummary>> listMySharedVaults() override {
        co_return {SharedVaultSummary{"sv1", "Team", "owner", 2, 3}};
    }
    QCoro::Task<QList<SharedMember>> listSharedMembers(QString vaultId) override {
        // The account id is built from the vault id, so "sv1" gives "sv1-owner" and a result kept
        // under the wrong vault would show.
        co_return {SharedMember{vaultId + "-owner", "owner", "fp"}};
    }
    QCoro::Task<SharedVaultSummary> createSharedVault(QString, QString, QString) override {
        co_return {};
    }
    QCoro::Task<SharedIdentity> enableSharing(QString, QString, std::optional<QString>) override {
        co_return {};
    }
    QCoro::Task<SharedMember> addSharedMember(QString, QString, QString, QString, QString, QString,
                                              QString) override {
        co_return {};
    }
    QCoro::Task<SharedIdentity> fetchRemoteIdentity(QString) override { co_return {}; }
    QCoro::Task<std::optional<SharedIdentity>> getSelfIdentity(QString) override {
        co_return std::nullopt;
    }
    QCoro::Task<SharedIdentity> rotateSelfIdentity(QString) override { co_return {}; }
    QCoro::Task<void> removeSharedMember(QString, QString, QString, QString, bool) override {
        co_return;
    }
    QCoro::Task<void> publishSelfIdentity(QString) override { co_return; }
    QCoro::Task<void> clearIdentityPin(QString) override { co_return; }
};

TEST(ProvidersTest, SharedVaultMembersPerVaultAndDroppedWhenUnwatched) {
    ProviderContainer c(
        {sharedVaultServiceProvider.overrideWithValue(std::make_shared<FakeShared>())});
    EXPECT_EQ(c.read(mySharedVaultsProvider).value()->first().name, "Team");
    EXPECT_EQ(c.read(sharedVaultMembersProvider("sv1")).value()->first().accountId, "sv1-owner");
    // A second vault id has its own entry beside the first, with its own members.
    EXPECT_EQ(c.read(sharedVaultMembersProvider("sv2")).value()->first().accountId, "sv2-owner");
    // Read only to have a kept provider to compare with the dropped ones.
    c.read(currentVaultIdProvider);
    // Unwatched providers are dropped by a posted event, so the events have to be delivered before
    // holds can show it.
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(c.holds(sharedVaultMembersProvider("sv1")));  // auto-disposed
    EXPECT_FALSE(c.holds(mySharedVaultsProvider));
    EXPECT_TRUE(c.holds(currentVaultIdProvider));  // kept
}

// The first read answers disabled and each later one enabled, so the state changes once, between
// the first and the second read.
class CountingAutoFill final : public AutoFillService {
public:
    int reads = 0;
    QCoro::Task<AutoFillState> state() override {
        ++reads;
        co_return AutoFillState{reads > 1};
    }
};

TEST(ProvidersTest, AutoFillStateIsReadAgainOnLifecycleChanges) {
    auto lifecycle = std::make_shared<platform::AppLifecycle>();
    auto autoFill = std::make_shared<CountingAutoFill>();
    ProviderContainer c({appLifecycleProvider.overrideWithValue(lifecycle),
                         autoFillServiceProvider.overrideWithValue(autoFill)});
    std::vector<bool> seen;
    // Listening makes the first read, whose disabled state is not passed to the callback.
    auto sub = c.listen(autoFillStateProvider, nullptr, [&](const AsyncValue<AutoFillState>& v) {
        // A value without data has no state to record, so it is skipped.
        if (v.hasData())
            seen.push_back(v.value()->enabled);
    });
    lifecycle->report(platform::AppLifecycleState::inactive);
    lifecycle->report(platform::AppLifecycleState::resumed);
    // One read when listening began and one for each of the two reports.
    EXPECT_EQ(autoFill->reads, 3);
    EXPECT_EQ(seen, (std::vector<bool>{true}));  // the later reads gave the same state
    // Closing leaves the provider unwatched, but it is dropped only when the posted events run.
    // That must happen before the next report, which would otherwise still find its listener and
    // could cause a fourth read.
    sub.close();
    QCoreApplication::sendPostedEvents();
    lifecycle->report(platform::AppLifecycleState::hidden);  // its listener went with it
    EXPECT_EQ(autoFill->reads, 3);
}

// Claims support, so the permission is really asked for, and then refuses it. The default notifier
// gives true in the defaults test above, so false can only come from this class.
class AskingNotifier final : public ReminderNotifier {
public:
    bool supported() const override { return true; }
    QCoro::Task<bool> hasPermission() override { co_return false; }
};

TEST(ProvidersTest, ReminderPermissionAsksASupportingNotifier) {
    ProviderContainer c(
        {reminderNotifierProvider.overrideWithValue(std::make_shared<AskingNotifier>())});
    EXPECT_FALSE(*c.read(reminderPermissionProvider).value());
}

}  // namespace
