#include <fcntl.h>
#include <spawn.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>

#include "base/io.h"
#include "base/os_error.h"
#include "cli/cli_error.h"
#include "cli/commands/commands.h"
#include "cli/commands/requests.h"
#include "cli/support/clipboard.h"
#include "cli/support/system.h"
#include "cli/support/text.h"

extern char** environ;

namespace cli {
namespace {

// Holds the secret and wipes it on every way out.
struct WipedText {
    std::string value;
    ~WipedText() { text::wipe(value); }
};

// Starts `tessaro __clear-clipboard <delay>` with a pipe on its standard
// input; returns the pipe's write end, or -1 with `error` set.
int spawn_cleaner(const std::string& exe, uint64_t delay, pid_t* pid, std::string* error) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        *error = base::strerror_text(errno);
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const std::string delay_text = std::to_string(delay);
    char* argv[] = {const_cast<char*>(exe.c_str()), const_cast<char*>("__clear-clipboard"),
                    const_cast<char*>(delay_text.c_str()), nullptr};
    const int rc = posix_spawn(pid, exe.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[0]);
    if (rc != 0) {
        ::close(fds[1]);
        *error = base::strerror_text(rc);
        return -1;
    }
    return fds[1];
}

void sleep_seconds(uint64_t seconds) {
    while (seconds > 0) {
        // nanosleep takes a time_t; sleep in chunks so huge delays cannot overflow it.
        const uint64_t chunk = std::min<uint64_t>(seconds, 86400ULL * 365);
        timespec left{static_cast<time_t>(chunk), 0};
        while (nanosleep(&left, &left) != 0 && errno == EINTR) {
        }
        seconds -= chunk;
    }
}

}  // namespace

uint8_t copy_command(Context& ctx, const std::string& socket, const command::Copy& cmd) {
    const std::string field = cmd.field.value_or("password");
    WipedText secret{fetch_field(ctx, socket, cmd.selector, cmd.field, false)};

    std::string error;
    std::unique_ptr<Clipboard> clipboard = open_clipboard(&error);
    if (!clipboard)
        throw CliError("open clipboard failed: " + error);
    error = clipboard->write_text(secret.value);
    if (!error.empty())
        throw CliError("write clipboard failed: " + error);

    ctx.out << "copied " << field << " to clipboard (" << text::count_scalars(secret.value)
            << " chars)";
    if (cmd.clear_after > 0)
        ctx.out << ", will auto-clear in " << cmd.clear_after << "s";
    ctx.out << "\n" << std::flush;
    if (cmd.clear_after == 0)
        return 0;

    const auto exe = sys::current_executable(&error);
    if (!exe)
        throw CliError("locate current_exe failed: " + error);
    pid_t pid = -1;
    const int fd = spawn_cleaner(*exe, cmd.clear_after, &pid, &error);
    if (fd < 0) {
        ctx.err << "tessaro: warning — failed to spawn clipboard cleaner: " << error << "\n"
                << "tessaro: clipboard will NOT be auto-cleared. Run `pbcopy </dev/null` to clear "
                   "manually.\n"
                << std::flush;
        return 0;
    }
    // The cleaner outlives us; a failed hand-over only means it has nothing to compare.
    (void)base::write_all(fd, secret.value);
    ::close(fd);
    return 0;
}

uint8_t clear_clipboard_command(Context& ctx, const command::ClearClipboard& cmd) {
    WipedText expected{std::string(std::istreambuf_iterator<char>(ctx.in), {})};
    if (ctx.in.bad() || expected.value.empty() || !text::is_valid_utf8(expected.value))
        return 0;
    sleep_seconds(cmd.delay);
    std::unique_ptr<Clipboard> clipboard = open_clipboard(nullptr);
    if (!clipboard)
        return 0;
    std::optional<std::string> current = clipboard->read_text();
    if (!current)
        return 0;
    // Only our own value is cleared; anything the user copied since stays.
    if (*current == expected.value)
        clipboard->write_text({});
    text::wipe(*current);
    return 0;
}

}  // namespace cli
