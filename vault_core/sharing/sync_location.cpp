#include "vault_core/sharing/sync_location.h"

#include "vault_core/common/core_error.h"

namespace core::sharing {

StorageResolver syncFolderOf(sync::SyncService& sync) {
    return [&sync]() -> std::shared_ptr<BlobStore> {
        std::optional<std::string> folder;
        try {
            // Read from the configuration alone: no session needed, so this may run while the
            // caller holds one.
            folder = sync.status(std::nullopt).localPath;
        } catch (const CoreError& e) {
            // No account or no active vault yet: nothing syncs.
            if (e.kind() != CoreError::Kind::notFound)
                throw;
        }
        if (!folder || folder->empty())
            return nullptr;
        return std::make_shared<FolderBlobStore>(*folder);
    };
}

}  // namespace core::sharing
