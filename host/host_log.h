#pragma once

// The host's own log lines on standard error, prefixed "[tessaro-desktop] ". Never a secret.

#include <QString>

namespace tessaro::host {

void hostLog(const QString& line);

}  // namespace tessaro::host
