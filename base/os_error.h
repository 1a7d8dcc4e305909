#pragma once

#include <string>

namespace base {

// The text of a system error as every IPC client prints it: the system's
// description followed by " (os error N)".
std::string os_error_text(int errnum);

// The system's description alone ("No such file or directory").
std::string strerror_text(int errnum);

}  // namespace base
