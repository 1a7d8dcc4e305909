#pragma once

// A WebDAV folder as a sync location (RFC 4918: GET, PUT with If-Match /
// If-None-Match, PROPFIND, MKCOL, DELETE). Missing folders are created on
// the way; one that cannot be is reported with the words the screens look
// for ("无法自动创建"). 401 is invalidCredentials, 507 a full server.

#include <mutex>
#include <set>

#include "vault_core/sync_stores/blob_store.h"
#include "vault_core/sync_stores/http_client.h"

namespace core::sync {

struct WebdavSettings {
    std::string url;  // of the sync folder
    std::string username;
    std::string password;
    std::optional<std::string> fingerprint;  // normalised (normalizeFingerprint)
};

class WebdavStore : public BlobStore {
public:
    explicit WebdavStore(WebdavSettings settings);

    // Checks the address and the credentials, and that the folder exists or
    // can be made: what a connection test promises before anything is kept.
    void check();

    std::optional<Blob> get(const std::string& name) override;
    std::vector<std::optional<Blob>> getMany(const std::vector<std::string>& names) override;
    std::string put(const std::string& name, std::span<const uint8_t> data,
                    const Precondition& precondition) override;
    void putMany(const std::vector<NamedData>& files) override;
    std::vector<std::string> list(const std::string& prefix) override;
    std::vector<std::string> listTree(const std::string& prefix) override;
    void remove(const std::string& name) override;
    std::string describe() const override;

    // The folder URL as stored: http(s), ending with "/"; invalidInput otherwise.
    static std::string normalizeUrl(const std::string& url);

private:
    // What is directly in the folder `prefix` (one PROPFIND, depth 1).
    FolderListing listing(const std::string& prefix);
    std::optional<Blob> get(HttpClient& client, const std::string& name);
    std::string put(HttpClient& client, const std::string& name, std::span<const uint8_t> data,
                    const Precondition& precondition);
    // Makes the folders of `path` (relative, ending with "/") that are missing.
    void makeFolders(HttpClient& client, const std::string& path);
    [[noreturn]] void fail(const HttpResponse& r, const std::string& doing);

    WebdavSettings _settings;
    HttpClientPool _pool;
    std::mutex _makingFolders;
    std::mutex _mutex;
    std::set<std::string> _folders;  // known to exist, guarded by _mutex
};

}  // namespace core::sync
