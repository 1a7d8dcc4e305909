/*
 * Turns an address as typed into a bare host, and tells whether such a host belongs to a built-in
 * table of sites. hostOf narrows one string_view from both ends, step by step, and copies only
 * what is left, in lower case. supportsTwoFactor compares bytes exactly against the lower-case
 * table, so it expects a host in the form hostOf returns. The only state kept between calls is a
 * sorted view of the table, built on first use and never changed afterwards.
 */
#include "vault_core/items/site_facts.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <iterator>
#include <vector>

#include "base/ascii.h"

namespace core::items {
namespace {

// Widely used sites that offer authenticator-app codes. Matching is by
// registrable suffix: "accounts.google.com" matches "google.com".
constexpr std::string_view kTwoFactorSites[] = {
    "1and1.com",        "adobe.com",     "airbnb.com",     "aliyun.com",     "amazon.com",
    "amazon.de",        "amazon.co.uk",  "apple.com",      "atlassian.com",  "atlassian.net",
    "aws.amazon.com",   "azure.com",     "battle.net",     "binance.com",    "bitbucket.org",
    "bitwarden.com",    "box.com",       "cloudflare.com", "coinbase.com",   "digitalocean.com",
    "discord.com",      "docker.com",    "dropbox.com",    "ebay.com",       "epicgames.com",
    "evernote.com",     "facebook.com",  "fastmail.com",   "figma.com",      "gandi.net",
    "github.com",       "gitlab.com",    "gmail.com",      "godaddy.com",    "google.com",
    "hetzner.com",      "heroku.com",    "hover.com",      "icloud.com",     "instagram.com",
    "intuit.com",       "kraken.com",    "lastpass.com",   "linkedin.com",   "linode.com",
    "live.com",         "mailchimp.com", "microsoft.com",  "mozilla.org",    "namecheap.com",
    "netlify.com",      "nintendo.com",  "notion.so",      "npmjs.com",      "okta.com",
    "openai.com",       "outlook.com",   "ovh.com",        "paypal.com",     "playstation.com",
    "porkbun.com",      "proton.me",     "protonmail.com", "pypi.org",       "qq.com",
    "reddit.com",       "revolut.com",   "rubygems.org",   "salesforce.com", "sentry.io",
    "shopify.com",      "slack.com",     "snapchat.com",   "square.com",     "squarespace.com",
    "steampowered.com", "stripe.com",    "taobao.com",     "tiktok.com",     "tumblr.com",
    "twilio.com",       "twitch.tv",     "twitter.com",    "ubisoft.com",    "vercel.com",
    "wise.com",         "wordpress.com", "x.com",          "xbox.com",       "yahoo.com",
    "zoho.com",         "zoom.us",       "1password.com",  "okx.com",        "weibo.com",
    "alipay.com",
};

// The cast matters: std::isalnum is undefined for a negative value, which a plain char holding a
// non-ASCII byte can be.
bool isSchemeChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}

}  // namespace

std::optional<std::string> hostOf(std::string_view address) {
    auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!address.empty() && isBlank(address.front()))
        address.remove_prefix(1);
    while (!address.empty() && isBlank(address.back()))
        address.remove_suffix(1);

    if (const size_t scheme = address.find("://"); scheme != std::string_view::npos) {
        const std::string_view name = address.substr(0, scheme);
        if (!name.empty() && std::all_of(name.begin(), name.end(), isSchemeChar))
            address.remove_prefix(scheme + 3);
    }
    // The path, query and fragment go first, so that an '@' or ':' inside them is not taken for
    // the end of a user or the start of a port.
    address = address.substr(0, address.find_first_of("/?#"));
    // The last '@' counts, so a password that itself contains one is dropped whole.
    if (const size_t at = address.rfind('@'); at != std::string_view::npos)
        address.remove_prefix(at + 1);
    // An IPv6 address has colons of its own, so the brackets mark its end instead of a colon: in
    // "[::1]:8080" the ']' is at 4 and the three characters from 1 are "::1". Without a closing
    // bracket there is no host.
    if (!address.empty() && address.front() == '[') {
        const size_t close = address.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        address = address.substr(1, close - 1);
    } else if (const size_t colon = address.rfind(':'); colon != std::string_view::npos) {
        address = address.substr(0, colon);
    }
    while (!address.empty() && address.back() == '.')
        address.remove_suffix(1);
    if (address.empty())
        return std::nullopt;
    std::string host;
    host.reserve(address.size());
    for (char c : address) {
        if (isBlank(c))
            return std::nullopt;
        host.push_back(base::lowerAsciiChar(c));
    }
    return host;
}

bool supportsTwoFactor(std::string_view host) {
    // The sites in order once, then the host and each of its suffixes after a dot looked up:
    // an opening asks this of every item.
    static const std::vector<std::string_view> sites = [] {
        // binary_search needs sorted input and the table is not in order. The views point at
        // string literals, so they stay valid for the whole run.
        std::vector<std::string_view> v(std::begin(kTwoFactorSites), std::end(kTwoFactorSites));
        std::sort(v.begin(), v.end());
        return v;
    }();
    // Labels are dropped from the left until a site matches: "eu.sso.aws.amazon.com", then
    // "sso.aws.amazon.com", then "aws.amazon.com", which is listed. Cutting only after a dot keeps
    // "notgithub.com" from matching "github.com".
    for (std::string_view rest = host;;) {
        if (std::binary_search(sites.begin(), sites.end(), rest))
            return true;
        const size_t dot = rest.find('.');
        if (dot == std::string_view::npos)
            return false;
        rest.remove_prefix(dot + 1);
    }
}

}  // namespace core::items
