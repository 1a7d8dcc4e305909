#pragma once

// The back-end a sync configuration names, opened with its secrets.

#include <functional>
#include <memory>

#include "vault_core/lan/lan_service.h"
#include "vault_core/sync/sync_tables.h"
#include "vault_core/sync_stores/blob_store.h"
#include "vault_core/sync_stores/dropbox_store.h"

namespace core::sync {

struct BackendSettings {
    DropboxSettings dropbox;

    // The Dropbox addresses and app key from the environment (see DropboxSettings).
    static BackendSettings fromEnvironment();
};

struct BackendContext {
    const BackendSettings& settings;
    lan::LanService& lan;
    // Keeps secrets the back-end renewed (a new Dropbox access token).
    std::function<void(const SyncSecretValues&)> saveSecrets;
};

std::unique_ptr<BlobStore> openBackend(const SyncConfig& config, const SyncSecretValues& secrets,
                                       const BackendContext& context);

}  // namespace core::sync
