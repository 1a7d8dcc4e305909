/*
 * Turns a sync configuration and its secrets into an open blob store, picked by the provider
 * string. Absent locations, user names and WebDAV passwords are passed on as empty strings, while
 * absent Dropbox or LAN credentials raise credentialsMissing before a store is built. An unknown
 * provider ends in an invalid-input error.
 */
#include "vault_core/sync/backend_factory.h"

#include "vault_core/common/core_error.h"
#include "vault_core/sync_stores/folder_store.h"
#include "vault_core/sync_stores/sync_errors.h"
#include "vault_core/sync_stores/webdav_store.h"

namespace core::sync {

BackendSettings BackendSettings::fromEnvironment() {
    return {DropboxSettings::fromEnvironment()};
}

std::unique_ptr<BlobStore> openBackend(const SyncConfig& config, const SyncSecretValues& secrets,
                                       const BackendContext& context) {
    const std::string& p = config.provider;
    if (p == kLocalFolder || p == kIcloud || p == kLanShare)
        return std::make_unique<FolderStore>(config.location.value_or(""));
    if (p == kWebdav) {
        return std::make_unique<WebdavStore>(
            WebdavSettings{config.location.value_or(""), config.username.value_or(""),
                           secrets.password.value_or(""), config.certFingerprint});
    }
    if (p == kDropbox) {
        if (!secrets.accessToken || secrets.accessToken->empty())
            throw errors::credentialsMissing("Dropbox");
        // The callback goes into the store, which outlives this call, so it holds its own copies
        // of the save function and the secrets instead of references into the arguments.
        auto save = context.saveSecrets;
        SyncSecretValues kept = secrets;
        return std::make_unique<DropboxStore>(
            context.settings.dropbox, config.location.value_or(""),
            DropboxCredentials{*secrets.accessToken, secrets.refreshToken},
            [save, kept](const DropboxCredentials& renewed) mutable {
                // The two tokens are replaced and the other secrets go back to save as they were.
                // The lambda is mutable so that kept carries over from one renewal to the next.
                kept.accessToken = renewed.accessToken;
                kept.refreshToken = renewed.refreshToken;
                if (save)
                    save(kept);
            });
    }
    if (p == kLan) {
        if (!secrets.lanToken || !config.lanHost || !config.lanPort || !config.lanFingerprint)
            throw errors::credentialsMissing("LAN");
        return std::make_unique<lan::LanClientStore>(
            lan::LanEndpoint{*config.lanHost, *config.lanPort, *config.lanFingerprint},
            *secrets.lanToken);
    }
    throw CoreError::invalidInput("the sync method " + p + " is not offered by this version");
}

}  // namespace core::sync
