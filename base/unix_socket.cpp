/*
 * Opens a socket and connects it by path; on a failed connect the descriptor closes itself on
 * return, after errno has been copied into the result.
 */
#include "base/unix_socket.h"

#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>

#include "base/io.h"

namespace base {

UnixConnection connect_unix_socket(const std::filesystem::path& path) {
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd)
        return {{}, errno};
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Equality is refused too, which leaves at least one zero byte from the initializer to
    // terminate the path.
    if (path.native().size() >= sizeof addr.sun_path)
        return {{}, ENAMETOOLONG};
    std::memcpy(addr.sun_path, path.c_str(), path.native().size());
    const int rc = retry_on_eintr(
        [&] { return ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr); });
    if (rc != 0)
        return {{}, errno};
    return {std::move(fd), 0};
}

}  // namespace base
