/*
 * Sends HTTP requests through libcurl and turns the outcome into either an HttpResponse or a
 * CoreError. HttpClient::send configures its one easy handle afresh for each request, and libcurl
 * fills a Transfer through the body, header and certificate callbacks. When the transfer ends, the
 * flags in that Transfer and libcurl's result code decide which error is thrown, if any.
 * HttpClientPool keeps idle clients behind a mutex, so a connection opened by one request can
 * serve a later one; a client taken from it has a single owner until it is given back.
 */
#include "vault_core/sync_stores/http_client.h"

#include <curl/curl.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <exception>
#include <thread>

#include "vault_core/common/core_error.h"
#include "vault_core/sync_stores/blob_store.h"
#include "vault_core/sync_stores/digest.h"
#include "vault_core/sync_stores/sync_errors.h"

namespace core::sync {

namespace {

void initCurlOnce() {
    // curl_global_init has to finish before any handle is made. Clients are also made on the
    // pool's threads, so a second caller waits here until the first is done.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The state of one send, kept on its stack and reached by the callbacks through their user
// pointer. The callbacks are called from C code and must not throw to report a refusal, so they
// set a flag here and send raises the error afterwards.
struct Transfer {
    HttpResponse response;
    bool tooLarge = false;
    // Set by the certificate check when the server showed another certificate.
    bool pinMismatch = false;
    // Borrowed from the client's options; stays null without a pin, in which case verifyPinned is
    // not installed either.
    const std::string* pin = nullptr;
};

// Called once per received chunk. Returning fewer bytes than were offered makes libcurl stop with
// CURLE_WRITE_ERROR; tooLarge lets send tell this limit from other write errors. The size is
// checked before the insert, so the body never grows past kMaxBlobBytes.
size_t collectBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    if (t->response.body.size() + n > kMaxBlobBytes) {
        t->tooLarge = true;
        return 0;
    }
    t->response.body.insert(t->response.body.end(), data, data + n);
    return n;
}

// Called once per header line, status lines included. Names are stored in lower case because
// HttpResponse::header looks them up that way; for a repeated name the last value wins. The line
// "ETag: x" is stored as "etag" with the value "x".
size_t collectHeader(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    std::string line(data, n);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.pop_back();
    if (line.rfind("HTTP/", 0) == 0) {
        t->response.headers.clear();  // a new answer (after 100 Continue)
        return n;
    }
    const size_t colon = line.find(':');
    // The blank line that ends the headers arrives here too and has no colon.
    if (colon == std::string::npos)
        return n;
    std::string name = line.substr(0, colon);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    size_t v = colon + 1;
    while (v < line.size() && line[v] == ' ')
        ++v;
    t->response.headers[name] = line.substr(v);
    return n;
}

// The certificate check of a pinned server: the leaf certificate's SHA-256
// must be the pinned one. It replaces the chain check, which a self-signed
// certificate would fail.
int verifyPinned(X509_STORE_CTX* store, void* arg) {
    auto* t = static_cast<Transfer*>(arg);
    X509* cert = X509_STORE_CTX_get0_cert(store);
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    if (cert == nullptr || X509_digest(cert, EVP_sha256(), md, &n) != 1) {
        X509_STORE_CTX_set_error(store, X509_V_ERR_UNSPECIFIED);
        return 0;
    }
    // A text comparison, so the pin must have the form toHex gives; the 32 bytes of a SHA-256 make
    // 64 digits.
    if (toHex(std::span<const uint8_t>(md, n)) != *t->pin) {
        t->pinMismatch = true;
        X509_STORE_CTX_set_error(store, X509_V_ERR_CERT_REJECTED);
        return 0;
    }
    return 1;
}

// libcurl calls this with the new TLS context before the handshake. The argument is the Transfer
// of the running send, which verifyPinned then receives.
CURLcode installPin(CURL*, void* sslctx, void* arg) {
    SSL_CTX_set_cert_verify_callback(static_cast<SSL_CTX*>(sslctx), verifyPinned, arg);
    return CURLE_OK;
}

std::string hostOf(const std::string& url) {
    const size_t scheme = url.find("://");
    const size_t start = scheme == std::string::npos ? 0 : scheme + 3;
    const size_t end = url.find_first_of("/?#", start);
    std::string host =
        url.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (const size_t at = host.rfind('@'); at != std::string::npos)
        host = host.substr(at + 1);  // never repeat credentials of the URL
    return host;
}

}  // namespace

std::string HttpResponse::header(const std::string& lowerCaseName) const {
    const auto it = headers.find(lowerCaseName);
    return it == headers.end() ? std::string() : it->second;
}

// Separators are dropped before the length is checked, so the 95 characters of "AA:BB:..." (64
// digits and 31 colons) and 64 plain digits give the same result. Text made only of separators
// counts as blank.
std::optional<std::string> normalizeFingerprint(const std::optional<std::string>& fingerprint) {
    if (!fingerprint)
        return std::nullopt;
    std::string hex;
    for (char c : *fingerprint) {
        if (c == ':' || c == ' ' || c == '\t' || c == '-')
            continue;
        if (!std::isxdigit(static_cast<unsigned char>(c))) {
            throw CoreError::invalidInput(
                "the certificate fingerprint holds characters other than hex digits and colons");
        }
        hex.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    if (hex.empty())
        return std::nullopt;
    if (hex.size() != 64) {
        throw CoreError::invalidInput(
            "the certificate fingerprint is not a SHA-256 fingerprint of 64 hex digits");
    }
    return hex;
}

// Works byte by byte, so a UTF-8 character becomes several escapes: "ü" is C3 BC and gives
// "%C3%BC". A "/" is escaped as well, so a path must be encoded one segment at a time.
std::string urlEncode(std::string_view text) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(kDigits[c >> 4]);
            out.push_back(kDigits[c & 15]);
        }
    }
    return out;
}

std::string originOf(const std::string& url) {
    const size_t scheme = url.find("://");
    if (scheme == std::string::npos)
        return url;
    return url.substr(0, scheme + 3) + hostOf(url);
}

HttpClient::HttpClient(HttpOptions options) : _options(std::move(options)) {
    initCurlOnce();
    _easy = curl_easy_init();
    if (_easy == nullptr)
        throw CoreError::internal("the HTTP library could not start");
}

HttpClient::~HttpClient() {
    if (_easy != nullptr)
        curl_easy_cleanup(_easy);
}

// Blocks until the answer is complete. The handle holds pointers to locals of this call and to the
// request's body, so the reset at the start of the next call must come before any other use of it.
HttpResponse HttpClient::send(const HttpRequest& request) {
    // Reset keeps the open connection for the next request.
    curl_easy_reset(_easy);
    Transfer t;
    char errorText[CURL_ERROR_SIZE] = {0};
    curl_slist* headers = nullptr;
    for (const auto& h : request.headers)
        headers = curl_slist_append(headers, h.c_str());
    // A header name with nothing after the colon removes the header. Otherwise libcurl may
    // announce a larger upload with "Expect: 100-continue" and wait for the server's go-ahead
    // before sending the body.
    headers = curl_slist_append(headers, "Expect:");
    // Frees the list on each way out, including the throws below; libcurl only borrows it during
    // the transfer.
    struct Cleanup {
        curl_slist* h;
        ~Cleanup() { curl_slist_free_all(h); }
    } cleanup{headers};

    curl_easy_setopt(_easy, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(_easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // Keeps libcurl from using signals for its timeouts, which would not work with transfers on
    // several threads.
    curl_easy_setopt(_easy, CURLOPT_NOSIGNAL, 1L);
    // HTTP/1.1 is what every WebDAV server speaks; some fail WebDAV methods over HTTP/2.
    curl_easy_setopt(_easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    // A redirect comes back as a plain answer with its 3xx status; WebdavStore::makeFolders relies
    // on seeing a 301.
    curl_easy_setopt(_easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(_easy, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(_easy, CURLOPT_CONNECTTIMEOUT,
                     static_cast<long>(_options.connectTimeout.count()));
    // Less than one byte per second over the whole stall time ends the transfer. There is no limit
    // on the total time, so a large file on a slow line may take as long as it needs.
    curl_easy_setopt(_easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(_easy, CURLOPT_LOW_SPEED_TIME,
                     static_cast<long>(_options.stallTimeout.count()));
    curl_easy_setopt(_easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(_easy, CURLOPT_WRITEFUNCTION, collectBody);
    curl_easy_setopt(_easy, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(_easy, CURLOPT_HEADERFUNCTION, collectHeader);
    curl_easy_setopt(_easy, CURLOPT_HEADERDATA, &t);
    if (_options.username) {
        curl_easy_setopt(_easy, CURLOPT_USERNAME, _options.username->c_str());
        curl_easy_setopt(_easy, CURLOPT_PASSWORD,
                         _options.password ? _options.password->c_str() : "");
        curl_easy_setopt(_easy, CURLOPT_HTTPAUTH, CURLAUTH_BASIC | CURLAUTH_DIGEST);
    }
    if (_options.pinnedFingerprint) {
        t.pin = &*_options.pinnedFingerprint;
        // The pin is the authority: it stands in for the chain and the name.
        curl_easy_setopt(_easy, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(_easy, CURLOPT_SSL_VERIFYHOST, 0L);
        curl_easy_setopt(_easy, CURLOPT_SSL_CTX_DATA, &t);
        // The result is checked because libcurl supports this option only with some TLS libraries.
        // Going on without it would send the request with no pin check, so it stops before
        // connecting.
        if (curl_easy_setopt(_easy, CURLOPT_SSL_CTX_FUNCTION, installPin) != CURLE_OK) {
            throw CoreError::invalidInput(
                "this build cannot pin a certificate fingerprint; leave the field empty");
        }
    } else {
        curl_easy_setopt(_easy, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(_easy, CURLOPT_SSL_VERIFYHOST, 2L);
    }
    if (request.method == "GET") {
        curl_easy_setopt(_easy, CURLOPT_HTTPGET, 1L);
    } else if (request.method == "HEAD") {
        curl_easy_setopt(_easy, CURLOPT_NOBODY, 1L);
    } else {
        // libcurl does not copy the body, so the bytes behind the span must live until the
        // transfer ends. The explicit size lets the data hold zero bytes, and the custom request
        // below replaces only the method word, such as PUT or PROPFIND.
        curl_easy_setopt(_easy, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(_easy, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(_easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    const CURLcode rc = curl_easy_perform(_easy);
    const std::string host = hostOf(request.url);
    const std::string cause = errorText[0] != 0 ? errorText : curl_easy_strerror(rc);
    // Tested before the result code, because a rejected pin also ends as a failed handshake and
    // would otherwise get the advice meant for an untrusted certificate.
    if (t.pinMismatch) {
        throw CoreError::invalidInput("the certificate of " + host +
                                      " is not the one whose fingerprint was entered; update the "
                                      "fingerprint if the server's certificate was changed");
    }
    switch (rc) {
        case CURLE_OK:
            break;
        case CURLE_PEER_FAILED_VERIFICATION:
            throw CoreError::invalidInput("the certificate of " + host +
                                          " is not trusted; for a self-signed certificate enter "
                                          "its SHA-256 fingerprint: " +
                                          cause);
        case CURLE_WRITE_ERROR:
            if (t.tooLarge)
                throw CoreError::corrupted("the answer of " + host + " is too large");
            throw errors::backendUnavailable(host + ": " + cause);
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT:
            throw CoreError::invalidInput("the address is not an http or https URL");
        default:
            throw errors::backendUnavailable(host + ": " + cause);
    }
    curl_easy_getinfo(_easy, CURLINFO_RESPONSE_CODE, &t.response.status);
    // The response is a member, not a local of its own, so without the move the whole body would
    // be copied.
    return std::move(t.response);
}

// At least one, so that forEach always has a worker to count on.
HttpClientPool::HttpClientPool(HttpOptions options, size_t parallel)
    : _options(std::move(options)), _parallel(std::max<size_t>(1, parallel)) {}

// Hands out the most recently returned client first. A new one is made outside the lock, so its
// setup does not hold up other threads.
std::unique_ptr<HttpClient> HttpClientPool::take() {
    {
        std::lock_guard lock(_mutex);
        if (!_idle.empty()) {
            auto c = std::move(_idle.back());
            _idle.pop_back();
            return c;
        }
    }
    return std::make_unique<HttpClient>(_options);
}

void HttpClientPool::give(std::unique_ptr<HttpClient> client) {
    std::lock_guard lock(_mutex);
    _idle.push_back(std::move(client));
}

// When the request throws, the client is destroyed instead of returned, and its connection goes
// with it.
HttpResponse HttpClientPool::send(const HttpRequest& request) {
    auto client = take();
    HttpResponse r = client->send(request);
    give(std::move(client));
    return r;
}

// The workers draw indexes from a shared counter, so each index runs at most once and a slow item
// does not hold back the others. The calling thread is a worker too: with 6 parallel and n = 10,
// five helpers start; with n = 1, none does and f runs right here. f must cope with calls from
// several threads at once.
void HttpClientPool::forEach(size_t n, const std::function<void(size_t, HttpClient&)>& f) {
    std::atomic<size_t> next{0};
    std::exception_ptr failure;
    std::mutex failureMutex;
    auto work = [&] {
        auto client = take();
        // An exception that left a helper thread would end the process, so it is kept for the
        // caller instead.
        try {
            for (size_t i; (i = next.fetch_add(1)) < n;)
                f(i, *client);
        } catch (...) {
            std::lock_guard lock(failureMutex);
            if (!failure)
                failure = std::current_exception();
            // Moves the counter to the end: the other workers finish the item they are on and then
            // find no more.
            next = n;
        }
        give(std::move(client));
    };
    std::vector<std::thread> helpers;
    const size_t threads = std::min(_parallel, n);
    for (size_t i = 1; i < threads; ++i)
        helpers.emplace_back(work);
    if (n > 0)
        work();
    // The helpers use locals of this call by reference, so they are joined before it returns or
    // rethrows. After that, failure can be read without the lock.
    for (auto& h : helpers)
        h.join();
    if (failure)
        std::rethrow_exception(failure);
}

}  // namespace core::sync
