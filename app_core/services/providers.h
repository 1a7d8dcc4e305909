#pragma once

// The providers through which screens reach services and shared state. Each service provider
// has a small default (in-memory, stub or unwired) or none; start-up binds the core-backed
// implementations once (ProviderContainer overrides), and screens never construct a service.

#include <QList>
#include <QString>
#include <memory>
#include <optional>

#include "app_core/models/oauth_callback.h"
#include "app_core/models/remote_approval.h"
#include "app_core/models/sync_models.h"
#include "app_core/models/vault_info.h"
#include "app_core/platform/focus_handle.h"
#include "app_core/services/auth_service.h"
#include "app_core/services/core_services.h"
#include "app_core/services/device_services.h"
#include "app_core/services/platform_providers.h"
#include "app_core/services/sync_service.h"
#include "app_core/services/vault_info_service.h"
#include "app_core/services/vault_service.h"
#include "app_core/state/state.h"

namespace tessaro {

using state::Family;
using state::FutureProvider;
using state::Lifetime;
using state::NotifierProvider;
using state::Provider;
using state::Ref;
using state::StateProvider;

// ---- services ----

inline const NotifierProvider<VaultService> vaultServiceProvider{
    "vaultServiceProvider",
    [](Ref ref) { return std::make_shared<VaultService>(ref.read(clockProvider)); }};

inline const Provider<std::shared_ptr<VaultInfoService>> vaultInfoServiceProvider{
    "vaultInfoServiceProvider", [](Ref ref) -> std::shared_ptr<VaultInfoService> {
        return std::make_shared<StubVaultInfoService>(ref.read(clockProvider));
    }};

inline const Provider<std::shared_ptr<SyncService>> syncServiceProvider{
    "syncServiceProvider", [](Ref) -> std::shared_ptr<SyncService> {
        return std::make_shared<UnconfiguredSyncService>();
    }};

inline const NotifierProvider<AuthService> authServiceProvider{
    "authServiceProvider", state::mustBeBound<std::shared_ptr<AuthService>>(
                               "authServiceProvider must be overridden by the host app")};

inline const Provider<std::shared_ptr<BiometricService>> biometricServiceProvider{
    "biometricServiceProvider", [](Ref) -> std::shared_ptr<BiometricService> {
        return std::make_shared<UnsupportedBiometricService>();
    }};

inline const Provider<std::shared_ptr<TotpService>> totpServiceProvider{
    "totpServiceProvider",
    [](Ref) -> std::shared_ptr<TotpService> { return std::make_shared<StubTotpService>(); }};

inline const Provider<std::shared_ptr<PasswordGeneratorService>> passwordGeneratorServiceProvider{
    "passwordGeneratorServiceProvider", [](Ref) -> std::shared_ptr<PasswordGeneratorService> {
        return std::make_shared<StubPasswordGeneratorService>();
    }};

inline const Provider<std::shared_ptr<ImportService>> importServiceProvider{
    "importServiceProvider", [](Ref) -> std::shared_ptr<ImportService> {
        return std::make_shared<UnconfiguredImportService>();
    }};

inline const Provider<std::shared_ptr<ItemShareService>> itemShareServiceProvider{
    "itemShareServiceProvider", [](Ref) -> std::shared_ptr<ItemShareService> {
        return std::make_shared<UnwiredItemShareService>();
    }};

inline const Provider<std::shared_ptr<KeyDerivationService>> keyDerivationServiceProvider{
    "keyDerivationServiceProvider", [](Ref) -> std::shared_ptr<KeyDerivationService> {
        return std::make_shared<UnwiredKeyDerivationService>();
    }};

inline const Provider<std::shared_ptr<SharedVaultService>> sharedVaultServiceProvider{
    "sharedVaultServiceProvider", state::mustBeBound<std::shared_ptr<SharedVaultService>>(
                                      "sharedVaultServiceProvider must be overridden by host app")};

inline const Provider<std::shared_ptr<RemoteApprovalService>> remoteApprovalServiceProvider{
    "remoteApprovalServiceProvider", [](Ref) -> std::shared_ptr<RemoteApprovalService> {
        return std::make_shared<NoopRemoteApprovalService>();
    }};

inline const Provider<std::shared_ptr<AutofillBridgeService>> autofillBridgeServiceProvider{
    "autofillBridgeServiceProvider", [](Ref) -> std::shared_ptr<AutofillBridgeService> {
        return std::make_shared<StubAutofillBridgeService>();
    }};

inline const Provider<std::shared_ptr<AutoFillService>> autoFillServiceProvider{
    "autoFillServiceProvider", [](Ref) { return std::make_shared<AutoFillService>(); }};

inline const Provider<std::shared_ptr<ReminderNotifier>> reminderNotifierProvider{
    "reminderNotifierProvider", [](Ref) { return std::make_shared<ReminderNotifier>(); }};

inline const Provider<std::shared_ptr<WatchtowerService>> watchtowerServiceProvider{
    "watchtowerServiceProvider", [](Ref) -> std::shared_ptr<WatchtowerService> {
        return std::make_shared<InMemoryWatchtowerService>();
    }};

// The last change the core refused (rolled back already); a screen shows it and sets it back.
inline const StateProvider<std::optional<VaultWriteFailure>> vaultWriteFailureProvider{
    "vaultWriteFailureProvider", std::optional<VaultWriteFailure>()};

// ---- selection ----

inline const StateProvider<std::optional<QString>> selectedItemIdProvider{"selectedItemIdProvider",
                                                                          std::optional<QString>()};
inline const StateProvider<std::optional<QString>> editingItemIdProvider{"editingItemIdProvider",
                                                                         std::optional<QString>()};
inline const StateProvider<std::optional<ItemKind>> creatingNewItemKindProvider{
    "creatingNewItemKindProvider", std::optional<ItemKind>()};

// The selected item as the list has it: follows every replacement of the list.
inline const Provider<std::optional<VaultItem>> selectedItemProvider{
    "selectedItemProvider", [](Ref ref) -> std::optional<VaultItem> {
        const auto id = ref.watch(selectedItemIdProvider);
        ref.watch(vaultServiceProvider);
        if (!id)
            return std::nullopt;
        return ref.notifier(vaultServiceProvider)->get(*id);
    }};

// The selected item's entry as the store last confirmed it: a change still on its way to the
// store, or a change of another item, leaves it as it is.
inline const Provider<std::optional<VaultItem>> selectedItemStoredProvider{
    "selectedItemStoredProvider", [](Ref ref) -> std::optional<VaultItem> {
        const auto id = ref.watch(selectedItemIdProvider);
        ref.watch(vaultServiceProvider);
        if (!id)
            return std::nullopt;
        return ref.notifier(vaultServiceProvider)->stored(*id);
    }};

// The selected item's whole record, fetched again when the selection changes and when the store
// confirmed a change of that item.
inline const FutureProvider<std::optional<VaultItem>> selectedItemDetailProvider{
    "selectedItemDetailProvider", [](Ref ref) -> QCoro::Task<std::optional<VaultItem>> {
        const auto id = ref.watch(selectedItemIdProvider);
        ref.watch(selectedItemStoredProvider);
        if (!id)
            co_return std::nullopt;
        auto service = ref.notifier(vaultServiceProvider);
        co_return co_await service->fetchDetail(*id);
    }};

inline const Provider<std::shared_ptr<platform::FocusHandle>> searchFocusNodeProvider{
    "searchFocusNodeProvider",
    [](Ref) { return std::make_shared<platform::FocusHandle>(QStringLiteral("vaultSearch")); }};

// ---- reminders ----

// Live items whose reminder is due today, earliest due time first.
QList<VaultItem> dueReminders(const ItemRows& items, const QDateTime& now);

inline const Provider<QList<VaultItem>> dueRemindersProvider{
    "dueRemindersProvider", [](Ref ref) {
        return dueReminders(ref.watch(vaultServiceProvider), ref.read(clockProvider)->now());
    }};

// True when the notifier does not support notifications (nothing to ask), else its answer.
inline const FutureProvider<bool> reminderPermissionProvider{
    "reminderPermissionProvider", [](Ref ref) -> QCoro::Task<bool> {
        auto notifier = ref.read(reminderNotifierProvider);
        if (!notifier->supported())
            co_return true;
        co_return co_await notifier->hasPermission();
    }};

// ---- vault facts ----

inline const FutureProvider<QList<AiAccessEntry>> aiAccessLogProvider{
    "aiAccessLogProvider",
    [](Ref ref) -> QCoro::Task<QList<AiAccessEntry>> {
        ref.watch(vaultServiceProvider);
        auto service = ref.notifier(vaultServiceProvider);
        co_return co_await service->aiAccessLog();
    },
    Lifetime::autoDispose};

inline const FutureProvider<VaultInfo> vaultInfoProvider{"vaultInfoProvider",
                                                         [](Ref ref) -> QCoro::Task<VaultInfo> {
                                                             auto service =
                                                                 ref.read(vaultInfoServiceProvider);
                                                             co_return co_await service->get();
                                                         },
                                                         Lifetime::autoDispose};

inline const FutureProvider<QList<VaultListEntry>> vaultListProvider{
    "vaultListProvider",
    [](Ref ref) -> QCoro::Task<QList<VaultListEntry>> {
        auto service = ref.read(vaultInfoServiceProvider);
        co_return co_await service->listVaults();
    },
    Lifetime::autoDispose};

inline const FutureProvider<QString> currentVaultIdProvider{
    "currentVaultIdProvider", [](Ref ref) -> QCoro::Task<QString> {
        auto service = ref.read(vaultInfoServiceProvider);
        co_return co_await service->currentVaultId();
    }};

inline const FutureProvider<SyncStatus> syncStatusProvider{"syncStatusProvider",
                                                           [](Ref ref) -> QCoro::Task<SyncStatus> {
                                                               auto service =
                                                                   ref.read(syncServiceProvider);
                                                               co_return co_await service->status();
                                                           },
                                                           Lifetime::autoDispose};

// True while a remote vault is being adopted or rejoined.
inline const StateProvider<bool> adoptingVaultProvider{"adoptingVaultProvider", false};

inline const FutureProvider<BiometricCapability> biometricCapabilityProvider{
    "biometricCapabilityProvider",
    [](Ref ref) -> QCoro::Task<BiometricCapability> {
        auto service = ref.read(biometricServiceProvider);
        co_return co_await service->capability();
    },
    Lifetime::autoDispose};

// Whether the TOTP service can use the secret; a blank secret is not asked about.
inline const Family<FutureProvider<bool>, QString> totpSecretValidProvider{
    "totpSecretValidProvider",
    [](Ref ref, QString secret) -> QCoro::Task<bool> {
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

inline const FutureProvider<QList<SharedVaultSummary>> mySharedVaultsProvider{
    "mySharedVaultsProvider",
    [](Ref ref) -> QCoro::Task<QList<SharedVaultSummary>> {
        auto service = ref.read(sharedVaultServiceProvider);
        co_return co_await service->listMySharedVaults();
    },
    Lifetime::autoDispose};

inline const Family<FutureProvider<QList<SharedMember>>, QString> sharedVaultMembersProvider{
    "sharedVaultMembersProvider",
    [](Ref ref, QString vaultId) -> QCoro::Task<QList<SharedMember>> {
        auto service = ref.read(sharedVaultServiceProvider);
        co_return co_await service->listSharedMembers(vaultId);
    },
    Lifetime::autoDispose};

// ---- phone approval ----

inline const StateProvider<std::optional<RemoteGrant>> activeRemoteGrantProvider{
    "activeRemoteGrantProvider", std::optional<RemoteGrant>()};
inline const StateProvider<std::optional<RemoteApprovalSummary>> incomingRemoteSummaryProvider{
    "incomingRemoteSummaryProvider", std::optional<RemoteApprovalSummary>()};
inline const StateProvider<std::optional<RemoteApprovalRequest>> incomingRemoteRequestProvider{
    "incomingRemoteRequestProvider", std::optional<RemoteApprovalRequest>()};
inline const StateProvider<std::optional<RemoteApprovalStatus>> remoteApprovalStatusProvider{
    "remoteApprovalStatusProvider", std::optional<RemoteApprovalStatus>()};
inline const StateProvider<QList<RemoteApprovalRequest>> pendingRemoteRequestsProvider{
    "pendingRemoteRequestsProvider", QList<RemoteApprovalRequest>()};

// ---- platform facts ----

// Read again whenever the application's lifecycle state changes.
inline const FutureProvider<AutoFillState> autoFillStateProvider{
    "autoFillStateProvider",
    [](Ref ref) -> QCoro::Task<AutoFillState> {
        auto lifecycle = ref.read(appLifecycleProvider);
        const int id =
            lifecycle->addListener([ref](platform::AppLifecycleState) { ref.invalidateSelf(); });
        ref.onDispose([lifecycle, id] { lifecycle->removeListener(id); });
        auto service = ref.read(autoFillServiceProvider);
        co_return co_await service->state();
    },
    Lifetime::autoDispose};

inline const FutureProvider<BridgeVersionInfo> appVersionInfoProvider{
    "appVersionInfoProvider", [](Ref) -> QCoro::Task<BridgeVersionInfo> {
        co_return co_await BridgeService::instance().versionInfo();
    }};

// The OAuth redirect that arrived last; the screen that started the sign-in listens.
inline const StateProvider<std::optional<OauthCallback>> deeplinkOauthCallbackProvider{
    "deeplinkOauthCallbackProvider", std::optional<OauthCallback>()};

}  // namespace tessaro
