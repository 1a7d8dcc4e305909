#include "base/os_error.h"

#include <cstring>

namespace base {

std::string strerror_text(int errnum) {
    char buf[256];
    // GNU strerror_r returns the text, which may or may not live in `buf`.
    return strerror_r(errnum, buf, sizeof buf);
}

std::string os_error_text(int errnum) {
    return strerror_text(errnum) + " (os error " + std::to_string(errnum) + ")";
}

}  // namespace base
