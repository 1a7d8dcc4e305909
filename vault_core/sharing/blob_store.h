#pragma once

// Named blobs at a sync location, the one thing shared vaults need of it:
// put, get, list and delete. The sync engine serves this over its back-ends;
// FolderBlobStore serves it over a plain folder (a shared or synchronised
// directory).
//
// Names are relative paths of segments made of letters, digits, '.', '-'
// and '_' (no empty, "." or ".." segment), so a name can never leave the
// location. Failures throw CoreError (io, unavailable).

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace core::sharing {

class BlobStore {
public:
    virtual ~BlobStore() = default;
    // Replaces the blob atomically (a reader sees the old or the new one).
    virtual void put(const std::string& name, std::span<const uint8_t> content) = 0;
    virtual std::optional<std::vector<uint8_t>> get(const std::string& name) = 0;
    // The names under `prefix` (which ends with '/'), sorted, at any depth.
    virtual std::vector<std::string> list(const std::string& prefix) = 0;
    // Deleting a missing blob succeeds.
    virtual void remove(const std::string& name) = 0;
};

// Throws invalidInput unless `name` is a blob name as described above.
void checkBlobName(std::string_view name);

class FolderBlobStore : public BlobStore {
public:
    // The largest blob read back.
    static constexpr size_t kMaxBlobBytes = 256u * 1024 * 1024;

    explicit FolderBlobStore(std::filesystem::path root);
    void put(const std::string& name, std::span<const uint8_t> content) override;
    std::optional<std::vector<uint8_t>> get(const std::string& name) override;
    std::vector<std::string> list(const std::string& prefix) override;
    void remove(const std::string& name) override;

private:
    std::filesystem::path _root;
};

}  // namespace core::sharing
