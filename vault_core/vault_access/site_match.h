#pragma once

// Which web pages belong to the same site, for fills and login suggestions.
// The site is the registrable domain by the Public Suffix List (libpsl), so
// two tenants of one hosting domain (a.github.io, b.github.io) never match;
// an IP address, "localhost" or any host without a registrable domain matches
// only itself. Only http and https addresses take part.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace core::vault_access {

struct WebOrigin {
    std::string scheme;  // "http" or "https"
    std::string host;    // lower case, no trailing dot; IPv6 without brackets
    std::optional<uint16_t> port;

    // "https://example.com" or "http://[::1]:8080".
    std::string text() const;
    bool operator==(const WebOrigin&) const = default;
};

// The origin of an http or https address; none for anything else (another
// scheme, no host, a host with spaces or control characters, a bad port).
// With `assumeHttps`, an address without "scheme://" (as items often store
// them: "github.com/login") is read as https.
std::optional<WebOrigin> parseWebOrigin(std::string_view url, bool assumeHttps = false);

// The registrable domain of a host ("example.co.uk" for "www.example.co.uk");
// the host itself when it has none (an IP address, "localhost", a public suffix).
std::string registrableDomain(std::string_view host);

class SiteMatcher {
public:
    explicit SiteMatcher(WebOrigin origin);

    const WebOrigin& origin() const { return _origin; }
    const std::string& site() const { return _site; }

    // Whether `url` (an item's stored address, "scheme://" optional) is on
    // this site. A page served over https never matches an http address.
    bool matches(std::string_view url) const;
    bool matches(const WebOrigin& other) const;

private:
    WebOrigin _origin;
    std::string _site;
};

}  // namespace core::vault_access
