/*
 * Hands a line to the installed sink, or to qDebug while the sink is empty, which it is until one
 * is set.
 */
#include "app_core/platform/debug_log.h"

#include <QDebug>
#include <utility>

namespace tessaro::platform {

namespace {
LogSink& sink() {
    static LogSink s;
    return s;
}
}  // namespace

void debugLog(const QString& line) {
    if (sink()) {
        sink()(line);
        return;
    }
    qDebug().noquote() << line;
}

LogSink setDebugLogSink(LogSink s) {
    return std::exchange(sink(), std::move(s));
}

}  // namespace tessaro::platform
