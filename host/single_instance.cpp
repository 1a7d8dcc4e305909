/*
 * Lets one process own a per-user local socket and lets later starts pass it lines of text. Both
 * sides compute the path with socketPath(), so they meet only when they see the same environment
 * variables. listen() claims the path, accept() checks each peer and emits received() for each
 * line, and handOver() sends one line at a time and waits for its answer.
 */
#include "host/single_instance.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLocalSocket>

#include "host/host_log.h"

namespace tessaro::host {

QString ensurePrivateFolder(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    // An existing folder is accepted here because the checks below judge it in the same way as a
    // new one.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return QStringLiteral("cannot create %1: %2")
            .arg(path, QString::fromLocal8Bit(strerror(errno)));
    struct stat st {};
    // lstat does not follow a symbolic link, so a link pointing at a folder is refused as well.
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return QStringLiteral("%1 is not a folder").arg(path);
    if (st.st_uid != ::getuid())
        return QStringLiteral("%1 belongs to another user").arg(path);
    // The mask picks the group and other bits: 0755 & 077 is 055, so the folder is narrowed to
    // 0700, while 0700 gives 0 and is left alone.
    if ((st.st_mode & 077) != 0 && ::chmod(native.constData(), 0700) != 0)
        return QStringLiteral("%1 is open to other users and cannot be closed").arg(path);
    return {};
}

QString SingleInstance::socketPath(QString* error) {
    QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    QString folder;
    // A relative value is ignored, since it would name a different folder for each working
    // directory.
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime)) {
        folder = runtime + QStringLiteral("/tessaro");
    } else {
        // /tmp is shared, so the user id in the name keeps users apart.
        folder = QStringLiteral("/tmp/tessaro-desktop-%1").arg(::getuid());
    }
    if (const QString bad = ensurePrivateFolder(folder); !bad.isEmpty()) {
        *error = bad;
        return {};
    }
    QString name = QStringLiteral("desktop.sock");
    const QString dataDir = qEnvironmentVariable("TESSARO_DATA_DIR");
    if (!dataDir.isEmpty()) {
        // Twelve hex digits keep the name short however long the folder is, as a Unix socket path
        // has a small length limit. The text is hashed as given, so both starts must spell the
        // folder alike.
        const QByteArray hash =
            QCryptographicHash::hash(dataDir.toUtf8(), QCryptographicHash::Sha256).toHex();
        name = QStringLiteral("desktop-%1.sock").arg(QString::fromLatin1(hash.left(12)));
    }
    return folder + QLatin1Char('/') + name;
}

bool SingleInstance::handOver(const QStringList& messages, QString* error) {
    const QString path = socketPath(error);
    if (path.isEmpty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(path);
    // The waits here block and need no running event loop, so this can be called before exec().
    if (!socket.waitForConnected(1000)) {
        *error = socket.errorString();
        return false;
    }
    // Each message is confirmed before the next is sent. On failure the messages confirmed earlier
    // have already been taken; false does not mean that none arrived.
    for (const QString& m : messages) {
        socket.write(m.toUtf8() + '\n');
        socket.flush();
        while (!socket.canReadLine())
            if (!socket.waitForReadyRead(3000)) {
                *error = QStringLiteral("the running Tessaro did not answer");
                return false;
            }
        if (socket.readLine().trimmed() != "ok") {
            *error = QStringLiteral("the running Tessaro refused the request");
            return false;
        }
    }
    return true;
}

bool SingleInstance::listen(QString* error) {
    const QString path = socketPath(error);
    if (path.isEmpty())
        return false;
    // Must be set before listen(), which creates the socket file with these permissions.
    _server.setSocketOptions(QLocalServer::UserAccessOption);
    if (!_server.listen(path)) {
        // A socket left by a program that died: nobody answers on it.
        QLocalSocket probe;
        // Connecting tells a live instance from a leftover file; the file is removed only when
        // nobody accepts within 500 ms.
        probe.connectToServer(path);
        if (probe.waitForConnected(500)) {
            *error = QStringLiteral("another Tessaro is running");
            return false;
        }
        QLocalServer::removeServer(path);
        if (!_server.listen(path)) {
            *error = _server.errorString();
            return false;
        }
    }
    connect(&_server, &QLocalServer::newConnection, this, &SingleInstance::accept);
    return true;
}

void SingleInstance::accept() {
    while (QLocalSocket* socket = _server.nextPendingConnection()) {
        ucred peer{};
        socklen_t length = sizeof peer;
        // The kernel reports the peer's user id, so the peer cannot state it itself. A failed
        // query is refused like a foreign user.
        if (::getsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED,
                         &peer, &length) != 0 ||
            peer.uid != ::getuid()) {
            hostLog(QStringLiteral("refused a connection from another user"));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // One signal may bring several lines or part of one; an unfinished line stays in the
            // buffer until its newline arrives.
            while (socket->canReadLine()) {
                const QString line = QString::fromUtf8(socket->readLine()).trimmed();
                if (line.size() > 9000) {
                    socket->abort();
                    return;
                }
                // Emitted before the answer, so directly connected receivers have run by the time
                // the sender reads "ok".
                emit received(line);
                socket->write("ok\n");
            }
            // Covers a line without an end, which the size check above would not see while the
            // buffer grows.
            if (socket->bytesAvailable() > 9000)
                socket->abort();
        });
    }
}

}  // namespace tessaro::host
