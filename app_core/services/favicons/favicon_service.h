#pragma once

// Website icons for item tiles: found on the site's host (or its registrable domain) over
// HTTPS, Windows icons turned into PNG, kept in memory (the 100 most recent hosts) and on disk
// under the data folder, with a marker for hosts without an icon that holds for three days.
// Hosts that are IP literals, "localhost", single labels, or that resolve to private, loopback
// or link-local addresses are never asked: item URLs come from imports and shared items.

#include <QByteArray>
#include <QFuture>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QNetworkAccessManager>
#include <QSslCertificate>
#include <QString>
#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app_core/state/state.h"

namespace tessaro {

class FaviconService {
public:
    virtual ~FaviconService() = default;
    virtual QCoro::Task<std::optional<QByteArray>> fetch(QString urlOrHost) = 0;
    // What memory holds for the host, without any lookup.
    virtual std::optional<QByteArray> peek(const QString& urlOrHost) const = 0;
};

class HttpFaviconService final : public FaviconService {
public:
    using Resolver = std::function<QCoro::Task<QList<QHostAddress>>(QString host)>;
    struct Options {
        // Where "favicons/v2" goes; empty: no disk cache.
        QString dataFolder = defaultDataFolder();
        std::chrono::milliseconds timeout{3000};
        int memoryCapacity = 100;
        std::chrono::seconds missLifetime{259'200};
        qint64 maxBytes = 307'200;
        // Off: nothing is fetched; the caches still answer.
        bool network = true;
        QList<QSslCertificate> extraCaCertificates;
        // The system's name lookup unless replaced.
        Resolver resolver;
#ifdef TESSARO_TEST_HOOKS
        // Test builds only: these hosts are served by a local server on 127.0.0.1 at the port.
        QHash<QString, quint16> loopbackRoutes;
#endif
    };

    HttpFaviconService();
    explicit HttpFaviconService(Options options);
    ~HttpFaviconService() override;

    QCoro::Task<std::optional<QByteArray>> fetch(QString urlOrHost) override;
    std::optional<QByteArray> peek(const QString& urlOrHost) const override;

    // $TESSARO_DATA_DIR, else $XDG_DATA_HOME/tessaro.
    static QString defaultDataFolder();
    static std::optional<QString> hostOf(const QString& urlOrHost);
    static QString registrableDomain(const QString& host);
    // Never contacted: IP literals, localhost, single labels.
    static bool refusedByName(const QString& host);
    // Loopback, private, link-local, unique-local, unspecified, multicast or shared addresses.
    static bool refusedAddress(const QHostAddress& address);

    int requestsMade() const {
        return _requests;
    }

private:
    QCoro::Task<std::optional<QByteArray>> lookup(QString host);
    QCoro::Task<std::optional<QByteArray>> fetchDirect(QString host);
    QCoro::Task<std::optional<QByteArray>> get(QString host, QString path);
    QCoro::Task<bool> reachable(QString host);
    std::optional<QString> cacheDir();
    void remember(const QString& host, std::optional<QByteArray> value);
    void convertStoredIcons(QString dir);

    Options _options;
    std::unique_ptr<QNetworkAccessManager> _network;
    std::list<QString> _order;  // least recently used first
    QHash<QString, std::pair<std::optional<QByteArray>, std::list<QString>::iterator>> _memory;
    QHash<QString, QFuture<std::optional<QByteArray>>> _inFlight;
    std::optional<QString> _cacheDir;
    bool _converted = false;
    int _requests = 0;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

extern const state::Provider<std::shared_ptr<FaviconService>> faviconServiceProvider;

extern const state::Family<state::FutureProvider<std::optional<QByteArray>>, QString>
    faviconBytesProvider;

}  // namespace tessaro
