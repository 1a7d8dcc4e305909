#pragma once

// The debug console: background failures are logged there as one line each and then
// swallowed. Nothing is written to files.

#include <QString>
#include <functional>

namespace tessaro::platform {

using LogSink = std::function<void(const QString& line)>;

void debugLog(const QString& line);

// Replaces where lines go (tests capture them); an empty sink restores the console.
// Returns the sink that was in force.
LogSink setDebugLogSink(LogSink sink);

}  // namespace tessaro::platform
