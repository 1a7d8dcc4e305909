#pragma once

// The text form of an error, as logs and the substring checks of the screens see it: every
// error type of App carries its text form in what().

#include <QString>
#include <exception>

namespace tessaro::platform {

QString errorText(const std::exception& e);
// "unknown error" for something that is not a std::exception; empty for no error.
QString errorText(const std::exception_ptr& e);

}  // namespace tessaro::platform
