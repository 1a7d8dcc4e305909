/*
 * Builds the errors of the path rule through one factory for each kind, composing the display text
 * at construction and then filling in the details that kind has. Paths are made printable in the
 * text only; path() keeps the original bytes.
 */
#include "ipc_path/ipc_path_error.h"

#include "base/utf8.h"

namespace ipc_path {

std::string display_path(const std::filesystem::path& path) {
    return base::sanitizeUtf8(path.native());
}

IpcPathError IpcPathError::home_unavailable() {
    return IpcPathError(Kind::HomeUnavailable, "cannot resolve current user's home directory");
}

IpcPathError IpcPathError::path_too_long(std::size_t len, std::size_t limit,
                                         std::filesystem::path path) {
    // The text is composed while path is still intact; moving it into the error has to come
    // afterwards.
    IpcPathError e(Kind::PathTooLong, "IPC socket path is " + std::to_string(len) +
                                          " bytes, must be < " + std::to_string(limit) +
                                          " (sun_path limit): " + display_path(path));
    e._len = len;
    e._limit = limit;
    e._path = std::move(path);
    return e;
}

IpcPathError IpcPathError::insecure_dir(std::filesystem::path path, std::string reason) {
    IpcPathError e(Kind::InsecureDir,
                   "refusing insecure IPC dir " + display_path(path) + ": " + reason);
    e._path = std::move(path);
    e._reason = std::move(reason);
    return e;
}

IpcPathError IpcPathError::unsupported() {
    return IpcPathError(Kind::Unsupported, "unix-socket IPC is not available on this platform");
}

IpcPathError IpcPathError::io(std::string text) {
    // Copied into the message first, then moved, so what() and reason() give the same text.
    IpcPathError e(Kind::Io, text);
    e._reason = std::move(text);
    return e;
}

}  // namespace ipc_path
