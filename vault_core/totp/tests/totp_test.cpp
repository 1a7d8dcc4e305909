/*
 * Tests code generation end to end through generateTotp, so link parsing, Base32 decoding and the
 * HMAC step are covered together. Expected values come from the RFC 6238 tables, from comparing
 * different spellings of one secret, and from the oathtool program. The base32 helper encodes raw
 * keys for the links, and the times are passed in, so no result depends on the clock. The oathtool
 * test starts an external command and fails where that command is not installed.
 */
#include "vault_core/totp/totp.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "vault_core/common/core_error.h"

namespace {

using core::CoreError;
using namespace core::totp;

// The reverse of decodeBase32, without padding. The byte "1" is 49: 49 >> 3 = 6 gives G, and the
// three bits left over, 001, are shifted up by two to 4, which gives E.
std::string base32(std::string_view bytes) {
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    std::string out;
    uint32_t buffer = 0;
    int bits = 0;
    for (unsigned char b : bytes) {
        // Bits already written are not cleared; they shift out at the top of the unsigned buffer,
        // and the & 31 below masks them off.
        buffer = (buffer << 8) | b;
        bits += 8;
        while (bits >= 5) {
            bits -= 5;
            out.push_back(alphabet[(buffer >> bits) & 31]);
        }
    }
    if (bits > 0)
        out.push_back(alphabet[(buffer << (5 - bits)) & 31]);
    return out;
}

// RFC 6238 appendix B: the test keys and the 8-digit codes at six times.
const std::string kSha1Key = "12345678901234567890";
// Each hash gets a key as long as its digest: 20, 32 and 64 bytes of the same repeated digits.
const std::string kSha256Key = "12345678901234567890123456789012";
const std::string kSha512Key = "1234567890123456789012345678901234567890123456789012345678901234";

TEST(Totp, MatchesTheRfc6238Vectors) {
    const struct {
        uint64_t time;
        const char* sha1;
        const char* sha256;
        const char* sha512;
    } vectors[] = {
        {59, "94287082", "46119246", "90693936"},
        {1111111109, "07081804", "68084774", "25091201"},
        {1111111111, "14050471", "67062674", "99943326"},
        {1234567890, "89005924", "91819424", "93441116"},
        {2000000000, "69279037", "90698825", "38618901"},
        {20000000000, "65353130", "77737706", "47863826"},
    };
    const struct {
        const char* name;
        const std::string& key;
        const char* vectorsField;
    } algorithms[] = {{"SHA1", kSha1Key, "sha1"},
                      {"SHA256", kSha256Key, "sha256"},
                      {"SHA512", kSha512Key, "sha512"}};
    for (const auto& v : vectors) {
        // The order must match the algorithms table, since both are read with the index a.
        const char* expected[] = {v.sha1, v.sha256, v.sha512};
        for (int a = 0; a < 3; ++a) {
            // The published codes have eight digits, hence digits=8. The period is left out, so
            // the 30-second default is tested as well.
            const std::string link = "otpauth://totp/RFC:test?secret=" + base32(algorithms[a].key) +
                                     "&algorithm=" + algorithms[a].name + "&digits=8";
            const TotpCode code = generateTotp(link, v.time);
            EXPECT_EQ(code.code, expected[a]) << algorithms[a].name << " at " << v.time;
            EXPECT_EQ(code.digits, 8u);
            EXPECT_EQ(code.period, 30u);
            // At 59 this is 30 - 29 = 1. The value runs from 30 down to 1 and is never 0.
            EXPECT_EQ(code.secondsRemaining, 30 - v.time % 30);
        }
    }
    // The bare secret means SHA-1, 6 digits, 30 seconds: the last six digits.
    EXPECT_EQ(generateTotp(base32(kSha1Key), 59).code, "287082");
}

TEST(Totp, AcceptsSecretsAsSitesShowThem) {
    const std::string secret = base32(kSha1Key);  // GEZDGNBVGY3TQOJQ...
    std::string grouped;
    // Builds "gezd gnbv gy3t ...": lower case, in groups of four.
    for (size_t i = 0; i < secret.size(); ++i) {
        if (i && i % 4 == 0)
            grouped += ' ';
        grouped += static_cast<char>(std::tolower(secret[i]));
    }
    // These spellings must all mean the same seed: blanks in and around the bare secret,
    // parameters before and after it in a link, upper-case scheme, type and key, an encoded space
    // inside the secret, and a link with no label.
    const std::string forms[] = {
        secret,
        grouped,
        "  " + secret + "\n",
        "otpauth://totp/Example:alice%40example.com?secret=" + secret + "&issuer=Example",
        "OTPAUTH://TOTP/x?SECRET=" + grouped.substr(0, 4) + "%20" + secret.substr(4),
        "otpauth://totp/x?issuer=a&secret=" + secret + "&algorithm=sha1&digits=6&period=30",
        "otpauth://totp?secret=" + secret,
    };
    const TotpCode reference = generateTotp(secret, 1111111109);
    // The RFC table has 07081804 for this time, so the last six digits start with a zero that must
    // not get lost.
    EXPECT_EQ(reference.code, "081804");
    for (const auto& form : forms) {
        EXPECT_EQ(generateTotp(form, 1111111109), reference) << form;
    }
    // Padding is optional: 21 bytes take 34 characters, padded to 40.
    const std::string odd = base32("123456789012345678901");
    // 21 bytes are 168 bits: 33 characters hold 165 and a 34th the last three. 34 % 8 = 2 is a
    // rest that decodeBase32 accepts.
    ASSERT_EQ(odd.size(), 34u);
    EXPECT_EQ(generateTotp(odd + "======", 59), generateTotp(odd, 59));
}

TEST(Totp, PeriodAndDigitsFromTheLink) {
    const std::string secret = base32(kSha1Key);
    const TotpCode code =
        generateTotp("otpauth://totp/x?secret=" + secret + "&period=60&digits=7", 125);
    EXPECT_EQ(code.period, 60u);
    EXPECT_EQ(code.digits, 7u);
    EXPECT_EQ(code.code.size(), 7u);
    // 125 is 5 seconds into the step that began at 120, so 60 - 5 = 55 remain.
    EXPECT_EQ(code.secondsRemaining, 55u);
    // 120 s starts the same 60-second step.
    const TotpCode start =
        generateTotp("otpauth://totp/x?secret=" + secret + "&period=60&digits=7", 120);
    EXPECT_EQ(start.code, code.code);
    // In the first second of a step the whole period remains, not 0.
    EXPECT_EQ(start.secondsRemaining, 60u);
}

TEST(Totp, InvalidSeedsFailWithInvalidInput) {
    const std::string secret = base32(kSha1Key);
    // The short secrets fail at different places: "GEZ" is refused by its character count in
    // decodeBase32, while the 13-character one decodes to 8 bytes and is stopped by the minimum in
    // parseOtpSeed. The last two entries break the percent-decoding, one with digits that are not
    // hexadecimal and one with an escape cut off by the end.
    const std::string bad[] = {
        "",
        "   ",
        "not base32!",
        "GEZDGNBVGY3TQOJ1",  // '1' is not Base32
        "GEZ",               // no whole byte
        "GEZDGNBVGY3TQ",     // 8 bytes: too short to be a seed
        "otpauth://hotp/x?secret=" + secret + "&counter=1",
        "otpauth://totp/x?issuer=Example",
        "otpauth://totp/x?secret=",
        "otpauth://totp/x?secret=" + secret + "&digits=5",
        "otpauth://totp/x?secret=" + secret + "&digits=9",
        "otpauth://totp/x?secret=" + secret + "&digits=six",
        "otpauth://totp/x?secret=" + secret + "&period=0",
        "otpauth://totp/x?secret=" + secret + "&period=3601",
        "otpauth://totp/x?secret=" + secret + "&algorithm=MD5",
        "otpauth://totp/x?secret=GEZ%ZZ" + secret,
        "otpauth://totp/x?secret=" + secret + "%2",
    };
    for (const auto& seed : bad) {
        try {
            // Returning is the failure here. An exception of another type is not caught by this
            // loop and fails the test through the framework.
            generateTotp(seed, 59);
            ADD_FAILURE() << "accepted '" << seed << "'";
        } catch (const CoreError& e) {
            EXPECT_EQ(e.kind(), CoreError::Kind::invalidInput) << seed;
            // No message may hold a closing parenthesis, so an aside in brackets added to one
            // would fail here.
            EXPECT_EQ(e.message().find(')'), std::string::npos) << e.message();
        }
    }
}

// Returns the program's output, or a text saying what went wrong. Failures are not thrown: the
// text is compared with a code, differs from it, and so appears in the test's report. For that
// reason error output is joined to normal output.
std::string oathtool(const std::string& args) {
    const std::string command = "oathtool " + args + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return "popen failed";
    std::string out;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe))
        out += buffer;
    const int status = pclose(pipe);
    // The output ends with a line break, which would make equal codes differ.
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return status == 0 ? out : "oathtool failed (" + std::to_string(status) + "): " + out;
}

TEST(Totp, AgreesWithOathtoolOnSetUpLinks) {
    const std::string secret = "JBMRJ6EKCWZR0FQOGWITP2VPTILP1DCI";
    const struct {
        const char* algorithm;
        uint32_t digits;
        uint32_t period;
    } settings[] = {
        {"SHA1", 6, 30}, {"SHA256", 6, 30}, {"SHA512", 8, 30},
        {"SHA1", 8, 60}, {"SHA256", 7, 15}, {"SHA512", 6, 90},
    };
    // 0 and 1 share the first step, 59 is the last second of a 30-second step, and 4102444800 is
    // above 2147483647, so a time cut to a signed 32-bit value would show.
    const uint64_t times[] = {0, 1, 59, 1700000000, 1893456000, 4102444800};
    for (const auto& s : settings) {
        // Label and issuer both carry escapes, but the issuer's alone is decoded, as the label
        // lies before the query.
        const std::string link = "otpauth://totp/ACME%20Co:john.doe%40email.com?secret=" + secret +
                                 "&issuer=ACME%20Co&algorithm=" + s.algorithm +
                                 "&digits=" + std::to_string(s.digits) +
                                 "&period=" + std::to_string(s.period);
        for (uint64_t t : times) {
            // The "s" gives the step in seconds and the "@" marks a Unix time, the same units that
            // generateTotp works in.
            const std::string expected = oathtool(
                "--totp=" + std::string(s.algorithm) + " --digits=" + std::to_string(s.digits) +
                " --time-step-size=" + std::to_string(s.period) + "s --now=@" + std::to_string(t) +
                " --base32 " + secret);
            EXPECT_EQ(generateTotp(link, t).code, expected) << link << " at " << t;
        }
    }
}

}  // namespace
