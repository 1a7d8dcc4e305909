#pragma once

#include <optional>
#include <string>

#include "codesign/caller_check.h"
#include "native_host/app_connection.h"

// The native-messaging host: browser frames on standard input go to the
// application socket and the application's frames go to standard output,
// unchanged, in both directions at once. While the application cannot be
// reached, the host answers each frame itself and tries again at the next one.
namespace native_host {

// Why this process must not relay, or none: a loader variable in its
// environment (LD_PRELOAD, LD_AUDIT, ...), set to run foreign code in a
// bridge, or a tracer attached to it. LD_LIBRARY_PATH is let through: the
// launchers of Google Chrome, Edge and Brave set it for their own libraries,
// and a statically linked program opens no library.
std::optional<std::string> tampering();

// The whole program after the caller check: exits 1 when `tampering()` names
// a reason, logs the verdict, exits 1 on a rejection, else connects or waits,
// then relays. Returns the exit status of
// an orderly end while waiting; once relaying starts it never returns.
int run(const codesign::CallerCheck& verdict);

// Starts the relay thread, sends the pending frame, then copies browser frames
// to the application until either direction ends the process (status 0).
[[noreturn]] void pump(AppHandles handles, std::optional<std::string> pending);

// The relay thread's body: application frames to standard output.
[[noreturn]] void relay_app_to_stdout(int read_fd);

}  // namespace native_host
