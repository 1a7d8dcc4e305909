// The sync module: configuring the back-end, runs, the status, the Dropbox
// sign-in and joining a vault from a sync location; and the sync_adopt
// module: adopting the vault found at the sync location.

#include <functional>

#include "vault_core/ffi/calls.h"
#include "vault_core/sharing/shared_content.h"
#include "vault_core/sync/sync_service.h"

namespace ffi {
namespace {

using core::sync::SyncService;
using OptionalText = std::optional<std::string>;
using Side = wire::schema::StdSide;
using SyncStatusDto = wire::schema::SyncStatusDto<Side>;
using SyncLogDto = wire::schema::SyncLogDto<Side>;
using DropboxTokensDto = wire::schema::DropboxTokensDto<Side>;
using SyncSecrets = wire::schema::SyncSecrets<Side>;
using BootstrapResult = wire::schema::BootstrapResult<Side>;
using AdoptResult = wire::schema::AdoptResult<Side>;

// Connects the bridge's sync calls to the core's sync service and merges in the state of shared
// vaults. Configuring, testing, joining and adopting pass straight through, apart from copying
// fields between the bridge's types and the core's. Two paths do more: getSyncStatus builds a
// shared vault's status from that of its home location, and both sync calls go through
// withSharedItems, which syncs the shared items first and then adds their counts to the log of the
// vault's own run.
class SyncCalls {
public:
    explicit SyncCalls(const CoreParts& core) : _core(core) {}

    SyncService& sync() { return _core.sync; }

    // Cuts the core's credentials down to the two tokens the bridge type carries, access token
    // first. Both calls that end a sign-in, the submitted code and the wait, use it.
    DropboxTokensDto tokensOf(const core::sync::DropboxCredentials& c) {
        return {c.accessToken, c.refreshToken};
    }

    // The request is filled field by field, because the bridge and the core have separate types.
    // Absent options stay absent, so the service can tell them from empty texts. The unnamed vault
    // id is read but not used: the vault to join is chosen by targetVault alone.
    BootstrapResult bootstrapVaultFromSync(
        const std::string& provider, const OptionalText& folder, const OptionalText& webdavUrl,
        const OptionalText& webdavUser, const OptionalText& webdavFingerprint,
        const OptionalText& lanHost, const std::optional<uint16_t>& lanPort,
        const OptionalText& lanFingerprint, const OptionalText& lanCode,
        const OptionalText& lanToken, const SyncSecrets& secrets, const std::string& masterPassword,
        const OptionalText& /*vaultId*/, const OptionalText& targetVault) {
        core::sync::BootstrapRequest r;
        r.provider = provider;
        r.folder = folder;
        r.webdavUrl = webdavUrl;
        r.webdavUser = webdavUser;
        r.webdavFingerprint = webdavFingerprint;
        r.lanHost = lanHost;
        r.lanPort = lanPort;
        r.lanFingerprint = lanFingerprint;
        r.lanCode = lanCode;
        r.lanToken = lanToken;
        // The nested secrets are copied one by one too. A secret added to the bridge type reaches
        // the service only when a line is added here.
        r.secrets.password = secrets.password;
        r.secrets.accessToken = secrets.accessToken;
        r.secrets.refreshToken = secrets.refreshToken;
        r.masterPassword = masterPassword;
        r.targetVault = targetVault;
        return sync().bootstrap(r);
    }

    void configureDropbox(const std::string& accessToken, const OptionalText& refreshToken,
                          const OptionalText& folder, const OptionalText& strategy,
                          const OptionalText& vaultId) {
        sync().configureDropbox(accessToken, refreshToken, folder, strategy, vaultId);
    }

    void configureIcloudSync(const std::string& folder, const OptionalText& strategy,
                             const OptionalText& vaultId) {
        // The same call as for a local folder; the provider constant is the sole difference
        // between the two.
        sync().configureFolder(core::sync::kIcloud, folder, strategy, vaultId);
    }

    void configureLocalSync(const std::string& folder, const OptionalText& strategy,
                            const OptionalText& vaultId) {
        sync().configureFolder(core::sync::kLocalFolder, folder, strategy, vaultId);
    }

    // The password is optional here but required by testWebdavConnection, so a caller can
    // configure without sending one, but can't test without it.
    void configureWebdavSync(const std::string& url, const std::string& username,
                             const OptionalText& password, const OptionalText& fingerprint,
                             const OptionalText& strategy, const OptionalText& vaultId) {
        sync().configureWebdav(url, username, password, fingerprint, strategy, vaultId);
    }

    void disableSync(const OptionalText& vaultId) { sync().disable(vaultId); }

    void dropboxOauthCancel() { sync().dropbox().cancel(); }

    // The sign-in spans several calls: this one begins it, and the tokens come from
    // dropboxOauthSubmitCode or from dropboxOauthWait.
    std::string dropboxOauthStart() { return sync().dropbox().start(); }

    DropboxTokensDto dropboxOauthSubmitCode(const std::string& code, const std::string& state) {
        return tokensOf(sync().dropbox().submitCode(code, state));
    }

    DropboxTokensDto dropboxOauthWait() { return tokensOf(sync().dropbox().wait()); }

    // A shared vault's items sync where the account's own vault syncs: its status is that
    // location's, with the runs of the shared items.
    SyncStatusDto getSyncStatus(const OptionalText& vaultId) {
        core::Account& account = _core.account;
        // Checked before resolveVaultId, so that a device without an account still gets a status
        // and no lookup is tried.
        if (!account.accountExists())
            return sync().status(vaultId);
        // The resolved id is what isShared and the comparison with home need. The plain status
        // calls get the selector as it came.
        const std::string vault = account.resolveVaultId(vaultId);
        core::sharing::SharedContent& shared = _core.sharedContent;
        if (!shared.isShared(vault))
            return sync().status(vaultId);
        const auto home = sync().sharingVault();
        // Off in two cases: there is no vault whose location carries the sharing, or that vault is
        // this very one, which can't be its own home.
        if (!home || *home == vault) {
            SyncStatusDto off;
            off.state = "off";
            return off;
        }
        // Starts from the home vault's status to keep what describes the location, then replaces
        // what describes runs, since those are about other items.
        SyncStatusDto st = sync().status(home);
        st.lastSuccessAt = shared.lastSuccessAt();
        st.lastError = shared.lastError();
        st.lastErrorAt = st.lastError ? std::optional<int64_t>(account.now()) : std::nullopt;
        // The home vault's warnings and pending count concern its own items and would mislead on
        // the shared vault's page.
        st.warnings.clear();
        st.pendingCount = 0;
        // An error outranks an earlier success. With a success and an error the state is "error",
        // with a success alone "synced", and with neither "waiting".
        st.state = st.lastError ? "error" : st.lastSuccessAt ? "synced" : "waiting";
        return st;
    }

    // Every sync also brings the shared vaults' items up to date; a shared vault's own sync is
    // only that.
    SyncLogDto withSharedItems(const OptionalText& vaultId,
                               const std::function<SyncLogDto()>& ownSync) {
        core::Account& account = _core.account;
        // Taken before syncAll, so that a shared vault's log covers the time its items took.
        const int64_t started = account.now();
        // Covers the shared vaults together, whichever vault was asked for. It comes first, so if
        // it throws, the vault's own sync does not start.
        const core::sharing::ContentSyncResult shared = _core.sharedContent.syncAll();
        const std::string vault = account.resolveVaultId(vaultId);
        SyncLogDto log;
        if (_core.sharedContent.isShared(vault)) {
            log.startedAt = started;
            log.finishedAt = account.now();
            // A starting value for a run without a sync of its own; the check at the end clears it
            // when shared items moved.
            log.noChanges = true;
        } else {
            // Replaces the whole log, times included, so the shared counts may be added only after
            // this.
            log = ownSync();
        }
        // Added, not assigned, to keep the own run's numbers: with 2 uploads of its own and 1
        // shared, the log says 3.
        log.uploaded += shared.uploaded;
        log.downloaded += shared.downloaded;
        log.localTrashed += shared.removedHere;
        log.remoteTrashed += shared.removedThere;
        log.autoResolved += shared.conflicts;
        for (const auto& w : shared.warnings)
            log.warnings.push_back(w);
        // Only moved or trashed items count as changes: 0 uploaded, 1 downloaded and 0 trashed
        // gives 1 and clears the flag, while conflicts or warnings alone leave it. The flag is
        // never set here, so changes of the own run stay reported.
        if (shared.uploaded + shared.downloaded + shared.removedHere + shared.removedThere > 0)
            log.noChanges = false;
        return log;
    }

    void resetRemoteIndexAnchor(const OptionalText& vaultId) {
        sync().resetRemoteIndexAnchor(vaultId);
    }

    SyncLogDto syncNow(const OptionalText& vaultId) {
        // Capturing by reference is enough, because withSharedItems calls the function before it
        // returns and does not keep it.
        return withSharedItems(vaultId, [&] { return sync().syncNow(vaultId); });
    }

    SyncLogDto syncNowWithDecisions(
        const OptionalText& vaultId,
        const std::vector<std::pair<std::string, std::string>>& decisions) {
        // For a shared vault this function is not called, so the decisions play no part there.
        return withSharedItems(vaultId, [&] { return sync().syncNow(vaultId, decisions); });
    }

    void testWebdavConnection(const std::string& url, const std::string& username,
                              const std::string& password, const OptionalText& fingerprint) {
        sync().testWebdav(url, username, password, fingerprint);
    }

    AdoptResult adoptRemoteVaultAndMerge(const std::string& masterPassword,
                                         const OptionalText& vaultId) {
        return sync().adoptRemoteVaultAndMerge(masterPassword, vaultId);
    }

private:
    const CoreParts _core;
};

}  // namespace

void registerSyncCalls(Registry& registry, const CoreParts& core) {
    const auto calls = std::make_shared<SyncCalls>(core);
    registry.add(fn::sync::bootstrapVaultFromSync,
                 typed(calls, &SyncCalls::bootstrapVaultFromSync));
    registry.add(fn::sync::configureDropbox, typed(calls, &SyncCalls::configureDropbox));
    registry.add(fn::sync::configureIcloudSync, typed(calls, &SyncCalls::configureIcloudSync));
    registry.add(fn::sync::configureLocalSync, typed(calls, &SyncCalls::configureLocalSync));
    registry.add(fn::sync::configureWebdavSync, typed(calls, &SyncCalls::configureWebdavSync));
    registry.add(fn::sync::disableSync, typed(calls, &SyncCalls::disableSync));
    registry.add(fn::sync::dropboxOauthCancel, typed(calls, &SyncCalls::dropboxOauthCancel));
    registry.add(fn::sync::dropboxOauthStart, typed(calls, &SyncCalls::dropboxOauthStart));
    registry.add(fn::sync::dropboxOauthSubmitCode,
                 typed(calls, &SyncCalls::dropboxOauthSubmitCode));
    registry.add(fn::sync::dropboxOauthWait, typed(calls, &SyncCalls::dropboxOauthWait));
    registry.add(fn::sync::getSyncStatus, typed(calls, &SyncCalls::getSyncStatus));
    registry.add(fn::sync::resetRemoteIndexAnchor,
                 typed(calls, &SyncCalls::resetRemoteIndexAnchor));
    registry.add(fn::sync::syncNow, typed(calls, &SyncCalls::syncNow));
    registry.add(fn::sync::syncNowWithDecisions, typed(calls, &SyncCalls::syncNowWithDecisions));
    registry.add(fn::sync::testWebdavConnection, typed(calls, &SyncCalls::testWebdavConnection));
    // Belongs to another module of the bridge but uses the same instance as the sync calls.
    registry.add(fn::sync_adopt::adoptRemoteVaultAndMerge,
                 typed(calls, &SyncCalls::adoptRemoteVaultAndMerge));
}

}  // namespace ffi
