#pragma once

#include <filesystem>

#include "base/unique_fd.h"

namespace base {

// A close-on-exec stream socket connected to the Unix socket at `path`, or
// the errno why not (ENAMETOOLONG for a path that does not fit sun_path). An
// interrupted connect is repeated.
struct UnixConnection {
    UniqueFd fd;
    int error = 0;
};
UnixConnection connect_unix_socket(const std::filesystem::path& path);

}  // namespace base
