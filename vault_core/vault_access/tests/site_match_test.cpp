// Which web pages belong to the same site: origins of web addresses only, and the
// registrable domain by the Public Suffix List.

#include "vault_core/vault_access/site_match.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace core::vault_access {
namespace {

// Each case parses an address and compares it as text, so the parser and WebOrigin::text are
// checked together, including the brackets put back around an IPv6 host. No origin is expected for
// other schemes, empty or malformed hosts and ports out of range.
TEST(SiteMatch, OriginsOfWebAddressesOnly) {
    struct Case {
        std::string url;
        std::optional<std::string> origin;
    };
    const std::vector<Case> cases = {
        {"https://www.Example.COM/login?x=1", "https://www.example.com"},
        {"http://user:pw@host.test:8080/a", "http://host.test:8080"},
        {"https://[::1]:3000/", "https://[::1]:3000"},
        {"https://example.com./", "https://example.com"},
        {"HTTPS://example.com", "https://example.com"},
        {"javascript:alert(1)", std::nullopt},
        {"file:///etc/passwd", std::nullopt},
        {"tessaro://unlock", std::nullopt},
        {"https://", std::nullopt},
        {"https://exa mple.com", std::nullopt},
        {"https://example.com:99999", std::nullopt},
        {"example.com/login", std::nullopt},  // no scheme: not an origin a browser reports
    };
    for (const auto& c : cases) {
        const auto o = parseWebOrigin(c.url);
        EXPECT_EQ(o ? std::optional(o->text()) : std::nullopt, c.origin) << c.url;
    }
    // The address refused above for lack of a scheme is accepted once https is assumed; the path
    // is dropped.
    EXPECT_EQ(parseWebOrigin("github.com/login", true)->text(), "https://github.com");
}

// The page builds the matcher and the stored address is tested against it. The order matters: http
// and https on one domain match in one direction only.
TEST(SiteMatch, TheRegistrableDomainDecides) {
    struct Case {
        std::string page, stored;
        bool match;
    };
    const std::vector<Case> cases = {
        {"https://accounts.example.co.uk", "https://www.example.co.uk/login", true},
        {"https://example.co.uk", "other.co.uk", false},
        {"https://alice.github.io", "https://bob.github.io", false},  // tenants of one host
        {"https://alice.github.io", "https://alice.github.io/app", true},
        {"https://github.com", "github.com", true},
        {"https://login.github.com", "https://github.com", true},
        {"https://github.com.evil.test", "https://github.com", false},
        {"http://192.168.1.1", "http://192.168.1.1:8080", true},
        {"http://192.168.1.2", "http://192.168.1.1", false},
        {"http://localhost:3000", "http://localhost", true},
        {"http://example.com", "https://example.com",
         false},  // never an https secret to plain http
        {"https://example.com", "http://example.com", true},
        {"https://example.com", "mailto:me@example.com", false},
    };
    // The page is dereferenced unchecked, so every page in the table must parse; only stored
    // addresses may be unparsable, as the mailto case is.
    for (const auto& c : cases)
        EXPECT_EQ(SiteMatcher(*parseWebOrigin(c.page)).matches(c.stored), c.match)
            << c.page << " ~ " << c.stored;
    // "co.uk" is a public suffix, so one label more is kept and "a.b" is dropped.
    EXPECT_EQ(registrableDomain("a.b.example.co.uk"), "example.co.uk");
}

}  // namespace
}  // namespace core::vault_access
