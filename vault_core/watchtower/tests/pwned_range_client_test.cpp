/*
 * Runs the range client over HTTP against a local server that plays the breach service from a
 * table of hashes. rangeAnswer builds the replies, configFor points a client at a base address,
 * and the requests the server recorded show what was sent. Later tests cover failures, the
 * environment setting and a whole vault scan with the client behind it.
 */
#include "vault_core/watchtower/pwned_range_client.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>

#include "testing/http_server/local_http_server.h"
#include "vault_core/watchtower/expiry_date.h"
#include "vault_core/watchtower/watchtower_scan.h"

namespace {

using namespace core::watchtower;
using testing_support::LocalHttpServer;

// A range service over a table of breached hashes, answering like the real
// one: every suffix under the prefix, CRLF lines, padded with zero counts.
LocalHttpServer::Response rangeAnswer(const std::map<std::string, uint64_t>& breached,
                                      const LocalHttpServer::Request& request) {
    const std::string path = "/range/";
    // Anything but a GET under /range/ gets a 404, so a wrongly built address shows up as an
    // incomplete lookup.
    if (request.method != "GET" || request.target.rfind(path, 0) != 0)
        return {404, ""};
    const std::string prefix = request.target.substr(path.size());
    std::string body;
    for (const auto& [hash, count] : breached) {
        if (hash.compare(0, 5, prefix) == 0) {
            body += hash.substr(5) + ":" + std::to_string(count) + "\r\n";
        }
    }
    body += "0018A45C4D1DEF81644B54AB7F969B88D65:0\r\n";
    // There is no line break after the last entry, so the client must also cope with a line that
    // ends where the body ends.
    body += "00D4F6E8FA6EECAD2A3AA415EEC418D38EC:0";
    return {200, body};
}

// maxParallel keeps its default of 6 unless a test changes it.
BreachCheckConfig configFor(const std::string& base) {
    BreachCheckConfig c;
    c.baseUrl = base;
    c.connectTimeoutMs = 5'000;
    c.requestTimeoutMs = 20'000;
    return c;
}

TEST(PwnedRangeClient, HitAndMissSendOnlyTheFiveCharacterPrefix) {
    const std::map<std::string, uint64_t> breached = {{sha1Hex("password"), 3861493},
                                                      {sha1Hex("hunter2"), 17043}};
    // The handler captures the table by reference, so the table is declared first and outlives the
    // server.
    LocalHttpServer server([&](const auto& r) { return rangeAnswer(breached, r); });
    // The client has to drop the extra slash; otherwise the target would start with //range/ and
    // get a 404.
    PwnedRangeClient client(configFor(server.baseUrl() + "/"));

    const std::string passwords[] = {"password", "hunter2", "k7#Vq9!mZ2$xW4@p"};
    std::vector<std::string> hashes;
    for (const auto& p : passwords)
        hashes.push_back(sha1Hex(p));
    const BreachLookupResult result = client.lookup(hashes);

    EXPECT_TRUE(result.complete);
    // The third password is not in the table, so it must have no entry at all rather than a count
    // of 0.
    EXPECT_EQ(result.counts, (std::unordered_map<std::string, uint64_t>{{hashes[0], 3861493},
                                                                        {hashes[1], 17043}}));

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    std::set<std::string> targets;
    for (const auto& r : requests) {
        targets.insert(r.target);
        EXPECT_EQ(r.method, "GET");
        bool padded = false;
        for (const auto& [name, value] : r.headers)
            padded |= name == "Add-Padding" && value == "true";
        EXPECT_TRUE(padded);
        // Nothing but the prefix identifies the password.
        for (size_t i = 0; i < hashes.size(); ++i) {
            EXPECT_EQ(r.raw.find(hashes[i].substr(5)), std::string::npos);
            EXPECT_EQ(r.raw.find(passwords[i]), std::string::npos);
        }
    }
    std::set<std::string> expected;
    for (const auto& h : hashes)
        expected.insert("/range/" + h.substr(0, 5));
    EXPECT_EQ(targets, expected);
}

TEST(PwnedRangeClient, OneRequestPerPrefixAndManyInParallel) {
    std::map<std::string, uint64_t> breached;
    std::vector<std::string> hashes;
    for (int i = 0; i < 60; ++i) {
        hashes.push_back(sha1Hex("secret-" + std::to_string(i)));
        // Twenty of the sixty are listed. The + 1 keeps the count for i = 0 above zero, because
        // the client drops zero counts as padding.
        if (i % 3 == 0)
            breached[hashes.back()] = static_cast<uint64_t>(i) + 1;
    }
    // Two hashes under one prefix share its request.
    hashes.push_back("ABCDE" + std::string(35, '1'));
    // Only this one of the pair is listed, so the shared answer has to be matched by suffix. 5 +
    // 35 characters make up the 40 that lookup requires.
    hashes.push_back("ABCDE" + std::string(35, '2'));
    breached[hashes.back()] = 9;
    LocalHttpServer server([&](const auto& r) { return rangeAnswer(breached, r); });
    const auto result = PwnedRangeClient(configFor(server.baseUrl())).lookup(hashes);

    EXPECT_TRUE(result.complete);
    EXPECT_EQ(result.counts.size(), breached.size());
    for (const auto& [hash, count] : breached)
        EXPECT_EQ(result.counts.at(hash), count);
    // Worked out from the hashes instead of being fixed at 61, so two that happen to share a
    // prefix do not upset the check.
    std::set<std::string> prefixes;
    for (const auto& h : hashes)
        prefixes.insert(h.substr(0, 5));
    EXPECT_EQ(server.requests().size(), prefixes.size());
}

TEST(PwnedRangeClient, UnreachableRefusedOrSlowIsIncompleteNotAnError) {
    const std::vector<std::string> hashes = {sha1Hex("password"), sha1Hex("hunter2")};

    auto closed = configFor("http://127.0.0.1:" + std::to_string(LocalHttpServer::closedPort()));
    const auto unreachable = PwnedRangeClient(closed).lookup(hashes);
    EXPECT_FALSE(unreachable.complete);
    EXPECT_TRUE(unreachable.counts.empty());

    LocalHttpServer busy([](const auto&) { return LocalHttpServer::Response{503, "busy"}; });
    auto one = configFor(busy.baseUrl());
    // One at a time, so the first 503 is known before a second request can start. At the default
    // of 6, several would already be under way.
    one.maxParallel = 1;
    std::vector<std::string> many;
    many.reserve(20);
    for (int i = 0; i < 20; ++i)
        many.push_back(sha1Hex("p" + std::to_string(i)));
    EXPECT_FALSE(PwnedRangeClient(one).lookup(many).complete);
    // After the first refusal no further request is started.
    EXPECT_EQ(busy.requests().size(), 1u);

    LocalHttpServer silent([](const auto&) { return LocalHttpServer::Response{200, "", true}; });
    auto impatient = configFor(silent.baseUrl());
    // Lowers the limit for the whole transfer from configFor's 20 s, so waiting for an answer ends
    // quickly as a failed transfer.
    impatient.requestTimeoutMs = 300;
    EXPECT_FALSE(PwnedRangeClient(impatient).lookup(hashes).complete);

    // Only http and https bases are used at all.
    EXPECT_FALSE(PwnedRangeClient(configFor("ftp://127.0.0.1/")).lookup(hashes).complete);
    // These lookups need real hashes: with an empty list, lookup returns before it looks at the
    // scheme.
    EXPECT_FALSE(PwnedRangeClient(configFor("file:///etc")).lookup(hashes).complete);
}

// The environment belongs to the whole process, so the variable is cleared at both ends to keep
// this test and others independent.
TEST(BreachCheckConfig, BaseAddressIsASetting) {
    ::unsetenv(kBreachApiBaseVariable);
    EXPECT_EQ(BreachCheckConfig::fromEnvironment().baseUrl, "https://api.pwnedpasswords.com");
    ::setenv(kBreachApiBaseVariable, "http://127.0.0.1:9/hibp", 1);
    EXPECT_EQ(BreachCheckConfig::fromEnvironment().baseUrl, "http://127.0.0.1:9/hibp");
    ::unsetenv(kBreachApiBaseVariable);
}

TEST(WatchtowerScanWithRangeService, HitMissAndUnreachable) {
    constexpr int64_t kDay = 86'400'000;
    // Midnight UTC, which is 08:00 on the same day at the scan's offset of 480 minutes.
    const int64_t now = dayNumber(2026, 6, 15) * kDay;
    std::vector<ScanItem> vault(2);
    vault[0].id = "hit";
    vault[0].title = "Forum";
    vault[0].kind = "login";
    vault[0].passwords = {"password"};
    vault[1].id = "miss";
    vault[1].title = "Bank";
    vault[1].kind = "login";
    vault[1].passwords = {"k7#Vq9!mZ2$xW4@p"};

    const std::map<std::string, uint64_t> breached = {{sha1Hex("password"), 3861493}};
    LocalHttpServer server([&](const auto& r) { return rangeAnswer(breached, r); });
    PwnedRangeClient client(configFor(server.baseUrl()));
    const auto report = watchtowerScan(vault, {now, true, 480}, &client);
    EXPECT_FALSE(report.breachCheckIncomplete);
    std::vector<std::pair<std::string, std::string>> pwned;
    for (const auto& f : report.findings) {
        if (f.code == "pwned_password")
            pwned.emplace_back(f.itemId, f.title);
    }
    // Only the listed password may be reported, and the count from the service must reach the
    // title unchanged.
    EXPECT_EQ(pwned, (std::vector<std::pair<std::string, std::string>>{
                         {"hit", "「Forum」的密码已在已知数据泄露中出现 3861493 次"}}));

    PwnedRangeClient gone(
        configFor("http://127.0.0.1:" + std::to_string(LocalHttpServer::closedPort())));
    const auto offline = watchtowerScan(vault, {now, true, 480}, &gone);
    // The failed lookup has to surface as a flag on the report while the scan itself still
    // completes.
    EXPECT_TRUE(offline.breachCheckIncomplete);
    for (const auto& f : offline.findings)
        EXPECT_NE(f.code, "pwned_password");
    // The local checks still report the weak password.
    EXPECT_EQ(offline.findings.size(), report.findings.size() - 1);
}

}  // namespace
