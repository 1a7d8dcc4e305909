// STAND-IN, to be replaced: see core_stand_ins.h.
#include "apps/tessaro/stand_ins/core_stand_ins.h"

#include "app_core/platform/debug_log.h"
#include "app_core/platform/error_text.h"
#include "app_core/platform/host_channel.h"
#include "app_core/services/platform_providers.h"
#include "app_core/services/providers.h"
#include "app_core/services/settings_providers.h"
#include "apps/tessaro/bridge_generated/ffi_error.h"
#include "apps/tessaro/bridge_generated/velto_bridge.h"
#include "vault_ui/app/main_window_platform.h"

namespace tessaro {
namespace {

QDateTime fromMs(qint64 ms) {
    return QDateTime::fromMSecsSinceEpoch(ms);
}
// An absent time stays absent; 0 would turn into a real date at the start of 1970.
std::optional<QDateTime> fromMs(const std::optional<int64_t>& ms) {
    if (!ms)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(*ms);
}

// Fills only what a summary carries; the other fields of the item keep their defaults. Note that
// primaryUrl is taken from the summary's host.
VaultItem itemOf(const bridge::ItemSummary& s) {
    VaultItem i;
    i.id = s.id;
    i.kind = itemKindFromName(s.kind);
    i.title = s.title;
    i.subtitle = s.subtitle;
    i.primaryUrl = s.host;
    i.tags = QStringList(s.tags.begin(), s.tags.end());
    i.favorite = s.favorite;
    i.watchtowerIgnored = s.watchtowerIgnored;
    i.aiReadable = s.aiReadable;
    i.aiUseOnly = s.aiUseOnly;
    i.twoFactorSupported = s.supportsTwoFactor;
    i.createdAt = fromMs(s.createdAt);
    i.updatedAt = fromMs(s.updatedAt);
    i.lastUsedAt = fromMs(s.lastUsedAt);
    i.archivedAt = fromMs(s.archivedAt);
    i.deletedAt = fromMs(s.deletedAt);
    i.version = int(s.version);
    i.vaultId = s.vaultId;
    i.reminderDueAt = fromMs(s.reminderDueAt);
    // An absent lead stays absent, so that it remains distinct from a lead of 0, which means the
    // due day itself.
    if (s.reminderLeadDays)
        i.reminderLeadDays = int(*s.reminderLeadDays);
    return i;
}

QList<VaultItem> itemsOf(const QList<bridge::ItemSummary>& summaries) {
    QList<VaultItem> out;
    out.reserve(summaries.size());
    for (const auto& s : summaries)
        out.append(itemOf(s));
    return out;
}

// The item list from the core's summaries; the writes stay the in-memory base's.
class StandInVaultService final : public VaultService {
public:
    StandInVaultService(bridge::VeltoBridgeApi& api, std::shared_ptr<platform::Clock> clock,
                        state::Ref ref)
        : VaultService(std::move(clock)), _api(api), _ref(std::move(ref)) {
        // Starts the first load without waiting for it. A QCoro task begins at once and runs on
        // after its task object is dropped, so the load can outlast this constructor and even the
        // service. Members with initialisers, such as the generation and the alive flag, are
        // already set when the body runs.
        auto load = refresh();
        (void)load;
    }
    QCoro::Task<void> refresh() override {
        // Each load takes a number and applies its result only if no later one was given out. If
        // load 1 is still waiting when load 2 starts, the reply to load 1 finds 2 in the member
        // and is dropped.
        const int generation = ++_generation;
        // The service may be destroyed during the wait. This copy of the pointer lives in the
        // coroutine and keeps the flag readable, so it must be tested before a member is touched;
        // the condition below tests it ahead of the generation for that reason.
        const auto alive = _alive;
        try {
            const auto summaries = co_await _api.vaultListItems();
            // A reload that a later one overtook is dropped.
            if (*alive && generation == _generation)
                setState(itemsOf(summaries));
        } catch (const bridge::FfiError& e) {
            // The handler uses members as well, so the same test comes first here.
            if (!*alive)
                co_return;
            // The core says the vault is locked: the list is emptied and the app is marked locked,
            // except while a vault is being adopted, when the lock flag is left alone. Other
            // errors are only logged, and the last loaded list stays in place.
            if (e.variant() == bridge::FfiError::Variant::notUnlocked) {
                setState({});
                if (!_ref.read(adoptingVaultProvider))
                    _ref.set(isUnlockedProvider, false);
            } else {
                platform::debugLog(QStringLiteral("[Tessaro] FfiVaultService load failed: ") +
                                   platform::errorText(e));
            }
        }
    }
    // The base applies the new scope first, and only then is the list loaded again from the core.
    QCoro::Task<void> setListScope() override {
        co_await VaultService::setListScope();
        co_await refresh();
    }
    // The summaries carry no one-time-password secret: without the derived facts nothing is
    // known to miss one.
    bool hasNoTwoFactor(const VaultItem&) const override { return false; }
    // Raising the generation makes a load still under way stale; without it, its reply could put
    // items back into the list after the lock.
    void clearOnLock() {
        ++_generation;
        setState({});
    }
    // Hands the items straight to the caller and leaves the service's own state alone. Errors from
    // the core reach the caller, unlike in refresh.
    QCoro::Task<QList<VaultItem>> listAllVaultItems() {
        co_return itemsOf(co_await _api.vaultListItemsAll());
    }
    // Tells loads that are still waiting that their members are gone.
    ~StandInVaultService() override { *_alive = false; }

private:
    // Held by reference, so the bridge has to outlive this service.
    bridge::VeltoBridgeApi& _api;
    state::Ref _ref;
    int _generation = 0;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

// Each method makes one bridge call and converts the result to the app's own types where they
// differ. Nothing is cached and no error is caught, so a failure in the core reaches whoever
// awaits the method.
class StandInVaultInfoService final : public VaultInfoService {
public:
    explicit StandInVaultInfoService(bridge::VeltoBridgeApi& api) : _api(api) {}
    QCoro::Task<VaultInfo> get() override {
        const auto dto = co_await _api.vaultGetVaultInfo();
        co_return VaultInfo{dto.vaultId, int(dto.schemaVersion), dto.name};
    }
    QCoro::Task<QList<VaultListEntry>> listVaults() override {
        QList<VaultListEntry> out;
        for (const auto& v : co_await _api.vaultsListVaults())
            out.append({v.id, v.name});
        co_return out;
    }
    QCoro::Task<QString> currentVaultId() override {
        co_return co_await _api.vaultsCurrentVaultId();
    }
    // The bridge takes the id before the name, the reverse of this method. Both are strings, so
    // the compiler would not notice a swap. The third argument is not used.
    QCoro::Task<VaultListEntry> createNamedVault(QString name, QString id, QString) override {
        const auto ref = co_await _api.vaultsCreateNamedVault(id, name);
        co_return VaultListEntry{ref.id, ref.name};
    }
    QCoro::Task<void> renameVault(QString id, QString name) override {
        co_await _api.vaultsRenameVault(id, name);
    }
    QCoro::Task<void> setActiveVault(QString id) override {
        co_await _api.vaultsSetActiveVault(id);
    }
    QCoro::Task<void> deleteVault(QString id) override { co_await _api.vaultsDeleteVault(id); }
    QCoro::Task<QString> newVaultId() override { co_return co_await _api.vaultsNewVaultId(); }
    QCoro::Task<int> moveAllItems(QString from, QString to) override {
        co_return int(co_await _api.vaultMoveAllItems(from, to));
    }
    QCoro::Task<int> vaultItemCount(QString id) override {
        co_return int(co_await _api.vaultVaultItemCount(id));
    }
    QCoro::Task<QList<DeletedVaultEntry>> listDeletedVaults() override {
        QList<DeletedVaultEntry> out;
        for (const auto& v : co_await _api.vaultsListDeletedVaults())
            out.append({v.id, v.name, fromMs(v.deletedAt), int(v.itemCount)});
        co_return out;
    }
    QCoro::Task<QString> restoreDeletedVault(QString id) override {
        co_return co_await _api.vaultsRestoreDeletedVault(id);
    }
    QCoro::Task<void> purgeDeletedVault(QString id) override {
        co_await _api.vaultsPurgeDeletedVault(id);
    }
    QCoro::Task<QString> setupRecoveryKey() override {
        co_return co_await _api.vaultSetupRecoveryKey();
    }
    QCoro::Task<std::optional<QString>> accountFingerprint() override {
        co_return co_await _api.vaultsAccountFingerprint();
    }
    QCoro::Task<std::optional<QString>> masterPasswordHint() override {
        co_return co_await _api.vaultMasterPasswordHint();
    }
    QCoro::Task<void> setMasterPasswordHint(std::optional<QString> hint) override {
        co_await _api.vaultSetMasterPasswordHint(hint);
    }
    QCoro::Task<void> resetMasterPasswordWithRecoveryKey(QString key, QString password) override {
        co_await _api.vaultResetMasterPasswordWithRecoveryKey(key, password);
    }
    QCoro::Task<void> eraseLocalData() override { co_await _api.vaultResetLocalData(); }

private:
    bridge::VeltoBridgeApi& _api;
};

// Tracks the lock state around the core's calls, starting out locked. Unlocking and creating a
// vault change the state only after the core call returns, so a wrong password, reported as an
// exception, leaves it as it was.
class StandInAuthService final : public AuthService {
public:
    explicit StandInAuthService(bridge::VeltoBridgeApi& api) : _api(api) { setState(AuthLocked{}); }
    QCoro::Task<void> unlock(QString password) override {
        co_await _api.vaultUnlock(password);
        setState(AuthUnlocked{});
    }
    QCoro::Task<void> createVault(QString password) override {
        co_await _api.vaultCreateVault(password);
        setState(AuthUnlocked{});
    }
    QCoro::Task<void> bootstrapFromSync(SyncBootstrapRequest) override {
        throw std::runtime_error("AuthService not wired to FFI");
    }
    QCoro::Task<void> changeMasterPassword(QString current, QString next) override {
        co_await _api.vaultChangeMasterPassword(current, next);
        // A changed password ends in the locked state, as lock does, so the user has to unlock
        // again.
        setState(AuthLocked{true});
    }
    QCoro::Task<KeyRotationResult> changeMasterPasswordAndRotateKeys(QString, QString) override {
        throw std::runtime_error("AuthService not wired to FFI");
    }
    QCoro::Task<void> lock() override {
        // Marked locked whether or not the core call succeeds; a failure is passed on.
        std::exception_ptr failure;
        try {
            co_await _api.vaultLockVault();
        } catch (...) {
            // Takes in every kind of exception and keeps the original, so the caller gets the same
            // one after the state is set. Rethrowing right here would skip that step.
            failure = std::current_exception();
        }
        setState(AuthLocked{true});
        if (failure)
            std::rethrow_exception(failure);
    }

private:
    bridge::VeltoBridgeApi& _api;
};

// A free coroutine with its arguments by value: they are copied into its frame and stay valid
// across the wait. The captures of a lambda coroutine would be lost with the lambda.
QCoro::Task<QVariant> syncLockState(bridge::VeltoBridgeApi* api, state::Ref ref, QString method,
                                    QVariant) {
    // Other methods on the channel get an empty answer and change nothing.
    if (method != QLatin1String("syncLockState"))
        co_return QVariant();
    // The core is asked for the present state; the arguments sent by the host are not used.
    const bool unlocked = co_await api->vaultIsUnlocked();
    ref.set(isUnlockedProvider, unlocked);
    co_return QVariant();
}

class StandInPlatform final : public MainWindowPlatform {
public:
    StandInPlatform(bridge::VeltoBridgeApi& api, state::Ref ref)
        : _api(api), _ref(std::move(ref)) {}
    // The host re-sends the core's lock state after it changed outside the window.
    void attachHotkeys() override {
        // The handler captures the api pointer and its own copy of the ref instead of this object,
        // so it does not depend on the object's lifetime. It does need the bridge to stay alive.
        platform::HostChannel(_ref.read(hostMessengerProvider), QStringLiteral("tessaro/hotkey"))
            .setMethodCallHandler([api = &_api, ref = _ref](QString method, QVariant args) {
                return syncLockState(api, ref, std::move(method), std::move(args));
            });
    }
    QCoro::Task<std::optional<QList<VaultItem>>> allVaultItems() override {
        // The cast fails when the provider holds another kind of vault service. The answer is then
        // no value, which the caller can tell apart from an empty vault. The local pointer also
        // keeps the service alive while the core is working.
        auto service =
            std::dynamic_pointer_cast<StandInVaultService>(_ref.notifier(vaultServiceProvider));
        if (!service)
            co_return std::nullopt;
        co_return co_await service->listAllVaultItems();
    }
    void clearVaultOnLock() override {
        // With another kind of vault service this does nothing.
        if (auto service =
                std::dynamic_pointer_cast<StandInVaultService>(_ref.notifier(vaultServiceProvider)))
            service->clearOnLock();
    }

private:
    bridge::VeltoBridgeApi& _api;
    state::Ref _ref;
};

}  // namespace

// The factories keep a plain pointer to the bridge's api, so the bridge must outlive the container
// and the services built from it. The vault service and the platform also get the ref, since they
// read and set other providers.
std::vector<state::Override> coreStandInOverrides(bridge::VeltoBridge& bridge) {
    bridge::VeltoBridgeApi* api = &bridge.api();
    return {
        vaultServiceProvider.overrideWith([api](state::Ref ref) -> std::shared_ptr<VaultService> {
            return std::make_shared<StandInVaultService>(*api, ref.read(clockProvider), ref);
        }),
        vaultInfoServiceProvider.overrideWith(
            [api](state::Ref) -> std::shared_ptr<VaultInfoService> {
                return std::make_shared<StandInVaultInfoService>(*api);
            }),
        authServiceProvider.overrideWith([api](state::Ref) -> std::shared_ptr<AuthService> {
            return std::make_shared<StandInAuthService>(*api);
        }),
        mainWindowPlatformProvider.overrideWith(
            [api](state::Ref ref) -> std::shared_ptr<MainWindowPlatform> {
                return std::make_shared<StandInPlatform>(*api, ref);
            }),
    };
}

}  // namespace tessaro
