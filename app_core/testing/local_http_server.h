#pragma once

// A small HTTP(S) server on 127.0.0.1 for tests of App's web clients. It records every request
// and answers from a handler; with a certificate and key it speaks TLS.
//
//     LocalHttpServer server;
//     server.handle([](const auto& r) { return LocalHttpServer::Reply{200, {}, "{}"}; });
//     service.setBase(server.baseUrl());   // "http://127.0.0.1:<port>"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QTcpServer>
#include <functional>
#include <memory>
#include <optional>

namespace tessaro::fakes {

class LocalHttpServer : public QObject {
public:
    struct Request {
        QByteArray method;
        QByteArray path;                       // with the query
        QMap<QByteArray, QByteArray> headers;  // names in lower case
        QByteArray body;
        QString host() const { return QString::fromLatin1(headers.value("host")); }
    };
    struct Reply {
        int status = 200;
        QMap<QByteArray, QByteArray> headers;
        QByteArray body;
        // Never answer (for time-outs).
        bool hang = false;
    };
    using Handler = std::function<Reply(const Request&)>;

    // Plain HTTP.
    LocalHttpServer();
    // HTTPS with this certificate chain and key.
    LocalHttpServer(QList<QSslCertificate> chain, QSslKey key);
    ~LocalHttpServer() override;

    void handle(Handler handler) { _handler = std::move(handler); }
    quint16 port() const { return _server->serverPort(); }
    QString baseUrl() const;
    const QList<Request>& requests() const { return _requests; }
    void clearRequests() { _requests.clear(); }

private:
    void accept(QTcpSocket* socket);

    std::unique_ptr<QTcpServer> _server;
    std::optional<std::pair<QList<QSslCertificate>, QSslKey>> _tls;
    Handler _handler;
    QList<Request> _requests;
};

// A throw-away certificate authority and a server certificate it signed for `names`, made with
// the openssl program in `folder`.
struct TestCertificates {
    QSslCertificate ca;
    QSslCertificate server;
    QSslKey serverKey;
    static std::optional<TestCertificates> create(const QString& folder, const QStringList& names);
};

}  // namespace tessaro::fakes
