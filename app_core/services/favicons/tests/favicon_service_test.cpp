// The favicon service: host rules, the address refusal, and fetching from a local HTTPS
// server (test builds route chosen host names to it) with the disk and memory caches.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "app_core/services/favicons/favicon_service.h"
#include "app_core/services/favicons/ico_codec.h"
#include "app_core/services/favicons/tests/ico_fixtures.h"
#include "app_core/testing/local_http_server.h"
#include "testing/task_wait/await_task.h"

using namespace tessaro;
using namespace tessaro::test_support;
using namespace std::chrono_literals;
using bridge_test::awaitTask;
using tessaro::fakes::LocalHttpServer;
using tessaro::fakes::TestCertificates;

namespace {

// Each input must give the bare host or none. An empty label, a backslash or a scheme with nothing
// after it makes the whole input unusable rather than being repaired.
TEST(FaviconHostTest, HostsAreLowerCasedAndUnsafeOnesRefused) {
    const std::vector<std::pair<QString, std::optional<QString>>> cases = {
        {"https://Login.Example.COM/path/x?q=1#f", "login.example.com"},
        {"  Example.org  ", "example.org"},
        {"example.org/a/b", "example.org"},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"https://a..b.com/", std::nullopt},
        {"a\\b.com", std::nullopt},
        {"http://", std::nullopt},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(HttpFaviconService::hostOf(in), out) << in.toStdString();
}

// com.cn and co.uk count as suffixes, so one more label is kept: a.b.example.com.cn gives
// example.com.cn, not com.cn. A bare suffix such as co.uk comes back as it is.
TEST(FaviconHostTest, RegistrableDomains) {
    const std::vector<std::pair<QString, QString>> cases = {
        {"example.com", "example.com"},
        {"a.example.com", "example.com"},
        {"a.b.example.com.cn", "example.com.cn"},
        {"shop.bbc.co.uk", "bbc.co.uk"},
        {"co.uk", "co.uk"},
        {"x.y.z.example.org", "example.org"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(HttpFaviconService::registrableDomain(in), out);
}

// Names are judged by their text alone, including a bracketed IPv6 literal, a subdomain of
// localhost and a trailing dot; addresses are judged after parsing.
TEST(FaviconHostTest, NamesAndAddressesThatAreNeverContacted) {
    for (const QString& host :
         QStringList{"127.0.0.1", "10.0.0.1", "[::1]", "::1", "localhost", "printer.localhost",
                     "router", "192.168.1.1", "example.com."}) {
        EXPECT_TRUE(HttpFaviconService::refusedByName(host)) << host.toStdString();
    }
    EXPECT_FALSE(HttpFaviconService::refusedByName("github.com"));
    for (const char* a : {"127.0.0.5", "10.2.3.4", "172.16.0.1", "172.31.255.255", "192.168.0.10",
                          "169.254.1.1", "100.64.0.1", "0.0.0.0", "224.0.0.1", "::1", "fe80::1",
                          "fd00::5", "::ffff:10.0.0.1", "::"}) {
        EXPECT_TRUE(HttpFaviconService::refusedAddress(QHostAddress(QString(a)))) << a;
    }
    for (const char* a : {"93.184.216.34", "172.32.0.1", "8.8.8.8", "2606:4700::1111"}) {
        EXPECT_FALSE(HttpFaviconService::refusedAddress(QHostAddress(QString(a)))) << a;
    }
}

// Item hosts that resolve to private addresses are refused as the product refuses them.
TEST(FaviconRefusalTest, NothingIsRequestedFromPrivateLoopbackOrLocalHosts) {
    QTemporaryDir dir;
    int lookups = 0;
    HttpFaviconService::Options options;
    options.dataFolder = dir.path();
    // Replaces the system's lookup and counts its calls, which tells a host refused by name from
    // one refused by address.
    options.resolver = [&](QString host) -> QCoro::Task<QList<QHostAddress>> {
        ++lookups;
        if (host.endsWith("intranet.example.com"))
            co_return QList<QHostAddress>{QHostAddress("10.0.0.5")};
        // One public and one loopback address: a single refused address has to rule out the host,
        // even when a public one comes first.
        if (host.endsWith("rebind.example.net")) {
            co_return QList<QHostAddress>{QHostAddress("93.184.216.34"), QHostAddress("127.0.0.1")};
        }
        co_return QList<QHostAddress>{};
    };
    HttpFaviconService service(options);
    for (const QString& item :
         QStringList{"https://127.0.0.1:8443/", "http://localhost/", "https://[::1]/", "router",
                     "https://192.168.1.1/admin"}) {
        EXPECT_FALSE(awaitTask(service.fetch(item))) << item.toStdString();
    }
    EXPECT_EQ(lookups, 0);
    EXPECT_FALSE(awaitTask(service.fetch("https://wiki.intranet.example.com/")));
    EXPECT_FALSE(awaitTask(service.fetch("rebind.example.net")));
    // Without this check the two refusals above could have come from the name rules, and the
    // address rules would go untested.
    EXPECT_GT(lookups, 0);
    EXPECT_EQ(service.requestsMade(), 0);
}

#ifdef TESSARO_TEST_HOOKS

class FaviconFetchTest : public ::testing::Test {
protected:
    // Test bodies rely on certs and server being set. A skip here leaves them unrun, so they never
    // meet an empty certs.
    void SetUp() override {
        certs = TestCertificates::create(
            certDir.path(),
            {"icons.example.com", "www.example.com.cn", "example.com.cn", "a.b.example.com.cn",
             "big.example.com", "html.example.com", "slow.example.com", "moved.example.com",
             "x1.example.com", "x2.example.com", "x3.example.com"});
        if (!certs)
            GTEST_SKIP() << "openssl is installed by scripts/setup";
        server = std::make_unique<LocalHttpServer>(QList<QSslCertificate>{certs->server},
                                                   certs->serverKey);
        // The files map is looked up when a request arrives, so a test may add replies after SetUp
        // and between fetches. A key it did not add gets 404, apart from the slow host's icon.
        server->handle([this](const LocalHttpServer::Request& r) {
            const QString key = r.host() + QString::fromLatin1(r.path);
            if (key == "slow.example.com/favicon.ico")
                return LocalHttpServer::Reply{200, {}, {}, true};
            if (!files.contains(key))
                return LocalHttpServer::Reply{404, {}, "no"};
            return files.value(key);
        });
    }
    // Each call gives a service with empty memory over the same data folder, so a second instance
    // shows what the disk alone holds.
    std::unique_ptr<HttpFaviconService> make(int capacity = 100) {
        HttpFaviconService::Options o;
        o.dataFolder = dataDir.path();
        o.extraCaCertificates = {certs->ca};
        o.timeout = 1500ms;
        o.memoryCapacity = capacity;
        // Names without a route have no address here: no lookup leaves this machine.
        o.resolver = [](QString) -> QCoro::Task<QList<QHostAddress>> {
            co_return QList<QHostAddress>{};
        };
        for (const auto& h :
             {"icons.example.com", "www.example.com.cn", "example.com.cn", "a.b.example.com.cn",
              "big.example.com", "html.example.com", "slow.example.com", "moved.example.com",
              "x1.example.com", "x2.example.com", "x3.example.com"}) {
            o.loopbackRoutes.insert(h, server->port());
        }
        return std::make_unique<HttpFaviconService>(o);
    }
    QStringList asked() const {
        QStringList out;
        for (const auto& r : server->requests())
            out << r.host() + QString::fromLatin1(r.path);
        return out;
    }
    // An icon's file is named after the host that was asked for, even if another host supplied it;
    // a miss marker adds .miss to that name.
    QString cached(const QString& name) const { return dataDir.path() + "/favicons/v2/" + name; }

    QTemporaryDir certDir, dataDir;
    std::optional<TestCertificates> certs;
    std::unique_ptr<LocalHttpServer> server;
    QMap<QString, LocalHttpServer::Reply> files;
};

TEST_F(FaviconFetchTest, AnIconIsFetchedConvertedAndKeptOnDisk) {
    const QByteArray ico = icoOf({{16, 16, dibFrameOf(16, 16)}});
    files["icons.example.com/favicon.ico"] = {200, {}, ico};
    auto service = make();
    const auto bytes = awaitTask(service->fetch("https://Icons.Example.com/login?next=1"));
    ASSERT_TRUE(bytes);
    EXPECT_TRUE(bytes->startsWith("\x89PNG"));
    EXPECT_EQ(server->requests()[0].headers.value("user-agent").left(11), "Mozilla/5.0");
    EXPECT_EQ(server->requests()[0].headers.value("accept"), "image/*,*/*;q=0.8");
    QFile disk(cached("icons.example.com"));
    ASSERT_TRUE(disk.open(QIODevice::ReadOnly));
    EXPECT_EQ(disk.readAll(), *bytes);
    EXPECT_EQ(service->peek("icons.example.com"), bytes);
    // Memory hits hand out the same bytes every time.
    EXPECT_EQ(awaitTask(service->fetch("icons.example.com")), bytes);
    EXPECT_EQ(awaitTask(service->fetch("https://icons.example.com/")), bytes);
    // Three fetches, one request: the mixed-case URL, the bare name and the root URL all reduce to
    // the same host.
    EXPECT_EQ(server->requests().size(), 1);

    // A new instance answers from disk without a request.
    server->clearRequests();
    EXPECT_EQ(awaitTask(make()->fetch("icons.example.com")), bytes);
    EXPECT_TRUE(server->requests().isEmpty());
}

TEST_F(FaviconFetchTest, CandidatesAreTriedInOrderDownToTheRegistrableDomain) {
    // Status 200 is not enough: the body matches no image signature, so the next path on the same
    // host is tried.
    files["html.example.com/favicon.ico"] = {200, {}, "<!doctype html><html>not an icon</html>"};
    files["html.example.com/apple-touch-icon.png"] = {200, {}, pngOf(4, 4)};
    auto service = make();
    EXPECT_EQ(awaitTask(service->fetch("html.example.com")), pngOf(4, 4));
    server->clearRequests();
    files["example.com.cn/apple-touch-icon.png"] = {200, {}, pngOf(8, 8)};
    EXPECT_EQ(awaitTask(service->fetch("a.b.example.com.cn")), pngOf(8, 8));
    EXPECT_EQ(
        asked(),
        (QStringList{"a.b.example.com.cn/favicon.ico", "a.b.example.com.cn/apple-touch-icon.png",
                     "www.example.com.cn/favicon.ico", "www.example.com.cn/apple-touch-icon.png",
                     "example.com.cn/favicon.ico", "example.com.cn/apple-touch-icon.png"}));
    EXPECT_TRUE(QFile::exists(cached("a.b.example.com.cn")));
}

TEST_F(FaviconFetchTest, AnswersOverTheSizeLimitSlowAnswersAndRedirectsAreNoIcon) {
    QByteArray exact = pngOf(2, 2);
    // Padding brings the file to exactly 307,200 bytes, the default maxBytes. One extra byte gets
    // favicon.ico refused and the fetch moves on to the other path, so one call checks both sides
    // of the limit.
    exact += QByteArray(307'200 - exact.size(), 'x');
    files["big.example.com/favicon.ico"] = {200, {}, exact + "y"};
    files["big.example.com/apple-touch-icon.png"] = {200, {}, exact};
    // This host has nothing but the redirect, so an icon could come only from following it.
    files["moved.example.com/favicon.ico"] = {
        302, {{"Location", "https://127.0.0.1:1/favicon.ico"}}, ""};
    auto service = make();
    EXPECT_EQ(awaitTask(service->fetch("big.example.com")), exact);
    EXPECT_FALSE(awaitTask(service->fetch("moved.example.com")));
    EXPECT_FALSE(awaitTask(service->fetch("slow.example.com")));
}

TEST_F(FaviconFetchTest, MissMarkersHoldForThreeDaysAndMissesAreRememberedInMemory) {
    auto service = make();
    EXPECT_FALSE(awaitTask(service->fetch("x1.example.com")));
    ASSERT_TRUE(QFile::exists(cached("x1.example.com.miss")));
    const int afterMiss = int(server->requests().size());
    // With the marker gone, only memory can still know about the miss; a forgotten miss would
    // raise the request count.
    QFile::remove(cached("x1.example.com.miss"));
    EXPECT_FALSE(awaitTask(service->fetch("x1.example.com")));
    EXPECT_EQ(server->requests().size(), afterMiss);  // memory, not disk or network

    // Two days lie within the 259,200 seconds a marker holds, four days beyond. Both fetches
    // return nothing, as x2 has no files, so only the requests show whether the marker was
    // honoured.
    for (const auto& [days, requests] : std::vector<std::pair<int, bool>>{{2, false}, {4, true}}) {
        QFile marker(cached("x2.example.com.miss"));
        ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
        // Qt sets file times only on an open file, so this comes before close.
        marker.setFileTime(QDateTime::currentDateTime().addDays(-days),
                           QFileDevice::FileModificationTime);
        marker.close();
        server->clearRequests();
        EXPECT_FALSE(awaitTask(make()->fetch("x2.example.com")));
        EXPECT_EQ(!server->requests().isEmpty(), requests) << days;
    }
}

TEST_F(FaviconFetchTest, ConcurrentFetchesShareOneLookupAndPeekKeepsTheOrder) {
    files["x1.example.com/favicon.ico"] = {200, {}, pngOf(3, 3)};
    files["x2.example.com/favicon.ico"] = {200, {}, pngOf(5, 5)};
    files["x3.example.com/favicon.ico"] = {200, {}, pngOf(6, 6)};
    auto service = make(2);
    // Both tasks are started before either is awaited, and both inputs reduce to x1.example.com,
    // so the second has to join the lookup already under way.
    auto first = service->fetch("x1.example.com");
    auto second = service->fetch("https://x1.example.com/other");
    EXPECT_EQ(awaitTask(first), pngOf(3, 3));
    EXPECT_EQ(awaitTask(second), pngOf(3, 3));
    EXPECT_EQ(server->requests().size(), 1);

    awaitTask(service->fetch("x2.example.com"));
    EXPECT_TRUE(service->peek("x1.example.com"));  // does not make x1 the most recent
    // Memory holds two hosts, x1 older than x2. Adding x3 drops x1; had the peek counted as use,
    // x2 would have gone instead.
    awaitTask(service->fetch("x3.example.com"));
    EXPECT_FALSE(service->peek("x1.example.com"));
    EXPECT_TRUE(service->peek("x2.example.com"));
}

TEST_F(FaviconFetchTest, StoredIconFilesAreConvertedOnceAtStart) {
    const QByteArray ico = icoOf({{32, 32, pngOf(32, 32)}});
    QDir().mkpath(dataDir.path() + "/favicons/v2");
    QFile stored(cached("old.example.com"));
    ASSERT_TRUE(stored.open(QIODevice::WriteOnly));
    stored.write(ico);
    stored.close();
    auto service = make();
    // Fetching an unrelated host is enough: the stored file is converted without old.example.com
    // being asked for.
    awaitTask(service->fetch("x3.example.com"));
    QCoreApplication::processEvents();
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.readAll(), pngOf(32, 32));
}

#endif

}  // namespace
