#include "native_host/host.h"

#include <unistd.h>

#include <fstream>
#include <mutex>
#include <string_view>
#include <thread>

#include "base/io.h"
#include "native_host/browser_frames.h"
#include "socket_protocol/frame.h"

extern char** environ;

namespace native_host {
namespace {

// Standard error is the browser's log of the host: one line per event, each
// written with one call so that lines never mix.
void log_line(std::string_view text) {
    std::string line = "[tessaro-native-host] ";
    line += text;
    line += '\n';
    (void)ipc::frame::write_all(STDERR_FILENO, line);
}

// Reads one frame's body; the failure's text otherwise.
std::optional<std::string> read_frame(int fd, std::string& body) {
    auto error = ipc::frame::read_frame(fd, ipc::frame::kMaxBridgeBody, body);
    if (!error)
        return std::nullopt;
    if (error->stage == ipc::frame::ReadError::Stage::TooLarge)
        return "message too large: " + std::to_string(error->length) + " bytes";
    return std::move(error->text);
}

bool write_frame(int fd, std::string_view body) {
    // Descriptors are unbuffered: a frame written is a frame flushed.
    return !ipc::frame::write_frame(fd, body);
}

// Standard output has two writers once relaying starts: the relay thread with
// the application's frames and the main thread with its refusals. Whole
// frames are written under this lock, so they never interleave.
std::mutex stdout_mutex;

bool write_stdout_frame(std::string_view body) {
    std::lock_guard lock(stdout_mutex);
    return write_frame(STDOUT_FILENO, body);
}

// The answer to a frame that may not reach the application, or none.
std::optional<std::string> refusal_for(std::string_view body) {
    const auto member = forbidden_member(body);
    if (!member)
        return std::nullopt;
    return unavailable_reply(body, forbidden_code(*member));
}

}  // namespace

// Says why the relay stops, unless the other side simply closed.
void log_stop(std::string_view side, const ipc::frame::ReadError& error) {
    if (error.stage == ipc::frame::ReadError::Stage::TooLarge) {
        log_line(std::string(side) + " message too large: " + std::to_string(error.length) +
                 " bytes (at most " + std::to_string(ipc::frame::kMaxBridgeBody) +
                 "); closing the connection");
    } else if (error.stage == ipc::frame::ReadError::Stage::Body) {
        log_line(std::string(side) + " message cut short: " + error.text +
                 "; closing the connection");
    }
}

void relay_app_to_stdout(int read_fd) {
    std::string body;
    for (;;) {
        if (const auto error = ipc::frame::read_frame(read_fd, ipc::frame::kMaxBridgeBody, body)) {
            log_stop("app", *error);
            ::_exit(0);
        }
        if (!write_stdout_frame(body))
            ::_exit(0);
    }
}

void pump(AppHandles handles, std::optional<std::string> pending) {
    const int read_fd = handles.read_fd();
    const int write_fd = handles.write_fd();
    handles.release();  // both live as long as the process
    // Detached and never joined: whichever direction ends first ends the process.
    std::thread(relay_app_to_stdout, read_fd).detach();

    if (pending && !write_frame(write_fd, *pending))
        ::_exit(0);
    std::string body;
    for (;;) {
        if (const auto error =
                ipc::frame::read_frame(STDIN_FILENO, ipc::frame::kMaxBridgeBody, body)) {
            log_stop("browser", *error);
            ::_exit(0);
        }
        if (const auto refusal = refusal_for(body)) {
            if (!write_stdout_frame(*refusal))
                ::_exit(0);
            continue;
        }
        if (!write_frame(write_fd, body))
            ::_exit(0);
    }
}

std::optional<std::string> tampering() {
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text = *entry;
        const std::string_view name = text.substr(0, text.find('='));
        if (name.starts_with("LD_") && name != "LD_LIBRARY_PATH")
            return "loader variable " + std::string(name) + " is set";
    }
    // A status that cannot be read is no proof of being untraced.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        constexpr std::string_view kTracer = "TracerPid:";
        if (!line.starts_with(kTracer))
            continue;
        const auto digits = line.find_first_not_of(" \t", kTracer.size());
        const std::string tracer =
            digits == std::string::npos ? std::string() : line.substr(digits);
        if (tracer == "0")
            return std::nullopt;
        return "traced by process " + tracer;
    }
    return "cannot tell whether the process is traced (/proc/self/status unreadable)";
}

int run(const codesign::CallerCheck& verdict) {
    base::ignore_sigpipe();
    if (const auto reason = tampering()) {
        log_line("rejecting: " + *reason);
        return 1;
    }
    if (verdict.kind != codesign::CallerCheck::Kind::Verified) {
        log_line("parent verify: " + verdict.text);
    }
    if (verdict.kind == codesign::CallerCheck::Kind::Rejected) {
        log_line("rejecting: parent is not a recognized browser");
        return 1;
    }

    // The application is reached when the first frame arrives (a connection
    // that stays silent is closed by the application), and while it is
    // unreachable every frame is answered here: one connection attempt per
    // frame, no timer in between.
    bool unreachable = false;
    std::string body;
    for (;;) {
        if (const auto e = read_frame(STDIN_FILENO, body)) {
            log_line("stdin closed: " + *e);
            return 0;
        }
        if (const auto refusal = refusal_for(body)) {
            if (!write_frame(STDOUT_FILENO, *refusal))
                return 0;
            continue;
        }
        ConnectOutcome connection = connect_app();
        if (connection.handles) {
            if (unreachable)
                log_line("app socket back \xE2\x80\x94 upgrading to pump");
            pump(std::move(*connection.handles), std::move(body));
        }
        unreachable = true;
        if (!write_frame(STDOUT_FILENO,
                         unavailable_reply(body, error_code_for(connection.error)))) {
            return 0;
        }
    }
}

}  // namespace native_host
