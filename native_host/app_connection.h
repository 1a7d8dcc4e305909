#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "base/unique_fd.h"

// The host's one connection to the application socket, and the error code
// that a failed connection attempt gives the browser.
namespace native_host {

// The two ends of the connection: the relay thread reads, the main thread
// writes. Both descriptors are close-on-exec; they are closed with the object.
class AppHandles {
public:
    AppHandles(base::UniqueFd read, base::UniqueFd write)
        : _read(std::move(read)), _write(std::move(write)) {}

    int read_fd() const { return _read.get(); }
    int write_fd() const { return _write.get(); }
    // Hands both descriptors over to the caller, who keeps them for life.
    void release() {
        _read.release();
        _write.release();
    }

private:
    base::UniqueFd _read;
    base::UniqueFd _write;
};

// Why a connection attempt failed: a system error (errnum set) or another
// failure such as the socket path rule (errnum 0). `text` is the display text:
// "<description> (os error N)" for a system error.
struct ConnectError {
    int errnum = 0;
    std::string text;

    static ConnectError os(int errnum);
    static ConnectError other(std::string text);
};

struct ConnectOutcome {
    std::optional<AppHandles> handles;
    ConnectError error;  // meaningful when there are no handles
};

// Resolves the socket path (ipc_path's rule unless a test supplies another),
// connects one Unix stream socket to it, with no time-outs and no options, and
// duplicates it into a reading and a writing handle.
ConnectOutcome connect_app(const std::function<std::filesystem::path()>& resolve_socket_path = {});

// "vault_unavailable", "permission_denied", "timeout" or "io_error:" + text.
std::string error_code_for(const ConnectError& error);

}  // namespace native_host
