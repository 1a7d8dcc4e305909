/*
 * Serves scripted HTTP or HTTPS replies on a loopback port and records the requests, so client
 * code can be run over real sockets. Both constructors pass incoming connections to accept(),
 * which collects bytes until a request is complete, stores it, asks the handler for a reply,
 * writes it and closes the connection. Qt signals drive all of this, so an event loop has to run
 * in the server's thread. TestCertificates makes a short-lived CA and a server certificate with
 * the openssl tool, which the HTTPS constructor can take.
 */
#include "app_core/testing/local_http_server.h"

#include <QFile>
#include <QProcess>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpSocket>

namespace tessaro::fakes {

namespace {

QByteArray reason(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 304:
            return "Not Modified";
        case 404:
            return "Not Found";
        case 429:
            return "Too Many Requests";
        default:
            return "Status";
    }
}

}  // namespace

LocalHttpServer::LocalHttpServer() : _server(std::make_unique<QTcpServer>()) {
    // Connected before listen(), so no connection can arrive unheard; the loop empties the queue
    // of waiting sockets.
    QObject::connect(_server.get(), &QTcpServer::pendingConnectionAvailable, this, [this] {
        while (QTcpSocket* s = _server->nextPendingConnection())
            accept(s);
    });
    // Port 0 lets the system pick a free one, so servers can run side by side; baseUrl() tells
    // which it was.
    _server->listen(QHostAddress::LocalHost, 0);
}

LocalHttpServer::LocalHttpServer(QList<QSslCertificate> chain, QSslKey key) {
    auto server = std::make_unique<QSslServer>();
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    // The server's own certificate comes first in the chain, followed by its issuers.
    config.setLocalCertificateChain(chain);
    config.setPrivateKey(key);
    // On the server side this means clients are not asked for a certificate; a client's check of
    // the server is unaffected.
    config.setPeerVerifyMode(QSslSocket::VerifyNone);
    server->setSslConfiguration(config);
    _server = std::move(server);
    QObject::connect(_server.get(), &QTcpServer::pendingConnectionAvailable, this, [this] {
        while (QTcpSocket* s = _server->nextPendingConnection())
            accept(s);
    });
    _server->listen(QHostAddress::LocalHost, 0);
    // The configuration has its own copies by now, so both can be moved. A filled _tls is what
    // makes baseUrl() say https.
    _tls = std::make_pair(std::move(chain), std::move(key));
}

LocalHttpServer::~LocalHttpServer() = default;

QString LocalHttpServer::baseUrl() const {
    return QStringLiteral("%1://127.0.0.1:%2")
        .arg(_tls ? QStringLiteral("https") : QStringLiteral("http"))
        .arg(port());
}

void LocalHttpServer::accept(QTcpSocket* socket) {
    // Shared with the readyRead handler below, so partial data survives from one signal to the
    // next for as long as the connection's handler exists.
    auto buffer = std::make_shared<QByteArray>();
    socket->setParent(this);
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
        buffer->append(socket->readAll());
        const qsizetype end = buffer->indexOf("\r\n\r\n");
        // The blank line that ends the headers is not here yet; the bytes stay in the buffer until
        // more arrive.
        if (end < 0)
            return;
        Request r;
        const QList<QByteArray> lines = buffer->left(end).split('\n');
        // Splitting at '\n' leaves a '\r' that trimmed() removes: "GET /a HTTP/1.1" gives method
        // GET and path /a. value() yields an empty entry where a part is absent.
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        r.method = first.value(0);
        r.path = first.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            // A line without a colon, or with no name before it, is skipped. Names are stored in
            // lower case, so the content-length lookup works however the client spells it.
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                r.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                 lines[i].mid(colon + 1).trimmed());
        }
        const qsizetype length = r.headers.value("content-length", "0").toLongLong();
        // The 4 is the length of the blank-line marker. With headers ending at 60 and a body of 5,
        // the request is complete at 69 bytes.
        if (buffer->size() < end + 4 + length)
            return;
        r.body = buffer->mid(end + 4, length);
        buffer->remove(0, end + 4 + length);
        // Recorded before the handler runs, so requests that are left hanging are kept as well.
        _requests.push_back(r);
        const Reply reply = _handler ? _handler(r) : Reply{404, {}, {}};
        // Leaves the socket open without an answer, which lets a client's timeout be tested.
        if (reply.hang)
            return;
        QByteArray out =
            "HTTP/1.1 " + QByteArray::number(reply.status) + " " + reason(reply.status) + "\r\n";
        for (auto it = reply.headers.begin(); it != reply.headers.end(); ++it)
            out += it.key() + ": " + it.value() + "\r\n";
        out += "Content-Length: " + QByteArray::number(reply.body.size()) +
               "\r\nConnection: close\r\n\r\n";
        out += reply.body;
        socket->write(out);
        // Bytes still waiting to be written are sent before the socket closes, so the reply is not
        // cut short.
        socket->disconnectFromHost();
    });
}

// Writes keys, certificates and helper files into the folder, leaves them there and returns the
// loaded objects. A failed step, including openssl being absent, gives nullopt.
std::optional<TestCertificates> TestCertificates::create(const QString& folder,
                                                         const QStringList& names) {
    auto run = [&](const QStringList& args) {
        QProcess p;
        p.setWorkingDirectory(folder);
        p.start(QStringLiteral("openssl"), args);
        return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit &&
               p.exitCode() == 0;
    };
    // Clients match host names against this list: names a.test and b.test become
    // "DNS:a.test,DNS:b.test".
    QStringList alt;
    for (const auto& n : names)
        alt << QStringLiteral("DNS:") + n;
    QFile ext(folder + QStringLiteral("/server.ext"));
    if (!ext.open(QIODevice::WriteOnly))
        return std::nullopt;
    ext.write(("subjectAltName=" + alt.join(',') + "\nbasicConstraints=CA:FALSE\n").toUtf8());
    ext.close();
    // The order matters, as the last command signs the request from the second with the CA from
    // the first; && stops at the first failure.
    const bool ok =
        run({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem",
             "-days", "2", "-subj", "/CN=Tessaro Test CA", "-addext",
             "basicConstraints=critical,CA:TRUE", "-addext",
             "keyUsage=critical,keyCertSign,cRLSign"}) &&
        run({"req", "-newkey", "rsa:2048", "-nodes", "-keyout", "server.key", "-out", "server.csr",
             "-subj", "/CN=" + names.value(0)}) &&
        run({"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
             "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile", "server.ext"});
    if (!ok)
        return std::nullopt;
    auto read = [&](const char* name) {
        QFile f(folder + QLatin1Char('/') + QLatin1String(name));
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    };
    TestCertificates c{QSslCertificate(read("ca.pem")), QSslCertificate(read("server.pem")),
                       QSslKey(read("server.key"), QSsl::Rsa)};
    // A file that could not be read arrives as empty bytes and gives a null object, which is
    // caught here.
    if (c.ca.isNull() || c.server.isNull() || c.serverKey.isNull())
        return std::nullopt;
    return c;
}

}  // namespace tessaro::fakes
