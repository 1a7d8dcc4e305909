/*
 * Finds a site's icon and keeps it in memory and on disk under the host name. fetch() reduces its
 * input to a host, then tries the memory cache, a fetch already running for that host, and finally
 * lookup(), which reads the disk before it goes to the network. Network tries pass through
 * fetchDirect(), where reachable() checks the name and its addresses before get() sends a request.
 * Misses are remembered as well as icons. Coroutines can outlive the service, so they hold a copy
 * of _alive and test it after a wait before they use members again.
 */
#include "app_core/services/favicons/favicon_service.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QNetworkRequest>
#include <QPromise>
#include <QSaveFile>
#include <QSslConfiguration>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

#include <qcoro/qcorofuture.h>

#include "app_core/services/favicons/ico_codec.h"
#include "app_core/services/web/http_client.h"

namespace tessaro {

namespace {

// Suffixes under which registrableDomain() keeps three labels instead of two.
const QStringList kTwoLevelSuffixes = {"com.cn", "net.cn", "org.cn", "gov.cn", "edu.cn", "ac.cn",
                                       "co.uk",  "org.uk", "com.au", "com.hk", "com.tw", "co.jp"};

// Turns the callback of QHostInfo into something that can be awaited. The promise is shared
// because QPromise cannot be copied and must live until the callback runs. A failed lookup gives
// an empty list, which reachable() treats as a refusal.
QCoro::Task<QList<QHostAddress>> systemLookup(QString host) {
    auto promise = std::make_shared<QPromise<QList<QHostAddress>>>();
    promise->start();
    const auto future = promise->future();
    QHostInfo::lookupHost(host, QCoreApplication::instance(), [promise](const QHostInfo& info) {
        promise->addResult(info.error() == QHostInfo::NoError ? info.addresses()
                                                              : QList<QHostAddress>{});
        promise->finish();
    });
    co_return co_await future;
}

std::optional<QByteArray> readFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    return f.readAll();
}

// QSaveFile replaces the target only on commit, so a failed write leaves the earlier file in
// place. Empty bytes make an empty file, which is how the miss markers are written.
bool writeFile(const QString& path, const QByteArray& bytes) {
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(bytes);
    return f.commit();
}

}  // namespace

HttpFaviconService::HttpFaviconService() : HttpFaviconService(Options()) {}

HttpFaviconService::HttpFaviconService(Options options) : _options(std::move(options)) {
    if (!_options.resolver)
        _options.resolver = systemLookup;
}

// Running coroutines and the pending timer share this flag and learn from it that members are
// gone.
HttpFaviconService::~HttpFaviconService() {
    *_alive = false;
}

QString HttpFaviconService::defaultDataFolder() {
    QString dir = qEnvironmentVariable("TESSARO_DATA_DIR");
    if (!dir.isEmpty())
        return dir;
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/tessaro");
}

std::optional<QString> HttpFaviconService::hostOf(const QString& input) {
    QString text = input.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    if (!text.contains(QStringLiteral("://")))
        text = QStringLiteral("https://") + text;
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    const QString host = url.host().toLower();
    // The host becomes a file name in the cache folder, so separators and ".." must not get
    // through.
    if (host.isEmpty() || host.contains(QLatin1Char('/')) || host.contains(QLatin1Char('\\')) ||
        host.contains(QStringLiteral(".."))) {
        return std::nullopt;
    }
    return host;
}

// "mail.example.com" gives "example.com"; "a.shop.co.uk" ends in a listed suffix and gives
// "shop.co.uk". Hosts of one or two labels come back unchanged.
QString HttpFaviconService::registrableDomain(const QString& host) {
    const QStringList labels = host.split(QLatin1Char('.'));
    if (labels.size() < 3)
        return host;
    QString lastTwo = labels.mid(labels.size() - 2).join(QLatin1Char('.'));
    if (kTwoLevelSuffixes.contains(lastTwo))
        return labels.mid(labels.size() - 3).join(QLatin1Char('.'));
    return lastTwo;
}

// Refuses by spelling alone, before any lookup: IP literals of every range, localhost names, names
// without a dot and names that end in one.
bool HttpFaviconService::refusedByName(const QString& host) {
    QHostAddress literal;
    if (literal.setAddress(host) || host.startsWith(QLatin1Char('[')))
        return true;
    if (host == QLatin1String("localhost") || host.endsWith(QLatin1String(".localhost")))
        return true;
    return !host.contains(QLatin1Char('.')) || host.endsWith(QLatin1Char('.'));
}

bool HttpFaviconService::refusedAddress(const QHostAddress& raw) {
    bool mapped = false;
    const quint32 v4 = raw.toIPv4Address(&mapped);
    if (mapped) {
        const auto in = [&](quint32 net, int bits) {
            return (v4 >> (32 - bits)) == (net >> (32 - bits));
        };
        return in(0x00000000, 8) || in(0x0A000000, 8) || in(0x7F000000, 8) || in(0xA9FE0000, 16) ||
               in(0xAC100000, 12) || in(0xC0A80000, 16) || in(0x64400000, 10) ||
               in(0xC0000000, 24) || v4 >= 0xE0000000;
    }
    const Q_IPV6ADDR a = raw.toIPv6Address();
    if (raw.isLoopback() || raw == QHostAddress::AnyIPv6 || raw.isMulticast())
        return true;
    if (a[0] == 0xFE && (a[1] & 0xC0) == 0x80)
        return true;  // link-local
    if ((a[0] & 0xFE) == 0xFC)
        return true;  // unique local
    return false;
}

// Looks in memory only, starts nothing and leaves the eviction order alone. A remembered miss and
// an unknown host both give nullopt.
std::optional<QByteArray> HttpFaviconService::peek(const QString& urlOrHost) const {
    const auto host = hostOf(urlOrHost);
    if (!host)
        return std::nullopt;
    const auto it = _memory.constFind(*host);
    if (it == _memory.constEnd())
        return std::nullopt;
    return it->first;
}

// _order runs from least to most recently used, and each _memory entry holds the iterator of its
// own node there; the two must change together.
void HttpFaviconService::remember(const QString& host, std::optional<QByteArray> value) {
    if (const auto it = _memory.find(host); it != _memory.end()) {
        // Without this, the old node would stay in the list and later evict the newer entry for
        // the same host.
        _order.erase(it->second);
        _memory.erase(it);
    }
    _order.push_back(host);
    _memory.insert(host, {std::move(value), std::prev(_order.end())});
    // With a capacity of 2, storing A and B, fetching A and then storing C drops B. A capacity of
    // 0 keeps nothing.
    while (int(_memory.size()) > _options.memoryCapacity) {
        _memory.remove(_order.front());
        _order.pop_front();
    }
}

QCoro::Task<std::optional<QByteArray>> HttpFaviconService::fetch(QString urlOrHost) {
    const auto host = hostOf(urlOrHost);
    if (!host)
        co_return std::nullopt;
    if (const auto it = _memory.find(*host); it != _memory.end()) {
        // Marks the host as most recently used; splice moves the node without invalidating the
        // stored iterator.
        _order.splice(_order.end(), _order, it->second);
        // A copy: QCoro's co_return moves from a non-const lvalue, which would empty the cache.
        const std::optional<QByteArray> cached = it->first;
        co_return cached;
    }
    if (const auto it = _inFlight.constFind(*host); it != _inFlight.constEnd()) {
        // A copy: the fetch removes its entry from _inFlight while this call waits.
        const auto pending = *it;  // NOLINT(performance-unnecessary-copy-initialization)
        co_return co_await pending;
    }
    QPromise<std::optional<QByteArray>> promise;
    promise.start();
    // Entered before the first wait, so a second call for this host joins this fetch instead of
    // starting another.
    _inFlight.insert(*host, promise.future());
    const auto alive = _alive;
    try {
        const auto result = co_await lookup(*host);
        promise.addResult(result);
        promise.finish();
        // The result still goes to everyone waiting when the service is gone; only the bookkeeping
        // is skipped.
        if (*alive) {
            _inFlight.remove(*host);
            remember(*host, result);
        }
        co_return result;
    } catch (...) {
        // Calls that joined receive the same exception. Nothing is remembered, so the next call
        // tries again.
        promise.setException(std::current_exception());
        promise.finish();
        if (*alive)
            _inFlight.remove(*host);
        throw;
    }
}

// Gives nullopt when icons cannot be kept on disk. A failed mkpath is not recorded, so the next
// lookup tries again.
std::optional<QString> HttpFaviconService::cacheDir() {
    if (_cacheDir)
        return _cacheDir;
    if (_options.dataFolder.isEmpty())
        return std::nullopt;
    const QString dir = _options.dataFolder + QStringLiteral("/favicons/v2");
    if (!QDir().mkpath(dir))
        return std::nullopt;
    _cacheDir = dir;
    if (!_converted) {
        _converted = true;
        const auto alive = _alive;
        // Runs from the event loop, so the lookup that asked for the folder does not wait for the
        // conversion.
        QTimer::singleShot(0, [this, alive, dir] {
            if (*alive)
                convertStoredIcons(dir);
        });
    }
    return _cacheDir;
}

// Rewrites stored icons as PNG under the same name and leaves a file alone when icoToPng() gives
// nothing. The first file that cannot be read or written ends the pass; lookup() converts what
// remains when it reads it.
void HttpFaviconService::convertStoredIcons(QString dir) {
    const auto names = QDir(dir).entryList(QDir::Files);
    for (const QString& name : names) {
        if (name.endsWith(QLatin1String(".miss")))
            continue;
        const auto bytes = readFile(dir + QLatin1Char('/') + name);
        if (!bytes)
            return;
        if (const auto png = icoToPng(*bytes)) {
            if (!writeFile(dir + QLatin1Char('/') + name, *png))
                return;
        }
    }
}

// Stored icons have no expiry and end the search at once; only miss markers age.
QCoro::Task<std::optional<QByteArray>> HttpFaviconService::lookup(QString host) {
    const auto dir = cacheDir();
    const QString iconPath = dir ? *dir + QLatin1Char('/') + host : QString();
    const QString missPath = iconPath + QStringLiteral(".miss");
    if (dir) {
        if (QFileInfo::exists(iconPath)) {
            if (const auto bytes = readFile(iconPath)) {
                if (const auto png = icoToPng(*bytes)) {
                    writeFile(iconPath, *png);
                    co_return png;
                }
                co_return bytes;
            }
        }
        const QFileInfo miss(missPath);
        // A marker younger than missLifetime answers without the network. An older one is ignored,
        // and another miss writes it afresh, which restarts its time.
        if (miss.exists() && miss.lastModified().secsTo(QDateTime::currentDateTime()) <
                                 qint64(_options.missLifetime.count())) {
            co_return std::nullopt;
        }
    }
    // Returns before the marker code, so a disabled network or a refused name leaves no miss on
    // disk.
    if (!_options.network || refusedByName(host))
        co_return std::nullopt;
    const auto alive = _alive;
    std::optional<QByteArray> found = co_await fetchDirect(host);
    if (!*alive)
        co_return found;
    if (!found) {
        const QString domain = registrableDomain(host);
        if (domain != host) {
            // Named: g++ 12 can destroy a temporary made in an awaiting expression twice.
            const QString www = QStringLiteral("www.") + domain;
            found = co_await fetchDirect(www);
            if (!*alive)
                co_return found;
            if (!found)
                found = co_await fetchDirect(domain);
            if (!*alive)
                co_return found;
        }
    }
    if (dir) {
        if (!found) {
            // get() reports failed requests as nothing found too, so a timeout also holds the host
            // back for missLifetime.
            writeFile(missPath, {});
        } else if (writeFile(iconPath, *found)) {
            QFile::remove(missPath);
        }
    }
    co_return found;
}

QCoro::Task<std::optional<QByteArray>> HttpFaviconService::fetchDirect(QString host) {
    const auto alive = _alive;
    // The order matters: *alive is read after the wait, because get() uses members.
    if (!co_await reachable(host) || !*alive)
        co_return std::nullopt;
    // Named: g++ 12 can destroy a temporary made in an awaiting expression twice.
    const QString favicon = QStringLiteral("/favicon.ico");
    const QString touchIcon = QStringLiteral("/apple-touch-icon.png");
    auto found = co_await get(host, favicon);
    if (!found && *alive)
        found = co_await get(host, touchIcon);
    co_return found;
}

QCoro::Task<bool> HttpFaviconService::reachable(QString host) {
    if (refusedByName(host))
        co_return false;
#ifdef TESSARO_TEST_HOOKS
    if (_options.loopbackRoutes.contains(host))
        co_return true;
#endif
    // No member is used after this wait, so no _alive test is needed here.
    const QList<QHostAddress> addresses = co_await _options.resolver(host);
    if (addresses.isEmpty())
        co_return false;
    for (const auto& a : addresses) {
        if (refusedAddress(a))
            co_return false;
    }
    co_return true;
}

QCoro::Task<std::optional<QByteArray>> HttpFaviconService::get(QString host, QString path) {
    QUrl url(QStringLiteral("https://") + host + path);
    QNetworkRequest request(url);
#ifdef TESSARO_TEST_HOOKS
    // A host without a route gives port 0 and keeps its normal URL. With a route, the connection
    // goes to the local port while the Host header and the certificate check still use the real
    // name.
    if (const auto port = _options.loopbackRoutes.value(host)) {
        request.setUrl(QUrl(QStringLiteral("https://127.0.0.1:%1%2").arg(port).arg(path)));
        request.setRawHeader("Host", host.toUtf8());
        request.setPeerVerifyName(host);
    }
#endif
    request.setRawHeader(
        "User-Agent",
        "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) "
        "Safari/537.36");
    request.setRawHeader("Accept", "image/*,*/*;q=0.8");
    if (!_options.extraCaCertificates.isEmpty()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        // Added to the default certificates, not put in their place.
        tls.addCaCertificates(_options.extraCaCertificates);
        request.setSslConfiguration(tls);
    }
    if (!_network)
        _network = std::make_unique<QNetworkAccessManager>();
    // Counted before sending, so failed requests are included.
    ++_requests;
    // Copied because the size is compared after the wait, when _options may be gone.
    const qint64 maxBytes = _options.maxBytes;
    const HttpRequestOptions limits{.deadline = _options.timeout, .maxBodyBytes = maxBytes};
    try {
        const HttpResponse r = co_await httpGet(*_network, request, limits);
        if (r.status != 200 || r.body.isEmpty() || !looksLikeImage(r.body) ||
            r.body.size() > maxBytes) {
            co_return std::nullopt;
        }
        // Icons in ICO form are converted here, so the caches receive PNG for them.
        if (const auto png = icoToPng(r.body))
            co_return png;
        co_return r.body;
    } catch (...) {
        // Every failure becomes "no icon", which lets fetchDirect() go on to its next path.
        co_return std::nullopt;
    }
}

}  // namespace tessaro

namespace tessaro {

const state::Provider<std::shared_ptr<FaviconService>> faviconServiceProvider{
    "faviconServiceProvider", [](state::Ref) -> std::shared_ptr<FaviconService> {
        return std::make_shared<HttpFaviconService>();
    }};

const state::Family<state::FutureProvider<std::optional<QByteArray>>, QString> faviconBytesProvider{
    "faviconBytesProvider",
    [](state::Ref ref, QString key) -> QCoro::Task<std::optional<QByteArray>> {
        if (key.isEmpty())
            co_return std::nullopt;
        // Held by the coroutine itself, so the service lives at least until the fetch is done.
        auto service = ref.read(faviconServiceProvider);
        co_return co_await service->fetch(key);
    },
    state::Lifetime::autoDispose};

}  // namespace tessaro
