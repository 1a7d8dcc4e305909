#pragma once

// HTTP(S) for the cloud back-ends, over libcurl. One client is one
// connection kept alive between requests; a pool lends clients to parallel
// transfers.
//
// TLS: without a pinned fingerprint the server's certificate is checked the
// usual way (a trusted chain and the host name). With one (the SHA-256 of a
// self-signed certificate, "aa:bb:..." or plain hex), exactly that
// certificate is accepted and nothing else; the check runs inside the
// handshake, before any credential or byte is sent. Redirects are not
// followed, and only http and https are spoken.
//
// Failures of the transport throw CoreError: unavailable ("backend
// unavailable: <host>: <cause>") for a server that cannot be reached,
// invalidInput for a certificate that is not trusted or not the pinned one.
// HTTP answers of any status are returned; the caller judges them.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

typedef void CURL;

namespace core::sync {

struct HttpOptions {
    std::optional<std::string> username;
    std::optional<std::string> password;
    // Lower-case hex of the SHA-256 of the one certificate to accept.
    std::optional<std::string> pinnedFingerprint;
    std::chrono::seconds connectTimeout{10};
    // A transfer that moves nothing for this long is abandoned.
    std::chrono::seconds stallTimeout{60};
};

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    std::vector<std::string> headers;
    std::span<const uint8_t> body;
};

struct HttpResponse {
    long status = 0;
    std::vector<uint8_t> body;
    std::map<std::string, std::string> headers;  // names in lower case

    std::string header(const std::string& lowerCaseName) const;
    std::string text() const { return {body.begin(), body.end()}; }
};

// The fingerprint in lower-case hex (64 digits); none for an absent or blank
// one; invalidInput for anything that is not a SHA-256 fingerprint.
std::optional<std::string> normalizeFingerprint(const std::optional<std::string>& fingerprint);
// Percent-encodes everything but unreserved characters (RFC 3986).
std::string urlEncode(std::string_view text);
// "https://host:port" of a URL, for messages.
std::string originOf(const std::string& url);

class HttpClient {
public:
    explicit HttpClient(HttpOptions options);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    HttpResponse send(const HttpRequest& request);

private:
    HttpOptions _options;
    CURL* _easy = nullptr;
};

// Clients for parallel transfers, made as needed, reused afterwards.
class HttpClientPool {
public:
    explicit HttpClientPool(HttpOptions options, size_t parallel = 6);

    HttpResponse send(const HttpRequest& request);
    // Runs f(i) for i in [0, n) on up to `parallel` threads, each with a
    // client of its own; the first failure is rethrown after all stop.
    void forEach(size_t n, const std::function<void(size_t i, HttpClient& client)>& f);
    const HttpOptions& options() const { return _options; }

private:
    std::unique_ptr<HttpClient> take();
    void give(std::unique_ptr<HttpClient> client);

    HttpOptions _options;
    size_t _parallel;
    std::mutex _mutex;
    std::vector<std::unique_ptr<HttpClient>> _idle;
};

}  // namespace core::sync
