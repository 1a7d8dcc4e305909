/*
 * Defines the provider objects that connect screens to services, together with the due-reminder
 * filter and the version lookup. Service providers build a default or demand an override; the
 * future providers fetch the service through its provider and await one call on it, so an override
 * at start-up reaches them as well. In the bodies, watch ties the result to another provider and
 * causes a new run when that one changes, while read only takes the present value. Providers name
 * one another only inside their lambdas, so the order in which these globals are constructed does
 * not matter to them.
 */
#include "app_core/services/providers.h"

#include <QCoreApplication>
#include <algorithm>

#include "app_core/services/settings_providers.h"

namespace tessaro {

// Filters and then sorts copies, so the caller's rows stay as they are. No match gives an empty
// list.
QList<VaultItem> dueReminders(const ItemRows& items, const QDateTime& now) {
    QList<VaultItem> due;
    for (const auto& i : items) {
        // The test for a due time has to stay in this condition: the sort below dereferences
        // reminderDueAt of whatever was let through.
        if (i.isLive() && i.reminderDueAt && i.reminderDue(now))
            due.push_back(i);
    }
    // Being stable, the sort leaves items due at the same moment in the order of the rows.
    std::stable_sort(due.begin(), due.end(), [](const VaultItem& a, const VaultItem& b) {
        return *a.reminderDueAt < *b.reminderDueAt;
    });
    return due;
}

// Completes without suspending. The answer is the version set on QCoreApplication or, if none was
// set, the default Qt finds for the platform.
QCoro::Task<QString> packageVersion() {
    co_return QCoreApplication::applicationVersion();
}

}  // namespace tessaro

namespace tessaro {

// Offers two things: watching it gives the current rows, as dueRemindersProvider uses them, while
// ref.notifier gives the service whose methods can be called. The providers below that need a
// method often do both.
const NotifierProvider<VaultService> vaultServiceProvider{
    "vaultServiceProvider",
    [](Ref ref) { return std::make_shared<VaultService>(ref.read(clockProvider)); }};

const Provider<std::shared_ptr<VaultInfoService>> vaultInfoServiceProvider{
    "vaultInfoServiceProvider", [](Ref ref) -> std::shared_ptr<VaultInfoService> {
        return std::make_shared<StubVaultInfoService>(ref.read(clockProvider));
    }};

// The lambda names the base class as its return type, because deduction would give a pointer to
// the default's own class. An override can then supply another implementation of the same
// interface.
const Provider<std::shared_ptr<SyncService>> syncServiceProvider{
    "syncServiceProvider", [](Ref) -> std::shared_ptr<SyncService> {
        return std::make_shared<UnconfiguredSyncService>();
    }};

// Has no default: the host app must override it before anything asks for it, and the text says
// which binding is absent. sharedVaultServiceProvider follows the same rule.
const NotifierProvider<AuthService> authServiceProvider{
    "authServiceProvider", state::mustBeBound<std::shared_ptr<AuthService>>(
                               "authServiceProvider must be overridden by the host app")};

const Provider<std::shared_ptr<BiometricService>> biometricServiceProvider{
    "biometricServiceProvider", [](Ref) -> std::shared_ptr<BiometricService> {
        return std::make_shared<UnsupportedBiometricService>();
    }};

const Provider<std::shared_ptr<TotpService>> totpServiceProvider{
    "totpServiceProvider",
    [](Ref) -> std::shared_ptr<TotpService> { return std::make_shared<StubTotpService>(); }};

const Provider<std::shared_ptr<PasswordGeneratorService>> passwordGeneratorServiceProvider{
    "passwordGeneratorServiceProvider", [](Ref) -> std::shared_ptr<PasswordGeneratorService> {
        return std::make_shared<StubPasswordGeneratorService>();
    }};

const Provider<std::shared_ptr<ImportService>> importServiceProvider{
    "importServiceProvider", [](Ref) -> std::shared_ptr<ImportService> {
        return std::make_shared<UnconfiguredImportService>();
    }};

const Provider<std::shared_ptr<ItemShareService>> itemShareServiceProvider{
    "itemShareServiceProvider", [](Ref) -> std::shared_ptr<ItemShareService> {
        return std::make_shared<UnwiredItemShareService>();
    }};

const Provider<std::shared_ptr<KeyDerivationService>> keyDerivationServiceProvider{
    "keyDerivationServiceProvider", [](Ref) -> std::shared_ptr<KeyDerivationService> {
        return std::make_shared<UnwiredKeyDerivationService>();
    }};

const Provider<std::shared_ptr<SharedVaultService>> sharedVaultServiceProvider{
    "sharedVaultServiceProvider", state::mustBeBound<std::shared_ptr<SharedVaultService>>(
                                      "sharedVaultServiceProvider must be overridden by host app")};

const Provider<std::shared_ptr<RemoteApprovalService>> remoteApprovalServiceProvider{
    "remoteApprovalServiceProvider", [](Ref) -> std::shared_ptr<RemoteApprovalService> {
        return std::make_shared<NoopRemoteApprovalService>();
    }};

const Provider<std::shared_ptr<AutofillBridgeService>> autofillBridgeServiceProvider{
    "autofillBridgeServiceProvider", [](Ref) -> std::shared_ptr<AutofillBridgeService> {
        return std::make_shared<StubAutofillBridgeService>();
    }};

// The declared class itself is the default here, so the deduced return type already fits and none
// is written out.
const Provider<std::shared_ptr<AutoFillService>> autoFillServiceProvider{
    "autoFillServiceProvider", [](Ref) { return std::make_shared<AutoFillService>(); }};

const Provider<std::shared_ptr<ReminderNotifier>> reminderNotifierProvider{
    "reminderNotifierProvider", [](Ref) { return std::make_shared<ReminderNotifier>(); }};

const Provider<std::shared_ptr<WatchtowerService>> watchtowerServiceProvider{
    "watchtowerServiceProvider", [](Ref) -> std::shared_ptr<WatchtowerService> {
        return std::make_shared<InMemoryWatchtowerService>();
    }};

const StateProvider<std::optional<VaultWriteFailure>> vaultWriteFailureProvider{
    "vaultWriteFailureProvider", std::optional<VaultWriteFailure>()};

// Empty means that nothing is selected. The three selectedItem providers below all start from this
// id and give an empty result without one.
const StateProvider<std::optional<QString>> selectedItemIdProvider{"selectedItemIdProvider",
                                                                   std::optional<QString>()};

const StateProvider<std::optional<QString>> editingItemIdProvider{"editingItemIdProvider",
                                                                  std::optional<QString>()};

const StateProvider<std::optional<ItemKind>> creatingNewItemKindProvider{
    "creatingNewItemKindProvider", std::optional<ItemKind>()};

// Looks the selected id up in the service and runs again when either the selection or the list
// changes.
const Provider<std::optional<VaultItem>> selectedItemProvider{
    "selectedItemProvider", [](Ref ref) -> std::optional<VaultItem> {
        const auto id = ref.watch(selectedItemIdProvider);
        // The value is dropped on purpose: the call is made for the subscription. Without it a
        // changed list would leave the old item showing, since ref.notifier below serves only to
        // reach the service. It stands before the id check, so both outcomes have the same
        // dependencies.
        ref.watch(vaultServiceProvider);
        if (!id)
            return std::nullopt;
        return ref.notifier(vaultServiceProvider)->get(*id);
    }};

const Provider<std::optional<VaultItem>> selectedItemStoredProvider{
    "selectedItemStoredProvider", [](Ref ref) -> std::optional<VaultItem> {
        const auto id = ref.watch(selectedItemIdProvider);
        ref.watch(vaultServiceProvider);
        if (!id)
            return std::nullopt;
        // Asks for the confirmed entry where selectedItemProvider asks for the listed one, so the
        // two can differ while a change is on its way to the store.
        return ref.notifier(vaultServiceProvider)->stored(*id);
    }};

// Fetches the full record of the selected item asynchronously. The lambda captures nothing and
// takes Ref by value, which matters for a coroutine: parameters are copied into its frame, whereas
// captures would live in the lambda object.
const FutureProvider<std::optional<VaultItem>> selectedItemDetailProvider{
    "selectedItemDetailProvider", [](Ref ref) -> QCoro::Task<std::optional<VaultItem>> {
        const auto id = ref.watch(selectedItemIdProvider);
        // Watches the confirmed entry and not vaultServiceProvider, so edits still under way and
        // changes of other items do not start another fetch. Both watches come before the first
        // suspension.
        ref.watch(selectedItemStoredProvider);
        if (!id)
            co_return std::nullopt;
        auto service = ref.notifier(vaultServiceProvider);
        co_return co_await service->fetchDetail(*id);
    }};

const Provider<std::shared_ptr<platform::FocusHandle>> searchFocusNodeProvider{
    "searchFocusNodeProvider",
    [](Ref) { return std::make_shared<platform::FocusHandle>(QStringLiteral("vaultSearch")); }};

// The list is watched but the clock only read, so due is judged at the moment of each run, and a
// run follows a change of the rows.
const Provider<QList<VaultItem>> dueRemindersProvider{
    "dueRemindersProvider", [](Ref ref) {
        return dueReminders(ref.watch(vaultServiceProvider), ref.read(clockProvider)->now());
    }};

// Watches nothing, so a permission granted later shows up only after the provider is invalidated.
const FutureProvider<bool> reminderPermissionProvider{
    "reminderPermissionProvider", [](Ref ref) -> QCoro::Task<bool> {
        auto notifier = ref.read(reminderNotifierProvider);
        if (!notifier->supported())
            co_return true;
        co_return co_await notifier->hasPermission();
    }};

const FutureProvider<QList<AiAccessEntry>> aiAccessLogProvider{
    "aiAccessLogProvider",
    [](Ref ref) -> QCoro::Task<QList<AiAccessEntry>> {
        // Subscribes to the rows so that the log is fetched again after they change; the value
        // itself is not needed.
        ref.watch(vaultServiceProvider);
        auto service = ref.notifier(vaultServiceProvider);
        co_return co_await service->aiAccessLog();
    },
    Lifetime::autoDispose};

const FutureProvider<VaultInfo> vaultInfoProvider{"vaultInfoProvider",
                                                  [](Ref ref) -> QCoro::Task<VaultInfo> {
                                                      // The local shared pointer sits in the coroutine
                                                      // frame and keeps the service alive until the
                                                      // awaited call has finished.
                                                      auto service =
                                                          ref.read(vaultInfoServiceProvider);
                                                      co_return co_await service->get();
                                                  },
                                                  Lifetime::autoDispose};

const FutureProvider<QList<VaultListEntry>> vaultListProvider{
    "vaultListProvider",
    [](Ref ref) -> QCoro::Task<QList<VaultListEntry>> {
        auto service = ref.read(vaultInfoServiceProvider);
        co_return co_await service->listVaults();
    },
    Lifetime::autoDispose};

// Unlike vaultInfoProvider and vaultListProvider it does not ask for autoDispose, and it watches
// nothing. Code that switches the vault therefore has to invalidate it to get the new id.
const FutureProvider<QString> currentVaultIdProvider{
    "currentVaultIdProvider", [](Ref ref) -> QCoro::Task<QString> {
        auto service = ref.read(vaultInfoServiceProvider);
        co_return co_await service->currentVaultId();
    }};

const FutureProvider<SyncStatus> syncStatusProvider{"syncStatusProvider",
                                                    [](Ref ref) -> QCoro::Task<SyncStatus> {
                                                        auto service =
                                                            ref.read(syncServiceProvider);
                                                        co_return co_await service->status();
                                                    },
                                                    Lifetime::autoDispose};

const StateProvider<bool> adoptingVaultProvider{"adoptingVaultProvider", false};

const FutureProvider<BiometricCapability> biometricCapabilityProvider{
    "biometricCapabilityProvider",
    [](Ref ref) -> QCoro::Task<BiometricCapability> {
        auto service = ref.read(biometricServiceProvider);
        co_return co_await service->capability();
    },
    Lifetime::autoDispose};

// Tests a secret by trying to generate a code from it and discarding the code. The family has one
// entry per secret text, and autoDispose lets go of entries nobody listens to, such as those for
// half-typed input.
const Family<FutureProvider<bool>, QString> totpSecretValidProvider{
    "totpSecretValidProvider",
    [](Ref ref, QString secret) -> QCoro::Task<bool> {
        // Trimming serves this check only; the service receives the text exactly as given. A text
        // of three spaces ends here with false and never reaches the service.
        if (secret.trimmed().isEmpty())
            co_return false;
        auto service = ref.read(totpServiceProvider);
        try {
            co_await service->generate(secret);
        } catch (...) {
            co_return false;
        }
        co_return true;
    },
    Lifetime::autoDispose};

const FutureProvider<QList<SharedVaultSummary>> mySharedVaultsProvider{
    "mySharedVaultsProvider",
    [](Ref ref) -> QCoro::Task<QList<SharedVaultSummary>> {
        auto service = ref.read(sharedVaultServiceProvider);
        co_return co_await service->listMySharedVaults();
    },
    Lifetime::autoDispose};

// Each vault id has its own entry, so the member lists of two vaults load and are disposed of
// independently.
const Family<FutureProvider<QList<SharedMember>>, QString> sharedVaultMembersProvider{
    "sharedVaultMembersProvider",
    [](Ref ref, QString vaultId) -> QCoro::Task<QList<SharedMember>> {
        auto service = ref.read(sharedVaultServiceProvider);
        co_return co_await service->listSharedMembers(vaultId);
    },
    Lifetime::autoDispose};

const StateProvider<std::optional<RemoteGrant>> activeRemoteGrantProvider{
    "activeRemoteGrantProvider", std::optional<RemoteGrant>()};

const StateProvider<std::optional<RemoteApprovalSummary>> incomingRemoteSummaryProvider{
    "incomingRemoteSummaryProvider", std::optional<RemoteApprovalSummary>()};

const StateProvider<std::optional<RemoteApprovalRequest>> incomingRemoteRequestProvider{
    "incomingRemoteRequestProvider", std::optional<RemoteApprovalRequest>()};

const StateProvider<std::optional<RemoteApprovalStatus>> remoteApprovalStatusProvider{
    "remoteApprovalStatusProvider", std::optional<RemoteApprovalStatus>()};

const StateProvider<QList<RemoteApprovalRequest>> pendingRemoteRequestsProvider{
    "pendingRemoteRequestsProvider", QList<RemoteApprovalRequest>()};

// Reads the autofill state and arranges for its own next run: a lifecycle change invalidates the
// provider, which makes it ask the service again. This catches a state that changed while the
// application was in the background.
const FutureProvider<AutoFillState> autoFillStateProvider{
    "autoFillStateProvider",
    [](Ref ref) -> QCoro::Task<AutoFillState> {
        auto lifecycle = ref.read(appLifecycleProvider);
        // Registered before the await, so a lifecycle change during the query also invalidates the
        // result.
        const int id =
            lifecycle->addListener([ref](platform::AppLifecycleState) { ref.invalidateSelf(); });
        // Each run adds a listener of its own, so each must also remove it; otherwise listeners
        // would pile up with every lifecycle change. The id and the lifecycle object are captured
        // so that removal reaches the same registration.
        ref.onDispose([lifecycle, id] { lifecycle->removeListener(id); });
        auto service = ref.read(autoFillServiceProvider);
        co_return co_await service->state();
    },
    Lifetime::autoDispose};

const FutureProvider<BridgeVersionInfo> appVersionInfoProvider{
    "appVersionInfoProvider", [](Ref) -> QCoro::Task<BridgeVersionInfo> {
        // Goes to the single bridge instance and not through a service provider, so replacing this
        // answer means overriding this provider itself. It is separate from packageVersion, which
        // asks Qt.
        co_return co_await BridgeService::instance().versionInfo();
    }};

// Holds one callback at most: a second redirect replaces the first, so a listener has to take the
// value when it changes.
const StateProvider<std::optional<OauthCallback>> deeplinkOauthCallbackProvider{
    "deeplinkOauthCallbackProvider", std::optional<OauthCallback>()};

}  // namespace tessaro
