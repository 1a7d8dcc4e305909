/*
 * Turns the text of a one-time-password field into an OtpSeed. parseOtpSeed trims the text and
 * looks at its first ten characters: a set-up link goes through parseLink, other text straight to
 * decodeBase32, and both ways meet again at the length check. parseLink cuts the query into pairs,
 * decodes each pair after the cut, and hands the secret to the same decodeBase32. Bad input leaves
 * as CoreError::invalidInput, and no state is kept between calls.
 */
#include "vault_core/totp/otp_seed.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "base/ascii.h"
#include "vault_core/common/core_error.h"

namespace core::totp {
namespace {

const char* kNotASecret = "the one-time-password secret is not valid Base32";

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Query values are percent-encoded; a "+" stands for a space as in forms.
std::string percentDecode(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%') {
            // Both digits must lie inside the text: with "%2" at the end, i + 2 equals the size
            // and the escape is refused instead of being read past the end. "%20" gives 2 * 16 + 0
            // = 32, a space.
            const int hi = i + 2 < s.size() ? base::hexDigitValue(s[i + 1]) : -1;
            const int lo = i + 2 < s.size() ? base::hexDigitValue(s[i + 2]) : -1;
            if (hi < 0 || lo < 0)
                throw CoreError::invalidInput("the set-up link is malformed");
            out.push_back(static_cast<char>(hi * 16 + lo));
            i += 2;
        } else {
            out.push_back(s[i] == '+' ? ' ' : s[i]);
        }
    }
    return out;
}

std::optional<uint32_t> parseNumber(std::string_view s) {
    // Nine digits at most keep the value within 999999999, which fits uint32_t, so the loop cannot
    // overflow. An empty value, a sign or a blank gives nullopt, which parseLink turns into its
    // range error.
    if (s.empty() || s.size() > 9)
        return std::nullopt;
    uint32_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return std::nullopt;
        v = v * 10 + static_cast<uint32_t>(c - '0');
    }
    return v;
}

OtpAlgorithm parseAlgorithm(std::string_view value) {
    std::string a = base::lowerAscii(value);
    // Without hyphens "SHA-256" and "sha256" are the same name.
    a.erase(std::remove(a.begin(), a.end(), '-'), a.end());
    if (a == "sha1")
        return OtpAlgorithm::sha1;
    if (a == "sha256")
        return OtpAlgorithm::sha256;
    if (a == "sha512")
        return OtpAlgorithm::sha512;
    throw CoreError::invalidInput("the set-up link names an unsupported algorithm");
}

OtpSeed parseLink(std::string_view link) {
    // otpauth://TYPE/LABEL?PARAMETERS
    std::string_view rest = link.substr(std::string_view("otpauth://").size());
    const size_t slash = rest.find('/');
    // The type ends at the first "/" or "?", whichever comes earlier, so a link without a label
    // still parses. If neither is there, min gives npos and the whole rest is the type.
    const std::string type = base::lowerAscii(rest.substr(0, std::min(slash, rest.find('?'))));
    if (type != "totp") {
        throw CoreError::invalidInput("only time-based one-time passwords are supported");
    }
    const size_t q = rest.find('?');
    std::string_view query = q == std::string_view::npos ? std::string_view() : rest.substr(q + 1);
    // A fragment is no part of the query; left in, it would stick to the last value.
    if (const size_t hash = query.find('#'); hash != std::string_view::npos) {
        query = query.substr(0, hash);
    }

    OtpSeed seed;
    std::optional<std::string> secret;
    bool sawAlgorithm = false, sawDigits = false, sawPeriod = false;
    while (!query.empty()) {
        const size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        const size_t eq = pair.find('=');
        // Decoding comes after the cuts at "&" and "=", so an encoded "%26" or "%3D" stays inside
        // its value. It runs for unknown parameters too, so a broken escape in an issuer refuses
        // the whole link.
        const std::string key = base::lowerAscii(percentDecode(pair.substr(0, eq)));
        const std::string value =
            eq == std::string_view::npos ? std::string() : percentDecode(pair.substr(eq + 1));
        // The first occurrence of a parameter counts, as in most authenticators.
        if (key == "secret" && !secret) {
            secret = value;
        } else if (key == "algorithm" && !sawAlgorithm) {
            sawAlgorithm = true;
            seed.algorithm = parseAlgorithm(value);
        } else if (key == "digits" && !sawDigits) {
            sawDigits = true;
            const auto d = parseNumber(value);
            if (!d || *d < kMinDigits || *d > kMaxDigits) {
                throw CoreError::invalidInput("one-time codes must have 6 to 8 digits");
            }
            seed.digits = *d;
        } else if (key == "period" && !sawPeriod) {
            sawPeriod = true;
            const auto p = parseNumber(value);
            if (!p || *p < 1 || *p > kMaxPeriodSeconds) {
                throw CoreError::invalidInput("the code period must be 1 to 3600 seconds");
            }
            seed.period = *p;
        }
    }
    if (!secret || trim(*secret).empty()) {
        throw CoreError::invalidInput("the set-up link has no secret");
    }
    seed.secret = decodeBase32(*secret);
    return seed;
}

}  // namespace

std::vector<uint8_t> decodeBase32(std::string_view text) {
    // Blanks are dropped everywhere first, so the padding is found at the end even when spaces
    // split it.
    std::string chars;
    for (char c : text) {
        if (!isBlank(c))
            chars.push_back(c);
    }
    while (!chars.empty() && chars.back() == '=')
        chars.pop_back();
    // Lengths that leave 1, 3 or 6 characters over cannot come from whole bytes.
    const size_t over = chars.size() % 8;
    // Eight characters carry five bytes; a rest of 2, 4, 5 or 7 carries 1, 2, 3 or 4 more. The
    // emptiness test also catches a text of nothing but blanks or "=".
    if (chars.empty() || over == 1 || over == 3 || over == 6) {
        throw CoreError::invalidInput(kNotASecret);
    }
    std::vector<uint8_t> out;
    uint32_t buffer = 0;
    int bits = 0;
    for (char c : chars) {
        const char u = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        int v;
        if (u >= 'A' && u <= 'Z') {
            v = u - 'A';
        } else if (u >= '2' && u <= '7') {
            v = u - '2' + 26;
        } else {
            throw CoreError::invalidInput(kNotASecret);
        }
        // Each character adds five bits, and a byte leaves as soon as eight are there. "GE" is 6
        // and 4: 6 * 32 + 4 = 196 in ten bits, so 196 >> 2 = 49 is written and two bits stay
        // behind. The mask keeps just the bits not yet written, so buffer holds at most 12 bits.
        // Bits left at the end are dropped.
        buffer = (buffer << 5) | static_cast<uint32_t>(v);
        bits += 5;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<uint8_t>(buffer >> bits));
            buffer &= (1u << bits) - 1;
        }
    }
    return out;
}

OtpSeed parseOtpSeed(std::string_view text) {
    const std::string_view t = trim(text);
    OtpSeed seed;
    if (base::lowerAscii(t.substr(0, 10)) == "otpauth://") {
        seed = parseLink(t);
    } else {
        seed.secret = decodeBase32(t);
    }
    // Checked after both paths, so a link's secret meets the same minimum as a bare one.
    if (seed.secret.size() < kMinSecretBytes) {
        throw CoreError::invalidInput("the one-time-password secret is too short");
    }
    return seed;
}

}  // namespace core::totp
