/*
 * Builds the list of provider overrides that joins the app's service interfaces to the core, the
 * host's channels and the loaded preferences. buildFfiOverrides settles on one bridge, and the
 * factories of the core-backed services capture it for the time their provider is read. The
 * unlocked flag ties the parts together: the vault service's onLocked callback and lockVault both
 * lower it, and its fall from true to false empties the vault service's list. The auto-lock
 * service locks through lockVault, and the host's lock notice takes the same way through that
 * service.
 */
#include "apps/tessaro/services/ffi_overrides.h"

#include "app_core/platform/debug_log.h"
#include "app_core/services/platform_providers.h"
#include "app_core/services/prefs/preferences_service.h"
#include "app_core/services/prefs/usage_stats_service.h"
#include "app_core/services/providers.h"
#include "app_core/services/schedulers/auto_lock_service.h"
#include "app_core/services/schedulers/auto_sync_coordinator.h"
#include "app_core/services/schedulers/watchtower_scheduling.h"
#include "app_core/services/settings_providers.h"
#include "app_core/services/web/http_client.h"
#include "apps/tessaro/bridge_generated/velto_bridge.h"
#include "apps/tessaro/services/ffi_auth_service.h"
#include "apps/tessaro/services/ffi_biometric_service.h"
#include "apps/tessaro/services/ffi_core_services.h"
#include "apps/tessaro/services/ffi_master_password_verifier.h"
#include "apps/tessaro/services/ffi_sync_service.h"
#include "apps/tessaro/services/ffi_vault_info_service.h"
#include "apps/tessaro/services/ffi_vault_service.h"
#include "apps/tessaro/services/relay_service.h"
#include "apps/tessaro/services/reminder_notifications.h"
#include "vault_ui/app/main_window_platform.h"

#include <QCoreApplication>

namespace tessaro {
namespace {

// Phone approval: one relay service per UI instance, over the product API and secure storage.
void addRelayBindings(std::vector<state::Override>& overrides) {
    overrides.push_back(remoteApprovalServiceProvider.overrideWith(
        [](state::Ref ref) -> std::shared_ptr<RemoteApprovalService> {
            // The version is passed as a function, so it is looked up when the relay service asks
            // for it, not when the service is made.
            return std::make_shared<RelayService>(
                ref.container(), productApiBase(), secretServiceStorage(),
                [] { return QCoreApplication::applicationVersion(); });
        }));
}

}  // namespace

namespace {

using state::Ref;

// Makes the vault service and wires it to the app's state. The callbacks keep their own copy of
// ref and can fire long after this function has returned, so each asks ref.isCurrent() before it
// touches a provider; when the answer is no, it does nothing, or isAdopting says false.
std::shared_ptr<VaultService> makeVaultService(Ref ref, bridge::VeltoBridge& bridge,
                                               bool allVaultsScope,
                                               std::shared_ptr<WatchtowerScans> scans) {
    FfiVaultService::Callbacks callbacks{
        .onLocked =
            [ref] {
                if (ref.isCurrent())
                    ref.set(isUnlockedProvider, false);
            },
        .isAdopting = [ref] { return ref.isCurrent() && ref.read(adoptingVaultProvider); },
        .afterMutation =
            [ref] {
                if (!ref.isCurrent())
                    return;
                // Both are only scheduled: nothing here waits for a sync or a rescan to finish.
                ref.read(autoSyncProvider)->schedule();
                ref.read(watchtowerAutoRescanProvider)->schedule();
            },
        .onWriteFailed =
            [ref](const VaultWriteFailure& failure) {
                if (ref.isCurrent())
                    ref.set(vaultWriteFailureProvider, std::optional<VaultWriteFailure>(failure));
            },
    };
    // The clock is read once, when the service is made; the callbacks read their providers anew
    // each time they fire.
    auto service = std::make_shared<FfiVaultService>(
        bridge, std::move(callbacks), ref.read(clockProvider), allVaultsScope, std::move(scans));
    // A lock, from wherever it came, empties the list and everything derived from it.
    std::weak_ptr<FfiVaultService> weak = service;
    // The listener holds the service weakly, so that being registered does not keep the service
    // alive. Once the service is gone, weak.lock() gives null and a lock has nothing to clear.
    ref.listen(isUnlockedProvider, [weak](const bool& was, const bool& now) {
        // Only the step from true to false counts; an unlock, false to true, leaves the list
        // alone.
        if (was && !now) {
            if (auto s = weak.lock())
                s->clearOnLock();
        }
    });
    return service;
}

// The window's own lock. What the window holds of the vault goes first, at once, so nothing of
// it stays on screen while the core wipes its keys; the lock flag (which the rest of the App
// follows) goes down only once the core has locked. A lock the core refused takes the vault
// back up (the list is read again) and its failure goes to the caller.
QCoro::Task<void> lockVault(Ref ref, std::shared_ptr<AuthService> auth) {
    // Stays null when the vault was already locked on entry: nothing was dropped then, so a failed
    // lock has nothing to take back.
    std::shared_ptr<VaultDropHook> hook;
    if (ref.isCurrent() && ref.read(isUnlockedProvider)) {
        hook = ref.read(vaultDropHookProvider);
        hook->drop();
    }
    try {
        // The coroutine owns its copy of auth, so the auth service lives at least until the core
        // has answered.
        auto locking = auth->lock();
        co_await locking;
    } catch (...) {
        // The check is made again because ref may have stopped being current during the wait.
        if (hook && ref.isCurrent())
            hook->keep();
        // Leaving by the exception skips the lines below, so a refused lock does not lower the
        // flag here.
        throw;
    }
    // Lowering the flag also sets off the listener from makeVaultService, which clears that
    // service's list. Doing it before the wait would tell the app of a lock that the core might
    // still refuse.
    if (ref.isCurrent())
        ref.set(isUnlockedProvider, false);
}

// The host's notice that the screen locks or the system sleeps: lock now, whatever the
// auto-lock timeout says.
QCoro::Task<QVariant> systemWillLock(Ref ref, std::weak_ptr<AutoLockService> weak, QString method,
                                     QVariant args) {
    auto autoLock = weak.lock();
    // Another method name, a service that is gone, a ref that is no longer current or a vault
    // already locked: each ends with an empty answer and no lock. The order matters, since
    // autoLock and ref are tested before the provider is read through ref.
    if (method != QStringLiteral("systemWillLock") || !autoLock || !ref.isCurrent() ||
        !ref.read(isUnlockedProvider)) {
        co_return QVariant();
    }
    // The host's argument is used for the log text only; it has no say in whether the vault locks.
    platform::debugLog(QStringLiteral("[Tessaro] system ") + args.toString() +
                       QStringLiteral(" → lock"));
    // The strong pointer taken above keeps the auto-lock service alive through the wait. This task
    // ends only after lockNow has, so a host that waits for the answer gets it once the attempt is
    // over.
    auto locking = autoLock->lockNow(LockReason::background);
    co_await locking;
    co_return QVariant();
}

// Makes the auto-lock service and subscribes it to the host's lock notices. Both ways of locking,
// the service's own decision and the notice, end in the lock callback given here.
std::shared_ptr<AutoLockService> makeAutoLockService(Ref ref) {
    std::shared_ptr<AuthService> auth = ref.notifier(authServiceProvider);
    auto host = ref.read(hostMessengerProvider);
    // The callback drops the reason, so every reason runs the same lockVault. It holds auth
    // strongly, which keeps the auth service alive as long as the callback exists.
    auto service = std::make_shared<AutoLockService>(
        [ref, auth](LockReason) { return lockVault(ref, auth); }, systemIdleSecondsQuery(host),
        ref.read(clockProvider), ref.read(appLifecycleProvider));
    // The channel's handler gets a weak pointer, so that being registered with the host does not
    // keep the service alive; systemWillLock tests for the case where it is gone.
    std::weak_ptr<AutoLockService> weak = service;
    platform::HostChannel(host, QStringLiteral("local.tessaro.system_idle"))
        .setMethodCallHandler([ref, weak](QString method, QVariant args) {
            return systemWillLock(ref, weak, std::move(method), std::move(args));
        });
    return service;
}

}  // namespace

std::vector<state::Override> buildFfiOverrides(bool hasVault,
                                               std::shared_ptr<PreferencesService> preferences,
                                               std::shared_ptr<UsageStatsService> usageStats,
                                               FfiOverrideOptions options) {
    // Settled once, at the call: the factories below run later, when instance() could give another
    // bridge. They keep a plain pointer and own nothing, so the bridge must outlive the services
    // made from it.
    bridge::VeltoBridge* core = options.bridge ? options.bridge : &bridge::VeltoBridge::instance();
    const bool allVaults = options.allVaultsScope;

    // These are ready values, not factories: the verifier is made right here, and every reader of
    // its provider gets the same object.
    std::vector<state::Override> overrides{
        hasVaultProvider.overrideWithValue(hasVault),
        hasAccountProvider.overrideWithValue(options.hasAccount),
        preferencesServiceProvider.overrideWithValue(preferences),
        usageStatsServiceProvider.overrideWithValue(usageStats),
        ui::masterPasswordVerifierProvider.overrideWithValue(
            std::shared_ptr<ui::MasterPasswordVerifier>(
                std::make_shared<FfiMasterPasswordVerifier>())),
    };
    // The preferences are dereferenced here, during the call, so the pointer must not be null.
    for (auto& o : preferenceOverrides(*preferences))
        overrides.push_back(std::move(o));

    // The core-backed services, in binding order.
    overrides.push_back(
        authServiceProvider.overrideWith([core](Ref) -> std::shared_ptr<AuthService> {
            auto auth = std::make_shared<FfiAuthService>(*core);
            // Runs before the service is handed out, so no reader meets it in its state before
            // startLocked().
            auth->startLocked();
            return auth;
        }));
    // The watchtower's scans and the vault service's facts share the scans of this instance.
    auto scans = std::make_shared<WatchtowerScans>(*core);
    // This factory and the watchtower's capture the same shared pointer, so it does not matter
    // which of them runs first, and the scans stay alive while either still holds them.
    overrides.push_back(vaultServiceProvider.overrideWith([core, allVaults, scans](Ref ref) {
        return makeVaultService(ref, *core, allVaults, scans);
    }));
    overrides.push_back(watchtowerServiceProvider.overrideWith(
        [core, scans](Ref ref) -> std::shared_ptr<WatchtowerService> {
            return std::make_shared<FfiWatchtowerService>(*core, ref.read(clockProvider), scans);
        }));
    // From here down to the TOTP service the factories need only the bridge. They ignore ref, so
    // none of them depends on another provider.
    overrides.push_back(autofillBridgeServiceProvider.overrideWith(
        [core](Ref) -> std::shared_ptr<AutofillBridgeService> {
            return std::make_shared<FfiAutofillBridgeService>(*core);
        }));
    overrides.push_back(
        importServiceProvider.overrideWith([core](Ref) -> std::shared_ptr<ImportService> {
            return std::make_shared<FfiImportService>(*core);
        }));
    overrides.push_back(
        itemShareServiceProvider.overrideWith([core](Ref) -> std::shared_ptr<ItemShareService> {
            return std::make_shared<FfiItemShareService>(*core);
        }));
    overrides.push_back(keyDerivationServiceProvider.overrideWith(
        [core](Ref) -> std::shared_ptr<KeyDerivationService> {
            return std::make_shared<FfiKeyDerivationService>(*core);
        }));
    overrides.push_back(
        sharedVaultServiceProvider.overrideWith([core](Ref) -> std::shared_ptr<SharedVaultService> {
            return std::make_shared<FfiSharedVaultService>(*core);
        }));
    overrides.push_back(
        vaultInfoServiceProvider.overrideWith([core](Ref) -> std::shared_ptr<VaultInfoService> {
            return std::make_shared<FfiVaultInfoService>(*core);
        }));
    overrides.push_back(
        syncServiceProvider.overrideWith([core](Ref) -> std::shared_ptr<SyncService> {
            return std::make_shared<FfiSyncService>(*core);
        }));
    overrides.push_back(passwordGeneratorServiceProvider.overrideWith(
        [core](Ref) -> std::shared_ptr<PasswordGeneratorService> {
            return std::make_shared<FfiPasswordGeneratorService>(*core);
        }));
    overrides.push_back(
        totpServiceProvider.overrideWith([core](Ref) -> std::shared_ptr<TotpService> {
            return std::make_shared<FfiTotpService>(*core);
        }));
    // A plain function is enough, because all that makeAutoLockService needs comes through ref.
    // Its handler for the host's notice is registered when this provider is first read, not when
    // the list is built.
    overrides.push_back(autoLockServiceProvider.overrideWith(&makeAutoLockService));
    // The platform services over the host's channels.
    overrides.push_back(reminderNotifierProvider.overrideWith(
        [](state::Ref ref) -> std::shared_ptr<ReminderNotifier> {
            return std::make_shared<PlatformReminderNotifier>(ref.read(hostMessengerProvider));
        }));
    overrides.push_back(biometricServiceProvider.overrideWith(
        [](state::Ref ref) -> std::shared_ptr<BiometricService> {
            return std::make_shared<FfiBiometricService>(ref.read(hostMessengerProvider));
        }));
    // Phone approval.
    addRelayBindings(overrides);
    return overrides;
}

}  // namespace tessaro
