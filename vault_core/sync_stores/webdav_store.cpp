/*
 * Stores blobs as files on a WebDAV server, with PROPFIND for listing and MKCOL for folders. Names
 * are appended to the configured address, which therefore has to end with "/". Requests go through
 * the HTTP client pool, and the batch calls spread their files over its threads. These threads
 * share _folders, the set of folders known to exist, which spares a MKCOL before each upload;
 * _mutex guards it, while _makingFolders lets one thread at a time create folders. Statuses that a
 * method does not expect go to fail, which turns them into errors.
 */
#include "vault_core/sync_stores/webdav_store.h"

#include <cctype>

#include "vault_core/common/core_error.h"
#include "vault_core/sync_stores/sync_errors.h"

namespace core::sync {

namespace {

constexpr const char* kPropfindBody =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
    "<d:propfind xmlns:d=\"DAV:\"><d:prop><d:resourcetype/><d:getetag/></d:prop></d:propfind>";

// Covers the text without its closing zero. The span only refers to it, so the text must outlive
// the request, as a literal does.
std::span<const uint8_t> bytes(const char* text) {
    return {reinterpret_cast<const uint8_t*>(text), std::char_traits<char>::length(text)};
}

// Turns "a%20b" into "a b". A "%" without two hex digits after it is kept as it stands, so a name
// with a bare "%" passes through.
std::string percentDecode(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() &&
            std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            out.push_back(static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

// The path part of a URL or of an href (which may be absolute or a path).
std::string pathOf(const std::string& urlOrPath) {
    const size_t scheme = urlOrPath.find("://");
    if (scheme == std::string::npos)
        return urlOrPath;
    const size_t slash = urlOrPath.find('/', scheme + 3);
    return slash == std::string::npos ? "/" : urlOrPath.substr(slash);
}

// Every href of a multistatus answer, whatever prefix the server gives DAV:.
std::vector<std::string> hrefsOf(const std::string& xml) {
    std::vector<std::string> out;
    // Tags are searched in a lower-case copy and the text is cut from the original; both have the
    // same length, so positions fit both.
    std::string lower = xml;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    size_t pos = 0;
    while ((pos = lower.find("href>", pos)) != std::string::npos) {
        // "href>" also matches the closing tag, so the "<" before it is looked up and a "/" right
        // after that skips it. In "<D:href>/dav/a</D:href>" the match at 3 opens, the text runs
        // from 8 to 14, and the next match belongs to "</D:href>".
        const size_t open = lower.rfind('<', pos);
        pos += 5;
        if (open == std::string::npos || lower[open + 1] == '/')
            continue;
        const size_t end = xml.find('<', pos);
        if (end == std::string::npos)
            break;
        out.push_back(percentDecode(xml.substr(pos, end - pos)));
        pos = end;
    }
    return out;
}

}  // namespace

std::string WebdavStore::normalizeUrl(const std::string& url) {
    std::string u = url;
    const bool https = u.rfind("https://", 0) == 0;
    if (!https && u.rfind("http://", 0) != 0)
        throw CoreError::invalidInput("the WebDAV address must begin with https:// or http://");
    if (u.find_first_of(" \t\r\n?#") != std::string::npos)
        throw CoreError::invalidInput("the WebDAV address holds spaces, a query or a fragment");
    if (u.size() <= (https ? 8u : 7u))
        throw CoreError::invalidInput("the WebDAV address has no server name");
    if (u.back() != '/')
        u.push_back('/');
    return u;
}

// The pool's options are read from _settings, not from the parameter, which has been moved from by
// then. _settings must therefore be declared before _pool.
WebdavStore::WebdavStore(WebdavSettings settings)
    : _settings(std::move(settings)),
      _pool(HttpOptions{_settings.username, _settings.password, _settings.fingerprint}) {}

std::string WebdavStore::describe() const {
    return "the WebDAV server " + originOf(_settings.url);
}

// Always throws, and the callers rely on that: they go on after it as if the status had been good.
void WebdavStore::fail(const HttpResponse& r, const std::string& doing) {
    const std::string where = describe();
    switch (r.status) {
        case 401:
            throw CoreError::invalidCredentials();
        case 403:
            throw CoreError::io(where + " refused " + doing +
                                " with HTTP 403; check that this account may write to the folder");
        case 507:
            // Has to be handled before the general test for 500 and above, which would report a
            // full server as unavailable.
            throw CoreError::io(where + " is out of space (HTTP 507) while " + doing +
                                "; free some space there and sync again");
        case 404:
        case 409:
            throw CoreError::io(where + " answered HTTP " + std::to_string(r.status) + " to " +
                                doing + "; check the folder address");
        default:
            break;
    }
    // These statuses speak of the server's present state rather than of the request, so they are
    // reported as unavailable.
    if (r.status >= 500 || r.status == 429 || r.status == 408)
        throw errors::backendUnavailable(where + " answered HTTP " + std::to_string(r.status));
    throw CoreError::io(where + " answered HTTP " + std::to_string(r.status) + " to " + doing);
}

// Makes each missing folder of the path, which is either empty or ends with "/"; an empty path
// means the sync folder itself. _makingFolders is held throughout, but _mutex only for each look
// at the set, so other uploads can still check their folder while a request runs.
void WebdavStore::makeFolders(HttpClient& client, const std::string& path) {
    // One at a time: parallel transfers would race to make the same folder
    // (some servers answer the loser with 423 Locked).
    std::lock_guard making(_makingFolders);
    // "", then each folder of the path from the top down.
    std::vector<std::string> folders{""};
    // For "a/b/" the list becomes "", "a/", "a/b/". Parents come first because a server refuses
    // MKCOL when the parent is missing.
    for (size_t slash = path.find('/'); slash != std::string::npos;
         slash = path.find('/', slash + 1))
        folders.push_back(path.substr(0, slash + 1));
    for (const auto& f : folders) {
        {
            // A thread that waited for _makingFolders often finds its folder made by the one
            // before it.
            std::lock_guard lock(_mutex);
            if (_folders.contains(f))
                continue;
        }
        const auto r = client.send({"MKCOL", _settings.url + f, {}, {}});
        // 201 made; some servers say 301 or 200 for an existing one.
        bool exists = r.status == 201 || r.status == 200 || r.status == 301;
        if (r.status == 405) {
            // "There already", or, from a server that allows no writes, "not allowed": only the
            // folder itself tells which.
            const auto there = client.send({"PROPFIND",
                                            _settings.url + f,
                                            {"Depth: 0", "Content-Type: application/xml"},
                                            bytes(kPropfindBody)});
            exists = there.status == 207 || there.status == 200;
        }
        if (r.status == 401)
            throw CoreError::invalidCredentials();
        if (r.status == 507)
            fail(r, "creating a folder");
        // The message carries the status of the MKCOL, also when the PROPFIND after a 405 was what
        // settled it.
        if (!exists) {
            throw errors::folderCannotBeCreated(pathOf(_settings.url + f),
                                                "HTTP " + std::to_string(r.status));
        }
        std::lock_guard lock(_mutex);
        _folders.insert(f);
    }
}

// Confirms that the sync folder can be reached with these settings and creates it on a 404. Either
// way the folder is remembered, so the first upload needs no MKCOL for it.
void WebdavStore::check() {
    auto r = _pool.send({"PROPFIND",
                         _settings.url,
                         {"Depth: 0", "Content-Type: application/xml"},
                         bytes(kPropfindBody)});
    if (r.status == 404) {
        // makeFolders needs a client, and a run of one item borrows one from the pool on this same
        // thread.
        _pool.forEach(1, [&](size_t, HttpClient& c) { makeFolders(c, ""); });
        return;
    }
    if (r.status == 207 || r.status == 200) {
        std::lock_guard lock(_mutex);
        _folders.insert("");
        return;
    }
    fail(r, "listing the sync folder");
}

// A missing file is an empty result, not an error. The ETag is empty when the server sends none.
std::optional<Blob> WebdavStore::get(HttpClient& client, const std::string& name) {
    checkName(name);
    const auto r = client.send({"GET", _settings.url + name, {}, {}});
    // Counted before the status is judged, so the bytes of an error answer count as well.
    count(0, r.body.size());
    if (r.status == 404)
        return std::nullopt;
    if (r.status != 200)
        fail(r, "reading " + name);
    return Blob{r.body, r.header("etag")};
}

std::optional<Blob> WebdavStore::get(const std::string& name) {
    std::optional<Blob> out;
    _pool.forEach(1, [&](size_t, HttpClient& c) { out = get(c, name); });
    return out;
}

std::vector<std::optional<Blob>> WebdavStore::getMany(const std::vector<std::string>& names) {
    // Sized in advance so that each thread writes only its own element, and the results keep the
    // order of the names. If one read fails, the call throws and the others are lost.
    std::vector<std::optional<Blob>> out(names.size());
    _pool.forEach(names.size(), [&](size_t i, HttpClient& c) { out[i] = get(c, names[i]); });
    return out;
}

// Writes one file and returns its new ETag, which is empty if the server names none. The
// precondition travels as a header, so the server compares and writes in one step; a 412 means it
// did not hold.
std::string WebdavStore::put(HttpClient& client, const std::string& name,
                             std::span<const uint8_t> data, const Precondition& precondition) {
    checkName(name);
    const size_t slash = name.rfind('/');
    // "a/b/c" gives "a/b/", and a name without a slash gives "", the sync folder.
    const std::string folder = slash == std::string::npos ? "" : name.substr(0, slash + 1);
    bool known;
    {
        std::lock_guard lock(_mutex);
        known = _folders.contains(folder);
    }
    if (!known)
        makeFolders(client, folder);
    std::vector<std::string> headers{"Content-Type: application/octet-stream"};
    if (precondition.kind == Precondition::Kind::absent)
        headers.push_back("If-None-Match: *");
    if (precondition.kind == Precondition::Kind::matches)
        headers.push_back("If-Match: " + precondition.etag);
    auto r = client.send({"PUT", _settings.url + name, headers, data});
    if (r.status == 409 || r.status == 404) {
        // The folder went away under us: make it again, once.
        {
            std::lock_guard lock(_mutex);
            // Everything is forgotten, not just this folder, because a parent may be gone too and
            // makeFolders skips what the set contains. Folders that still exist are simply found
            // again.
            _folders.clear();
        }
        makeFolders(client, folder);
        // Sent with the same headers, so the precondition holds for the second try as well. A
        // second 404 or 409 ends in fail.
        r = client.send({"PUT", _settings.url + name, headers, data});
    }
    count(data.size(), 0);
    if (r.status == 412)
        throw PreconditionFailed(name);
    if (r.status != 200 && r.status != 201 && r.status != 204)
        fail(r, "writing " + name);
    return r.header("etag");
}

std::string WebdavStore::put(const std::string& name, std::span<const uint8_t> data,
                             const Precondition& precondition) {
    std::string etag;
    _pool.forEach(1, [&](size_t, HttpClient& c) { etag = put(c, name, data, precondition); });
    return etag;
}

// Overwrites without a precondition and in no fixed order. After a failure some of the files may
// already be written.
void WebdavStore::putMany(const std::vector<NamedData>& files) {
    _pool.forEach(files.size(), [&](size_t i, HttpClient& c) {
        put(c, files[i].name, files[i].data, Precondition::none());
    });
}

// Lists one level: the files and folders directly inside prefix, each with prefix in front and
// folders ending in "/". A folder that does not exist gives an empty listing.
FolderListing WebdavStore::listing(const std::string& prefix) {
    if (!prefix.empty()) {
        if (prefix.back() != '/')
            throw CoreError::invalidInput("a folder of a sync location ends with /");
        checkName(prefix.substr(0, prefix.size() - 1));
    }
    const auto r = _pool.send({"PROPFIND",
                               _settings.url + prefix,
                               {"Depth: 1", "Content-Type: application/xml"},
                               bytes(kPropfindBody)});
    count(0, r.body.size());
    FolderListing out;
    if (r.status == 404)
        return out;
    if (r.status != 207)
        fail(r, "listing " + (prefix.empty() ? std::string("the sync folder") : prefix));
    // Decoded like the hrefs, so that an address with "my%20vault" matches however the server
    // writes it. With the base "/dav/items/", the href "/dav/items/a1/" leaves "a1/" and is listed
    // as the folder "items/a1/".
    const std::string base = percentDecode(pathOf(_settings.url + prefix));
    for (const auto& href : hrefsOf(r.text())) {
        const std::string path = pathOf(href);
        // Depth 1 also returns the folder itself, whose path equals the base; it is dropped here
        // along with paths outside the base.
        if (path.size() <= base.size() || path.compare(0, base.size(), base) != 0)
            continue;
        std::string name = path.substr(base.size());
        // A folder's href ends with "/".
        const bool folder = !name.empty() && name.back() == '/';
        if (folder)
            name.pop_back();
        // Entries whose names this store could not use are left out silently, so foreign files in
        // the folder do not make the listing fail.
        if (name.empty() || !isValidName(name) || name.find('/') != std::string::npos)
            continue;
        (folder ? out.folders : out.files).push_back(prefix + name + (folder ? "/" : ""));
    }
    return out;
}

std::vector<std::string> WebdavStore::list(const std::string& prefix) {
    return listing(prefix).files;
}

std::vector<std::string> WebdavStore::listTree(const std::string& prefix) {
    return walkTree(prefix, [this](const std::string& folder) { return listing(folder); });
}

void WebdavStore::remove(const std::string& name) {
    checkName(name);
    const auto r = _pool.send({"DELETE", _settings.url + name, {}, {}});
    count(0, 0);
    // A 404 counts as success, since the file is gone either way and a removal can be repeated.
    if (r.status != 200 && r.status != 204 && r.status != 404)
        fail(r, "removing " + name);
}

}  // namespace core::sync
