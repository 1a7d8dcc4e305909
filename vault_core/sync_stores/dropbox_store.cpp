/*
 * Turns the blob operations into POST requests to the Dropbox HTTP API. Transfers run on clients
 * handed out by _pool; the private get and put handle one file each, and call() sends their
 * requests with the current access token. The caller picks out the failures that are ordinary
 * results (a missing file, a conflict) by their error summary and leaves the rest to fail(), which
 * throws. The credentials are shared by parallel transfers, so they are read and replaced under
 * _mutex.
 */
#include "vault_core/sync_stores/dropbox_store.h"

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "vault_core/common/bounded_json.h"
#include "vault_core/common/core_error.h"
#include "vault_core/sync_stores/sync_errors.h"

#ifndef TESSARO_DROPBOX_APP_KEY
#define TESSARO_DROPBOX_APP_KEY ""
#endif

namespace core::sync {

using nlohmann::json;

namespace {

constexpr const char* kProvider = "Dropbox";

// A variable set to nothing counts as unset, so it cannot blank out a default.
std::string env(const char* name, std::string fallback) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != 0 ? std::string(v) : std::move(fallback);
}

// Request paths are appended with their own leading '/', so a slash left here would double it.
std::string trimmedBase(std::string base) {
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    return base;
}

// Only a view of `s`: the string must outlive the request, which is why callers keep the body in a
// named variable.
std::span<const uint8_t> bytesOf(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// An answer of the Dropbox API as JSON (null when it is not, or is larger or deeper than any
// answer: a listing page holds at most a few thousand entries).
template <class Text>
json answerOf(const Text& text) {
    // Text that does not parse ends up as a null value instead of an exception, so callers test
    // is_object() before they look at members.
    return parseBoundedJson(
               std::string_view(reinterpret_cast<const char*>(text.data()), text.size()),
               {.maxBytes = size_t{16} * 1024 * 1024})
        .value_or(json());
}

// The "error_summary" of an API error answer ("path/not_found/..").
std::string errorSummary(const HttpResponse& r) {
    // Empty for a body that is not such JSON, for example an HTML page from a proxy; the callers'
    // tests on the summary then fail and the HTTP status decides.
    const auto j = answerOf(r.body);
    if (j.is_object() && j.contains("error_summary") && j["error_summary"].is_string())
        return j["error_summary"].get<std::string>();
    return {};
}

bool startsWith(const std::string& s, const char* prefix) {
    // A backward search from position 0 can only match there, so this is a prefix test.
    return s.rfind(prefix, 0) == 0;
}

}  // namespace

DropboxSettings DropboxSettings::fromEnvironment() {
    DropboxSettings s;
    s.apiBase = trimmedBase(env("TESSARO_DROPBOX_API_BASE", s.apiBase));
    s.contentBase = trimmedBase(env("TESSARO_DROPBOX_CONTENT_BASE", s.contentBase));
    s.authorizeUrl = env("TESSARO_DROPBOX_AUTHORIZE_URL", s.authorizeUrl);
    s.appKey = env("TESSARO_DROPBOX_APP_KEY", TESSARO_DROPBOX_APP_KEY);
    const std::string port = env("TESSARO_DROPBOX_REDIRECT_PORT", "");
    if (!port.empty()) {
        char* end = nullptr;
        // The whole text must be a number in range: "8080x" stops at the x and "70000" is too
        // large, so both leave the default port in place.
        const long p = std::strtol(port.c_str(), &end, 10);
        if (end != nullptr && *end == 0 && p >= 0 && p <= 65535)
            s.redirectPort = static_cast<uint16_t>(p);
    }
    return s;
}

DropboxCredentials requestDropboxTokens(const DropboxSettings& settings, const std::string& form) {
    // Uses a client of its own, not one from a store's pool, so call() can renew a token while its
    // transfer still occupies a pooled client.
    HttpClient client({});
    const auto r = client.send({"POST",
                                settings.apiBase + "/oauth2/token",
                                {"Content-Type: application/x-www-form-urlencoded"},
                                bytesOf(form)});
    // OAuth reports an expired or revoked grant as a 400, so that status asks for a new sign-in
    // just as a 401 does.
    if (r.status == 400 || r.status == 401)
        throw errors::credentialsMissing(kProvider);
    if (r.status != 200) {
        throw errors::backendUnavailable("Dropbox answered HTTP " + std::to_string(r.status) +
                                         " to the sign-in");
    }
    const auto j = answerOf(r.body);
    if (!j.is_object() || !j.contains("access_token") || !j["access_token"].is_string())
        throw CoreError::corrupted("Dropbox answered the sign-in with something else than tokens");
    DropboxCredentials out;
    out.accessToken = j["access_token"].get<std::string>();
    // Optional, because the answer to a renewal may leave it out; call() then carries the old one
    // over.
    if (j.contains("refresh_token") && j["refresh_token"].is_string())
        out.refreshToken = j["refresh_token"].get<std::string>();
    return out;
}

// Trailing slashes go first, then a leading one is added: "Apps/Vault//" becomes "/Apps/Vault",
// while "/" and no folder at all become "". pathOf() relies on this form.
std::string DropboxStore::normalizeFolder(const std::optional<std::string>& folder) {
    if (!folder)
        return {};
    std::string f = *folder;
    while (!f.empty() && f.back() == '/')
        f.pop_back();
    if (f.empty())
        return {};
    if (f.front() != '/')
        f.insert(f.begin(), '/');
    // The leading '/' is in place by now, so a path such as "../x" is caught here as "/../x".
    if (f.find("//") != std::string::npos || f.find("/../") != std::string::npos ||
        f.ends_with("/..") || f.find_first_of("\r\n\\") != std::string::npos) {
        throw CoreError::invalidInput("the Dropbox folder is not a folder path like /Tessaro");
    }
    return f;
}

DropboxStore::DropboxStore(DropboxSettings settings, std::string folder,
                           DropboxCredentials credentials,
                           std::function<void(const DropboxCredentials&)> renewed)
    : _settings(std::move(settings)),
      _folder(std::move(folder)),
      _credentials(std::move(credentials)),
      _renewed(std::move(renewed)),
      _pool(HttpOptions{}, 4) {}

std::string DropboxStore::describe() const {
    return "the Dropbox folder " + (_folder.empty() ? std::string("/") : _folder);
}

std::string DropboxStore::pathOf(const std::string& name) const {
    // With the root as "", the name "a/b" gives "/a/b"; a root kept as "/" would give "//a/b".
    return _folder + "/" + name;
}

// Callers deal with the statuses they expect before coming here, as every path through this method
// throws. The order of the tests matters, since the first match picks the error the user sees.
void DropboxStore::fail(const HttpResponse& r, const std::string& doing) {
    const std::string summary = errorSummary(r);
    if (r.status == 401)
        throw errors::credentialsMissing(kProvider);
    // Dropbox reports a lack of space on an upload as a 409 whose summary names it, so the text is
    // searched as well as the status.
    if (r.status == 507 || summary.find("insufficient_space") != std::string::npos) {
        throw CoreError::io("your Dropbox is full while " + doing +
                            "; free some space there and sync again");
    }
    if (r.status == 403 || summary.find("no_write_permission") != std::string::npos) {
        throw CoreError::io("Dropbox refused " + doing + "; check the folder's permissions");
    }
    // Rate limits and server errors pass with time, so they count as an unreachable location and
    // not as a refused write.
    if (r.status == 429 || r.status >= 500) {
        throw errors::backendUnavailable("Dropbox answered HTTP " + std::to_string(r.status) +
                                         " while " + doing);
    }
    throw CoreError::io("Dropbox answered HTTP " + std::to_string(r.status) + " while " + doing +
                        (summary.empty() ? std::string() : ": " + summary));
}

HttpResponse DropboxStore::call(HttpClient& client, const std::string& url,
                                std::vector<std::string> headers, std::span<const uint8_t> body) {
    // At most two rounds: a 401 in the first leads to a retry with a newer token, and the answer
    // of the second is returned whatever it is.
    for (int round = 0;; ++round) {
        std::string token;
        {
            // The token is copied so that the lock is not held while sending; otherwise parallel
            // transfers would wait for one another.
            std::lock_guard lock(_mutex);
            token = _credentials.accessToken;
        }
        std::vector<std::string> h = headers;
        h.push_back("Authorization: Bearer " + token);
        auto r = client.send({"POST", url, h, body});
        count(body.size(), r.body.size());
        if (r.status != 401 || round > 0)
            return r;
        // Held during the whole renewal. When several transfers get a 401 for the same token, one
        // renews it; the others wait here, then see a different token and just send again.
        std::lock_guard lock(_mutex);
        if (_credentials.accessToken != token)
            continue;  // renewed by another transfer meanwhile
        if (!_credentials.refreshToken || _settings.appKey.empty())
            throw errors::credentialsMissing(kProvider);
        DropboxCredentials fresh = requestDropboxTokens(
            _settings,
            "grant_type=refresh_token&refresh_token=" + urlEncode(*_credentials.refreshToken) +
                "&client_id=" + urlEncode(_settings.appKey));
        // Without this the next expiry would find no refresh token and force a new sign-in.
        if (!fresh.refreshToken)
            fresh.refreshToken = _credentials.refreshToken;
        _credentials = fresh;
        // Runs with _mutex held, so the callback must not start a transfer on this store: call()
        // would try to lock the same mutex and hang.
        if (_renewed)
            _renewed(_credentials);
    }
}

std::optional<Blob> DropboxStore::get(HttpClient& client, const std::string& name) {
    checkName(name);
    const std::string arg = json{{"path", pathOf(name)}}.dump(-1, ' ', true);
    const auto r = call(client, _settings.contentBase + "/2/files/download",
                        {"Dropbox-API-Arg: " + arg, "Content-Type: text/plain"}, {});
    if (r.status == 409 && startsWith(errorSummary(r), "path/not_found"))
        return std::nullopt;
    if (r.status != 200)
        fail(r, "reading " + name);
    std::string rev;
    // The body is the file itself, so Dropbox puts the metadata, with the revision, in a response
    // header.
    const auto meta = answerOf(r.header("dropbox-api-result"));
    if (meta.is_object() && meta.contains("rev") && meta["rev"].is_string())
        rev = meta["rev"].get<std::string>();
    return Blob{r.body, rev};
}

std::optional<Blob> DropboxStore::get(const std::string& name) {
    std::optional<Blob> out;
    // `out` is captured by reference, so this depends on forEach returning only once the work is
    // done.
    _pool.forEach(1, [&](size_t, HttpClient& c) { out = get(c, name); });
    return out;
}

std::vector<std::optional<Blob>> DropboxStore::getMany(const std::vector<std::string>& names) {
    std::vector<std::optional<Blob>> out(names.size());
    // Each result goes to the slot of its own name, so the answers line up with `names` whatever
    // order the downloads finish in.
    _pool.forEach(names.size(), [&](size_t i, HttpClient& c) { out[i] = get(c, names[i]); });
    return out;
}

std::string DropboxStore::put(HttpClient& client, const std::string& name,
                              std::span<const uint8_t> data, const Precondition& precondition) {
    checkName(name);
    // "add" refuses to replace an existing file, and "update" succeeds only while the file's
    // current revision is the one given.
    json mode;
    switch (precondition.kind) {
        case Precondition::Kind::none:
            mode = "overwrite";
            break;
        case Precondition::Kind::absent:
            mode = "add";
            break;
        case Precondition::Kind::matches:
            mode = json{{".tag", "update"}, {"update", precondition.etag}};
            break;
    }
    // Without autorename off, Dropbox would store a conflicting upload under another name and
    // report success. strict_conflict makes a conflict count even when the contents are equal, so
    // of two writers with the same bytes only one wins.
    const std::string arg = json{
        {"path", pathOf(name)},
        {"mode", mode},
        {"autorename", false},
        {"mute", true},
        {"strict_conflict",
         true}}.dump(-1, ' ', true);
    const auto r =
        call(client, _settings.contentBase + "/2/files/upload",
             {"Dropbox-API-Arg: " + arg, "Content-Type: application/octet-stream"}, data);
    if (r.status == 409 && startsWith(errorSummary(r), "path/conflict"))
        throw PreconditionFailed(name);
    if (r.status != 200)
        fail(r, "writing " + name);
    const auto meta = answerOf(r.body);
    // The new revision is what a later Precondition::matches must name.
    if (meta.is_object() && meta.contains("rev") && meta["rev"].is_string())
        return meta["rev"].get<std::string>();
    return {};
}

std::string DropboxStore::put(const std::string& name, std::span<const uint8_t> data,
                              const Precondition& precondition) {
    std::string rev;
    _pool.forEach(1, [&](size_t, HttpClient& c) { rev = put(c, name, data, precondition); });
    return rev;
}

void DropboxStore::putMany(const std::vector<NamedData>& files) {
    _pool.forEach(files.size(), [&](size_t i, HttpClient& c) {
        put(c, files[i].name, files[i].data, Precondition::none());
    });
}

FolderListing DropboxStore::listing(const std::string& prefix) {
    if (!prefix.empty()) {
        if (prefix.back() != '/')
            throw CoreError::invalidInput("a folder of a sync location ends with /");
        checkName(prefix.substr(0, prefix.size() - 1));
    }
    FolderListing out;
    // The API wants "" for the account's root and no trailing slash elsewhere: with the folder
    // "/Vault", the prefix "items/" becomes "/Vault/items".
    std::string path =
        prefix.empty() ? _folder : _folder + "/" + prefix.substr(0, prefix.size() - 1);
    std::string body = json{{"path", path}, {"recursive", false}}.dump();
    std::string url = _settings.apiBase + "/2/files/list_folder";
    _pool.forEach(1, [&](size_t, HttpClient& c) {
        for (;;) {
            const auto r = call(c, url, {"Content-Type: application/json"}, bytesOf(body));
            // A folder that does not exist yet lists as empty; the first upload into it creates
            // it.
            if (r.status == 409 && startsWith(errorSummary(r), "path/not_found"))
                return;
            if (r.status != 200)
                fail(r, "listing " + (prefix.empty() ? std::string("the sync folder") : prefix));
            const auto j = answerOf(r.body);
            if (!j.is_object() || !j.contains("entries") || !j["entries"].is_array())
                throw CoreError::corrupted("Dropbox answered a listing with something else");
            for (const auto& e : j["entries"]) {
                if (!e.is_object() || !e.contains("name") || !e["name"].is_string())
                    continue;
                const std::string tag = e.value(".tag", "");
                const std::string name = e["name"].get<std::string>();
                // Other files may lie in the same Dropbox folder. A name that checkName() would
                // refuse could not be read back, so it is left out.
                if (!isValidName(name) || name.find('/') != std::string::npos)
                    continue;
                if (tag == "file")
                    out.files.push_back(prefix + name);
                else if (tag == "folder")
                    out.folders.push_back(prefix + name + "/");
            }
            if (!j.value("has_more", false) || !j.contains("cursor") || !j["cursor"].is_string())
                return;
            // Later pages come from another endpoint that takes just the cursor, so both the body
            // and the URL change for the next turn of the loop.
            body = json{{"cursor", j["cursor"]}}.dump();
            url = _settings.apiBase + "/2/files/list_folder/continue";
        }
    });
    return out;
}

std::vector<std::string> DropboxStore::list(const std::string& prefix) {
    return listing(prefix).files;
}

std::vector<std::string> DropboxStore::listTree(const std::string& prefix) {
    // Costs at least one request per folder visited. listing() returns folders with their trailing
    // "/", the form it requires as a prefix.
    return walkTree(prefix, [this](const std::string& folder) { return listing(folder); });
}

void DropboxStore::remove(const std::string& name) {
    checkName(name);
    const std::string body = json{{"path", pathOf(name)}}.dump();
    _pool.forEach(1, [&](size_t, HttpClient& c) {
        const auto r = call(c, _settings.apiBase + "/2/files/delete_v2",
                            {"Content-Type: application/json"}, bytesOf(body));
        // Deleting reports a missing file under a different prefix than reading does
        // ("path_lookup/not_found"), so the text is searched at any position.
        if (r.status == 409 && errorSummary(r).find("not_found") != std::string::npos)
            return;
        if (r.status != 200)
            fail(r, "removing " + name);
    });
}

}  // namespace core::sync
