#pragma once

// Sync as the core's calls see it: configuring the back-end of a vault, runs
// with and without the user's conflict decisions, the status, turning sync
// off, republishing the index, joining a vault from a sync location at first
// start, adopting another account's vault found there, rejoining after a key
// rotation on another device, the Dropbox sign-in and the LAN server.
//
// Thread-safe. Runs of one vault take turns; everything that changes the
// configuration is one transaction. The vault id of every call is optional
// (absent: the active vault).

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "vault_core/account/account.h"
#include "vault_core/derivation/costly_derivation.h"
#include "vault_core/items/items.h"
#include "vault_core/lan/lan_service.h"
#include "vault_core/sync/backend_factory.h"
#include "vault_core/sync/dropbox_oauth.h"
#include "vault_core/sync/sync_engine.h"

namespace core::sync {

using OptionalText = std::optional<std::string>;
using SyncStatus = wire::schema::SyncStatusDto<wire::schema::StdSide>;
using BootstrapResult = wire::schema::BootstrapResult<wire::schema::StdSide>;
using AdoptResult = wire::schema::AdoptResult<wire::schema::StdSide>;
using DropboxTokens = wire::schema::DropboxTokensDto<wire::schema::StdSide>;
using LanServerInfo = wire::schema::LanServerInfoDto<wire::schema::StdSide>;

struct BootstrapRequest {
    std::string provider;
    OptionalText folder;
    OptionalText webdavUrl;
    OptionalText webdavUser;
    OptionalText webdavFingerprint;
    OptionalText lanHost;
    std::optional<uint16_t> lanPort;
    OptionalText lanFingerprint;
    OptionalText lanCode;
    OptionalText lanToken;
    SyncSecretValues secrets;
    std::string masterPassword;
    // The vault to join when the location holds several.
    OptionalText targetVault;
};

struct SyncServiceOptions {
    BackendSettings backends = BackendSettings::fromEnvironment();
    lan::LanOptions lan = lan::LanOptions::fromEnvironment();
    EngineHooks hooks;
    // Where a join's costly key derivation waits for the user's agreement: the core's; one of
    // the service's own when none is given.
    derivation::Derivations* derivations = nullptr;
};

class SyncService {
public:
    SyncService(Account& account, items::Items& items, SyncServiceOptions options = {});
    ~SyncService();
    SyncService(const SyncService&) = delete;
    SyncService& operator=(const SyncService&) = delete;

    // --- configuration; each replaces the vault's configuration
    void configureFolder(const std::string& provider, const std::string& folder,
                         const OptionalText& strategy, const OptionalText& vaultId);
    void configureWebdav(const std::string& url, const std::string& username,
                         const OptionalText& password, const OptionalText& fingerprint,
                         const OptionalText& strategy, const OptionalText& vaultId);
    // Checks the settings without keeping them.
    void testWebdav(const std::string& url, const std::string& username,
                    const std::string& password, const OptionalText& fingerprint);
    void configureDropbox(const std::string& accessToken, const OptionalText& refreshToken,
                          const OptionalText& folder, const OptionalText& strategy,
                          const OptionalText& vaultId);
    void configureLanPaired(const std::string& host, uint16_t port, const std::string& fingerprint,
                            const std::string& token, const OptionalText& strategy,
                            const OptionalText& vaultId);
    void disable(const OptionalText& vaultId);
    // Works while locked.
    SyncStatus status(const OptionalText& vaultId);
    void resetRemoteIndexAnchor(const OptionalText& vaultId);

    // --- runs
    SyncLog syncNow(const OptionalText& vaultId, const Decisions& decisions = {});

    // --- joining, adopting, rejoining
    BootstrapResult bootstrap(const BootstrapRequest& request);
    AdoptResult adoptRemoteVaultAndMerge(const std::string& masterPassword,
                                         const OptionalText& vaultId);
    RejoinResult rejoinRekeyedVault(const std::string& masterPassword, const OptionalText& vaultId);

    // --- what is kept beside the vault at its location (shared vaults)
    // The back-end the vault syncs with, opened with its secrets; null while
    // it does not sync (or before the first vault). For a caller that holds
    // `session` (sessions do not nest): the secrets are read, and renewed
    // ones kept, with it, so the store must not outlive that hold.
    std::unique_ptr<BlobStore> openLocation(const Session& session, const OptionalText& vaultId);
    // The vault whose location shared vaults use: the active vault when it syncs, else the
    // first vault of the account that was set up to sync; none when no vault syncs.
    OptionalText sharingVault();

    // --- Dropbox sign-in
    DropboxOAuth& dropbox() { return _dropbox; }

    // --- the LAN server and pairing
    // Starts (or restarts) the server for the vault's folder and opens a
    // pairing window with a fresh code. Without a folder and without sync,
    // the vault syncs into a folder of its own that the server shares
    // ("lan_share").
    LanServerInfo startLanServer(const OptionalText& folder, const OptionalText& vaultId);
    void stopLanServer(const OptionalText& vaultId);
    lan::LanService& lan() { return *_lan; }
    derivation::Derivations& derivations() { return _derivations; }

private:
    struct VaultRun;

    std::string strategyOf(const OptionalText& strategy);
    void save(const std::string& vaultId, SyncConfig config, const SyncSecretValues& secrets);
    std::unique_ptr<BlobStore> openStore(const SyncConfig& config);
    std::mutex& runMutex(const std::string& vaultId);
    SyncConfig requireConfig(const std::string& vaultId);
    // The key file at the location and the account key it holds under `password`.
    struct RemoteKeys;
    RemoteKeys openRemoteKeys(BlobStore& store, const std::string& password);
    std::filesystem::path backupPath(const char* what);
    // Backs the store up, takes the keys over in one transaction with
    // `alsoInTransaction`, checks that every item of the vault opens with
    // them, and puts the backup back (locked, as before) when anything failed
    // after the commit.
    void takeOverWithBackup(
        const std::filesystem::path& backup, const std::string& vaultId, const PortableKeys& keys,
        crypto::SecretBytes accountKey, crypto::SecretBytes vaultKey,
        const std::function<void(store::Database&, const Session&)>& alsoInTransaction);

    Account& _account;
    items::Items& _items;
    SyncServiceOptions _options;
    std::unique_ptr<derivation::Derivations> _ownDerivations;
    derivation::Derivations& _derivations;
    DropboxOAuth _dropbox;
    std::unique_ptr<lan::LanService> _lan;
    std::mutex _mutex;
    std::map<std::string, std::unique_ptr<std::mutex>> _runMutexes;  // guarded by _mutex
};

}  // namespace core::sync
