#pragma once

// tessaro-desktop started in a test session, up to its core's socket: that socket opens once App
// has started, after the program listens for later starts and has opened whatever doors its
// build has.

#include <QDir>
#include <QLocalSocket>
#include <QProcess>
#include <QString>

#include <gtest/gtest.h>

#include "ipc_path/ipc_path.h"
#include "testing/desktop/session_processes.h"

namespace tessaro::host::testing {

struct StartedDesktop {
    QProcess* process = nullptr;
    QString socket;  // the core's application socket
    bool up = false;
};

// Starts `program` with the session's environment (its data folder made first) and waits until
// its core answers on the socket; `up` is false (with a failure said) when the program ended.
inline StartedDesktop startDesktop(TestSession& session, const QString& program) {
    StartedDesktop d;
    const QString data = session.environment().value(QStringLiteral("TESSARO_DATA_DIR"));
    QDir().mkpath(data);
    d.socket = QString::fromStdString(
        ipc_path::resolve(ipc_path::instance_for_dir(data.toStdString())).socket.string());
    d.process = session.start(program, {});
    waitUntil(
        [&] {
            QLocalSocket probe;
            probe.connectToServer(d.socket);
            return probe.waitForConnected(200) || d.process->state() == QProcess::NotRunning;
        },
        std::chrono::seconds(60));
    d.up = d.process->state() == QProcess::Running;
    if (!d.up)
        ADD_FAILURE() << program.toStdString()
                      << " ended: " << d.process->readAllStandardError().toStdString();
    return d;
}

}  // namespace tessaro::host::testing
