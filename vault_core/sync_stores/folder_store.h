#pragma once

// A folder as a sync location: a local folder, a folder that a cloud drive
// keeps in step (iCloud Drive, Dropbox, OneDrive), or the folder this desktop
// serves on the local network.
//
// Every file appears whole: it is written to a temporary file in its folder
// and renamed over the name. A write with a precondition (the index, the key
// file) holds an advisory lock on the folder while it compares and writes,
// and is synced to disk before it returns, so concurrent writers on this
// machine (this process, the LAN server, another core) never lose one
// another's commit. flush() syncs the whole file system of the folder, so
// the many small files of a run cost one sync instead of one each.
//
// The folder itself must exist: a missing one (an unmounted drive) is
// "backend unavailable" rather than created anew under the mount point.

#include <filesystem>

#include "vault_core/sync_stores/blob_store.h"

namespace core::sync {

class FolderStore : public BlobStore {
public:
    explicit FolderStore(std::filesystem::path root);

    // Creates the folder when its parent exists; invalidInput otherwise.
    static void prepare(const std::filesystem::path& root);

    std::optional<Blob> get(const std::string& name) override;
    std::string put(const std::string& name, std::span<const uint8_t> data,
                    const Precondition& precondition) override;
    std::vector<std::string> list(const std::string& prefix) override;
    std::vector<std::string> listTree(const std::string& prefix) override;
    void remove(const std::string& name) override;
    void flush() override;
    std::string describe() const override;

    const std::filesystem::path& root() const { return _root; }

private:
    void requireRoot() const;
    [[noreturn]] void fail(const std::string& doing, int error) const;

    std::filesystem::path _root;
};

}  // namespace core::sync
