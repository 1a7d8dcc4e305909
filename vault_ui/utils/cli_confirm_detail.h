#pragma once

// The request line of a command-line confirmation in the UI language. The core words every
// request in English, with the caller's names in “ ” quotes (the socket server's confirmation
// texts); the window puts the Chinese sentence around the same names. A line of any other form
// is shown as the core wrote it.

#include <QString>

namespace tessaro {

QString localizedCliConfirmDetail(const QString& detail, bool zh);

}  // namespace tessaro
