#pragma once

// One tessaro-desktop per user and data folder. The first one listens on a local socket in the
// user's runtime folder ($XDG_RUNTIME_DIR/tessaro, 0700; another data folder given by
// $TESSARO_DATA_DIR gets a socket of its own); a later start hands its links (or a request to
// come to the front) to it and exits. Only peers of the same user are heard.
//
// Messages are lines: "url <link>" or "activate"; each is answered "ok".

#include <QLocalServer>
#include <QObject>
#include <QString>
#include <QStringList>

namespace tessaro::host {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // The socket path; empty with `error` set when the runtime folder is not safe to use.
    static QString socketPath(QString* error);

    // Sends to a running instance; true when it took every message.
    static bool handOver(const QStringList& messages, QString* error);

    // Starts listening; false when another instance listens or the folder is unsafe.
    bool listen(QString* error);

signals:
    void received(const QString& message);

private:
    void accept();
    QLocalServer _server;
};

// The runtime folder `path` (made when missing), checked to be ours alone: a real folder owned
// by this user with mode 0700. Empty on success, else what is wrong.
QString ensurePrivateFolder(const QString& path);

}  // namespace tessaro::host
