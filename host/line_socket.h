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

namespace detail {

struct LineState {
    bool busy = false;
};

// A free coroutine: everything it uses lives in its own frame, since the socket (and the
// connection that started it) may be gone when it resumes.
inline QCoro::Task<void> drainLines(QPointer<QLocalSocket> s, std::shared_ptr<LineState> state,
                                    LineAnswer answer, int maxLine) {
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
}

}  // namespace detail

inline void serveLines(QLocalSocket* socket, LineAnswer answer, int maxLine = 16384) {
    auto state = std::make_shared<detail::LineState>();
    QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket, state, answer, maxLine] {
        detail::drainLines(QPointer<QLocalSocket>(socket), state, answer, maxLine);
    });
}

}  // namespace tessaro::host
