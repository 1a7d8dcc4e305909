#pragma once

// Collects the debug console's lines while it lives, for tests that check what was logged.

#include <QStringList>

#include "app_core/platform/debug_log.h"

namespace tessaro::fakes {

class LogCapture {
public:
    LogCapture()
        : _previous(platform::setDebugLogSink([this](const QString& l) { _lines << l; })) {}
    ~LogCapture() { platform::setDebugLogSink(_previous); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const QStringList& lines() const { return _lines; }
    QStringList filter(const QString& part) const { return _lines.filter(part); }

private:
    QStringList _lines;
    platform::LogSink _previous;
};

}  // namespace tessaro::fakes
