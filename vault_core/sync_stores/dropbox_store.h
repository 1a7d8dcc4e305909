#pragma once

// A folder in a Dropbox account as a sync location, over the Dropbox HTTP
// API (files/upload, files/download, files/list_folder, files/delete_v2).
// A revision ("rev") is a file's etag, so the index is replaced only over
// the revision that was read. An expired access token is renewed with the
// refresh token; credentials that no longer work are
// "sync_credentials_missing:Dropbox".

#include <functional>

#include "vault_core/sync_stores/blob_store.h"
#include "vault_core/sync_stores/http_client.h"

namespace core::sync {

// Where the Dropbox API is and which app this build signs in as. Each part
// can be set in the environment, so that a test (or another deployment)
// points the back-end elsewhere: TESSARO_DROPBOX_API_BASE,
// TESSARO_DROPBOX_CONTENT_BASE, TESSARO_DROPBOX_AUTHORIZE_URL,
// TESSARO_DROPBOX_APP_KEY, TESSARO_DROPBOX_REDIRECT_PORT.
struct DropboxSettings {
    std::string apiBase = "https://api.dropboxapi.com";
    std::string contentBase = "https://content.dropboxapi.com";
    std::string authorizeUrl = "https://www.dropbox.com/oauth2/authorize";
    std::string appKey;
    // The sign-in's redirect comes back to http://127.0.0.1:<port>/dropbox;
    // the port is registered with the Dropbox app (0: any free port).
    uint16_t redirectPort = 53682;

    static DropboxSettings fromEnvironment();
};

struct DropboxCredentials {
    std::string accessToken;
    std::optional<std::string> refreshToken;
};

// Asks the token endpoint; throws the credentials error when it refuses.
DropboxCredentials requestDropboxTokens(const DropboxSettings& settings, const std::string& form);

class DropboxStore : public BlobStore {
public:
    // `folder` is "" (the account's root) or "/Name".
    DropboxStore(DropboxSettings settings, std::string folder, DropboxCredentials credentials,
                 std::function<void(const DropboxCredentials&)> renewed);

    std::optional<Blob> get(const std::string& name) override;
    std::vector<std::optional<Blob>> getMany(const std::vector<std::string>& names) override;
    std::string put(const std::string& name, std::span<const uint8_t> data,
                    const Precondition& precondition) override;
    void putMany(const std::vector<NamedData>& files) override;
    std::vector<std::string> list(const std::string& prefix) override;
    std::vector<std::string> listTree(const std::string& prefix) override;
    void remove(const std::string& name) override;
    std::string describe() const override;

    // "" for the root, else "/Name" without a trailing "/"; invalidInput otherwise.
    static std::string normalizeFolder(const std::optional<std::string>& folder);

private:
    // What is directly in the folder `prefix` (list_folder and its continuations).
    FolderListing listing(const std::string& prefix);
    // Sends with the access token, renewing it once when it has expired.
    HttpResponse call(HttpClient& client, const std::string& url, std::vector<std::string> headers,
                      std::span<const uint8_t> body);
    std::optional<Blob> get(HttpClient& client, const std::string& name);
    std::string put(HttpClient& client, const std::string& name, std::span<const uint8_t> data,
                    const Precondition& precondition);
    std::string pathOf(const std::string& name) const;
    [[noreturn]] void fail(const HttpResponse& r, const std::string& doing);

    DropboxSettings _settings;
    std::string _folder;
    std::mutex _mutex;
    DropboxCredentials _credentials;  // guarded by _mutex
    std::function<void(const DropboxCredentials&)> _renewed;
    HttpClientPool _pool;
};

}  // namespace core::sync
