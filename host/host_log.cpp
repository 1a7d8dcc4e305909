/*
 * Writes one prefixed line to standard error as UTF-8, flushed at once so nothing lingers in a
 * buffer.
 */
#include "host/host_log.h"

#include <cstdio>

namespace tessaro::host {

void hostLog(const QString& line) {
    const QByteArray text = QStringLiteral("[tessaro-desktop] %1\n").arg(line).toUtf8();
    std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stderr);
    std::fflush(stderr);
}

}  // namespace tessaro::host
