#pragma once

// A line protocol over a local socket: each line read is answered by `answer` (which may
// wait), one answer at a time and in order. The socket may close at any moment; what is then
// still running finishes without touching it.

#include <QLocalSocket>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

namespace tessaro::host {

using LineAnswer = std::function<QCoro::Task<QString>(QString line)>;

inline void serveLines(QLocalSocket* socket, LineAnswer answer, int maxLine = 16384) {
    struct State {
        bool busy = false;
    };
    auto state = std::make_shared<State>();
    QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    auto drain = [state, answer, maxLine](QPointer<QLocalSocket> s) -> QCoro::Task<void> {
        if (state->busy)
            co_return;
        state->busy = true;
        while (s && s->canReadLine()) {
            const QString line = QString::fromUtf8(s->readLine()).trimmed();
            const QString reply = co_await answer(line);
            if (!s)
                break;
            s->write(reply.toUtf8() + '\n');
            s->flush();
        }
        if (s && !s->canReadLine() && s->bytesAvailable() > maxLine)
            s->abort();
        state->busy = false;
    };
    QObject::connect(socket, &QLocalSocket::readyRead, socket,
                     [socket, drain] { drain(QPointer<QLocalSocket>(socket)); });
}

}  // namespace tessaro::host
