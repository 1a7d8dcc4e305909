#include "native_host/host.h"

#include <unistd.h>

#include <mutex>
#include <thread>

#include "base/io.h"
#include "native_host/browser_frames.h"
#include "socket_protocol/frame.h"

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

void relay_app_to_stdout(int read_fd) {
    std::string body;
    for (;;) {
        if (read_frame(read_fd, body) || !write_stdout_frame(body))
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
        if (read_frame(STDIN_FILENO, body))
            ::_exit(0);
        if (const auto refusal = refusal_for(body)) {
            if (!write_stdout_frame(*refusal))
                ::_exit(0);
            continue;
        }
        if (!write_frame(write_fd, body))
            ::_exit(0);
    }
}

int run(const codesign::CallerCheck& verdict) {
    base::ignore_sigpipe();
    if (verdict.kind != codesign::CallerCheck::Kind::Verified) {
        log_line("parent verify: " + verdict.text);
    }
    if (verdict.kind == codesign::CallerCheck::Kind::Rejected) {
        log_line("rejecting: parent is not a recognized browser");
        return 1;
    }

    if (ConnectOutcome first = connect_app(); first.handles) {
        pump(std::move(*first.handles), std::nullopt);
    }

    // The application is unreachable: answer every frame, one connection
    // attempt per frame, no timer in between.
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
            log_line("app socket back \xE2\x80\x94 upgrading to pump");
            pump(std::move(*connection.handles), std::move(body));
        }
        if (!write_frame(STDOUT_FILENO,
                         unavailable_reply(body, error_code_for(connection.error)))) {
            return 0;
        }
    }
}

}  // namespace native_host
