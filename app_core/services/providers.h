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

extern const NotifierProvider<VaultService> vaultServiceProvider;

extern const Provider<std::shared_ptr<VaultInfoService>> vaultInfoServiceProvider;

extern const Provider<std::shared_ptr<SyncService>> syncServiceProvider;

extern const NotifierProvider<AuthService> authServiceProvider;

extern const Provider<std::shared_ptr<BiometricService>> biometricServiceProvider;

extern const Provider<std::shared_ptr<TotpService>> totpServiceProvider;

extern const Provider<std::shared_ptr<PasswordGeneratorService>> passwordGeneratorServiceProvider;

extern const Provider<std::shared_ptr<ImportService>> importServiceProvider;

extern const Provider<std::shared_ptr<ItemShareService>> itemShareServiceProvider;

extern const Provider<std::shared_ptr<KeyDerivationService>> keyDerivationServiceProvider;

extern const Provider<std::shared_ptr<SharedVaultService>> sharedVaultServiceProvider;

extern const Provider<std::shared_ptr<RemoteApprovalService>> remoteApprovalServiceProvider;

extern const Provider<std::shared_ptr<AutofillBridgeService>> autofillBridgeServiceProvider;

extern const Provider<std::shared_ptr<AutoFillService>> autoFillServiceProvider;

extern const Provider<std::shared_ptr<ReminderNotifier>> reminderNotifierProvider;

extern const Provider<std::shared_ptr<WatchtowerService>> watchtowerServiceProvider;

// The last change the core refused (rolled back already); a screen shows it and sets it back.
extern const StateProvider<std::optional<VaultWriteFailure>> vaultWriteFailureProvider;

// ---- selection ----

extern const StateProvider<std::optional<QString>> selectedItemIdProvider;
extern const StateProvider<std::optional<QString>> editingItemIdProvider;
extern const StateProvider<std::optional<ItemKind>> creatingNewItemKindProvider;

// The selected item as the list has it: follows every replacement of the list.
extern const Provider<std::optional<VaultItem>> selectedItemProvider;

// The selected item's entry as the store last confirmed it: a change still on its way to the
// store, or a change of another item, leaves it as it is.
extern const Provider<std::optional<VaultItem>> selectedItemStoredProvider;

// The selected item's whole record, fetched again when the selection changes and when the store
// confirmed a change of that item.
extern const FutureProvider<std::optional<VaultItem>> selectedItemDetailProvider;

extern const Provider<std::shared_ptr<platform::FocusHandle>> searchFocusNodeProvider;

// ---- reminders ----

// Live items whose reminder is due today, earliest due time first.
QList<VaultItem> dueReminders(const ItemRows& items, const QDateTime& now);

extern const Provider<QList<VaultItem>> dueRemindersProvider;

// True when the notifier does not support notifications (nothing to ask), else its answer.
extern const FutureProvider<bool> reminderPermissionProvider;

// ---- vault facts ----

extern const FutureProvider<QList<AiAccessEntry>> aiAccessLogProvider;

extern const FutureProvider<VaultInfo> vaultInfoProvider;

extern const FutureProvider<QList<VaultListEntry>> vaultListProvider;

extern const FutureProvider<QString> currentVaultIdProvider;

extern const FutureProvider<SyncStatus> syncStatusProvider;

// True while a remote vault is being adopted or rejoined.
extern const StateProvider<bool> adoptingVaultProvider;

extern const FutureProvider<BiometricCapability> biometricCapabilityProvider;

// Whether the TOTP service can use the secret; a blank secret is not asked about.
extern const Family<FutureProvider<bool>, QString> totpSecretValidProvider;

extern const FutureProvider<QList<SharedVaultSummary>> mySharedVaultsProvider;

extern const Family<FutureProvider<QList<SharedMember>>, QString> sharedVaultMembersProvider;

// ---- phone approval ----

extern const StateProvider<std::optional<RemoteGrant>> activeRemoteGrantProvider;
extern const StateProvider<std::optional<RemoteApprovalSummary>> incomingRemoteSummaryProvider;
extern const StateProvider<std::optional<RemoteApprovalRequest>> incomingRemoteRequestProvider;
extern const StateProvider<std::optional<RemoteApprovalStatus>> remoteApprovalStatusProvider;
extern const StateProvider<QList<RemoteApprovalRequest>> pendingRemoteRequestsProvider;

// ---- platform facts ----

// Read again whenever the application's lifecycle state changes.
extern const FutureProvider<AutoFillState> autoFillStateProvider;

extern const FutureProvider<BridgeVersionInfo> appVersionInfoProvider;

// The OAuth redirect that arrived last; the screen that started the sign-in listens.
extern const StateProvider<std::optional<OauthCallback>> deeplinkOauthCallbackProvider;

}  // namespace tessaro
