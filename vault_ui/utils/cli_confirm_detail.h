#pragma once

// The request line of a command-line confirmation in the UI language. The core words every
// request in English, with the caller's names in “ ” quotes (the socket server's confirmation
// texts); the window puts the Chinese sentence around the same names. A line of any other form
// is shown as the core wrote it.

#include <QString>

namespace tessaro {

QString localizedCliConfirmDetail(const QString& detail, bool zh);

// What a request asks, as the core words it after the client's name ("read the field
// “password” of “GitHub”", "create the item “Forum”"), in the UI language: in Chinese the
// same request without its subject ("读取「GitHub」的字段「密码」"). A phrase of another form is
// shown as it came.
QString localizedRequestAction(const QString& action, bool zh);

}  // namespace tessaro
