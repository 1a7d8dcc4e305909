#pragma once

// Facts about an item's site that the list shows without loading the item:
// the host of an address, and whether the site is known to offer two-factor
// sign-in codes.

#include <optional>
#include <string>
#include <string_view>

namespace core::items {

// The host of an address as users type it ("https://user@Mail.Example.com:8443/x",
// "example.com/login", "[::1]:80"): lower case, without scheme, user, port,
// path or trailing dot. Absent when there is none.
std::optional<std::string> hostOf(std::string_view address);

// Whether the host is, or lies under, a site of the built-in list of sites
// that offer two-factor codes.
bool supportsTwoFactor(std::string_view host);

}  // namespace core::items
