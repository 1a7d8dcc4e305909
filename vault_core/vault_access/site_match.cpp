/*
 * Reduces web addresses to scheme, host and port, and decides whether two of them share a
 * registrable domain. Text passes through parseWebOrigin, which normalises the host with
 * lowerHost; registrableDomain then looks the host up in the Public Suffix List, and SiteMatcher
 * compares the result with the site it computed at construction. Ports are parsed and checked but
 * play no part in a match.
 */
#include "vault_core/vault_access/site_match.h"

#include <arpa/inet.h>
#include <libpsl.h>

#include <charconv>

#include "base/ascii.h"

namespace core::vault_access {
namespace {

// The static is filled on the first call, once even with several threads, and kept for the life of
// the process. It may be null when neither list can be had, so callers check it.
const psl_ctx_t* pslContext() {
    // The newest list on this machine (the publicsuffix package), else the
    // one built into libpsl.
    static const psl_ctx_t* ctx = [] {
        const psl_ctx_t* latest = psl_latest(nullptr);
        return latest != nullptr ? latest : psl_builtin();
    }();
    return ctx;
}

bool isIpLiteral(const std::string& host) {
    unsigned char buf[16];
    return inet_pton(AF_INET, host.c_str(), buf) == 1 ||
           inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

bool hasNonAscii(std::string_view s) {
    for (const char c : s) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return true;
    }
    return false;
}

// Non-ASCII hosts are lowered as UTF-8 by libpsl. If that fails, ASCII lowering still gives a
// usable host.
std::string lowerHost(std::string_view host) {
    if (!hasNonAscii(host))
        return base::lowerAscii(host);
    char* lower = nullptr;
    const std::string in(host);
    if (psl_str_to_utf8lower(in.c_str(), "utf-8", nullptr, &lower) == PSL_SUCCESS && lower) {
        std::string out(lower);
        // libpsl allocated this string, so it is copied first and released by libpsl's own
        // function.
        psl_free_string(lower);
        return out;
    }
    return base::lowerAscii(host);
}

bool plausibleHost(std::string_view host) {
    if (host.empty())
        return false;
    for (const char c : host) {
        // As plain signed char, UTF-8 bytes would be negative and fail the `<= 0x20` test.
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7f || c == '/' || c == '\\' || c == '@' || c == '?' || c == '#')
            return false;
    }
    return true;
}

}  // namespace

std::string WebOrigin::text() const {
    std::string out = scheme + "://";
    // parseWebOrigin lets a colon into a host only for an IPv6 literal, which needs its brackets
    // back to keep the port apart.
    out += host.find(':') != std::string::npos ? "[" + host + "]" : host;
    if (port)
        out += ":" + std::to_string(*port);
    return out;
}

std::optional<WebOrigin> parseWebOrigin(std::string_view url, bool assumeHttps) {
    while (!url.empty() && (url.front() == ' ' || url.front() == '\t'))
        url.remove_prefix(1);
    while (!url.empty() && (url.back() == ' ' || url.back() == '\t'))
        url.remove_suffix(1);
    WebOrigin origin;
    const auto sep = url.find("://");
    if (sep == std::string_view::npos) {
        if (!assumeHttps)
            return std::nullopt;
        // "host:8080/path" is an address; "mailto:me@host" or
        // "javascript:..." is another scheme.
        const auto first = url.find_first_of(":/?#");
        // "host:8080/path" yields "8080" and goes on; "mailto:me@host" yields "me@host", which is
        // not all digits, and is refused.
        if (first != std::string_view::npos && url[first] == ':') {
            const auto portEnd = url.find_first_of("/?#", first);
            const auto port = url.substr(
                first + 1, portEnd == std::string_view::npos ? url.npos : portEnd - first - 1);
            if (port.empty() || port.find_first_not_of("0123456789") != std::string_view::npos)
                return std::nullopt;
        }
        origin.scheme = "https";
    } else {
        origin.scheme = base::lowerAscii(url.substr(0, sep));
        url.remove_prefix(sep + 3);
    }
    if (origin.scheme != "http" && origin.scheme != "https")
        return std::nullopt;

    std::string_view authority = url.substr(0, url.find_first_of("/?#"));
    if (const auto at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    std::string_view host;
    std::string_view port;
    if (authority.starts_with('[')) {
        const auto close = authority.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        host = authority.substr(1, close - 1);
        const std::string_view rest = authority.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':')
                return std::nullopt;
            port = rest.substr(1);
        }
    } else {
        const auto colon = authority.find(':');
        host = authority.substr(0, colon);
        if (colon != std::string_view::npos)
            port = authority.substr(colon + 1);
    }
    if (host.ends_with('.'))
        host.remove_suffix(1);
    if (!plausibleHost(host))
        return std::nullopt;
    origin.host = lowerHost(host);
    if (origin.host.find(':') != std::string::npos && !isIpLiteral(origin.host))
        return std::nullopt;
    // An empty port, as in "host:", counts as none given.
    if (!port.empty()) {
        unsigned value = 0;
        const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
        // The end check refuses trailing text such as "80x". The range check must come before the
        // cast, which would turn 99999 into 34463.
        if (ec != std::errc() || end != port.data() + port.size() || value == 0 || value > 65535)
            return std::nullopt;
        origin.port = static_cast<uint16_t>(value);
    }
    return origin;
}

std::string registrableDomain(std::string_view host) {
    std::string h = lowerHost(host);
    // IP addresses must leave before the suffix lookup, which would treat their last numbers as
    // domain labels and join unrelated hosts.
    if (isIpLiteral(h))
        return h;
    if (const psl_ctx_t* ctx = pslContext()) {
        if (const char* domain = psl_registrable_domain(ctx, h.c_str()))
            return domain;
    }
    return h;
}

// _site reads _origin, not the moved-from parameter; this relies on _origin being declared first
// in the class.
SiteMatcher::SiteMatcher(WebOrigin origin)
    : _origin(std::move(origin)), _site(registrableDomain(_origin.host)) {}

bool SiteMatcher::matches(std::string_view url) const {
    // A stored address without a scheme counts as https, so "github.com" does not match a page on
    // http.
    const auto other = parseWebOrigin(url, true);
    return other && matches(*other);
}

bool SiteMatcher::matches(const WebOrigin& other) const {
    // A secret stored for a plain-http page is fine on its https page; one
    // for an https page never goes to plain http.
    if (other.scheme == "https" && _origin.scheme == "http")
        return false;
    return registrableDomain(other.host) == _site;
}

}  // namespace core::vault_access
