#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>

#include "base/io.h"
#include "base/os_error.h"
#include "base/spawn.h"
#include "base/unique_fd.h"
#include "base/utf8.h"
#include "cli/cli_error.h"
#include "cli/commands/commands.h"
#include "cli/commands/requests.h"
#include "cli/support/clipboard.h"
#include "cli/support/system.h"
#include "cli/support/text.h"

namespace cli {
namespace {

// Holds the secret and wipes it on every way out.
struct WipedText {
    std::string value;
    ~WipedText() { text::wipe(value); }
};

// Starts `tessaro __clear-clipboard <delay>` with a pipe on its standard
// input; returns the pipe's write end, or nothing with `error` set.
base::UniqueFd spawn_cleaner(const std::string& exe, uint64_t delay, std::string* error) {
    auto pipe = base::make_pipe();
    if (!pipe) {
        *error = base::strerror_text(errno);
        return {};
    }
    base::SpawnOptions options;
    options.in = base::ChildStream::from(pipe->read.get());
    options.out = base::ChildStream::dev_null();
    options.err = base::ChildStream::dev_null();
    const base::Spawned child =
        base::spawn({exe, "__clear-clipboard", std::to_string(delay)}, options);
    if (!child.started()) {
        *error = base::strerror_text(child.error);
        return {};
    }
    return std::move(pipe->write);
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

    ctx.out() << "copied " << field << " to clipboard (" << text::count_scalars(secret.value)
              << " chars)";
    if (cmd.clear_after > 0)
        ctx.out() << ", will auto-clear in " << cmd.clear_after << "s";
    ctx.out() << "\n" << std::flush;
    if (cmd.clear_after == 0)
        return 0;

    const auto exe = sys::current_executable(&error);
    if (!exe)
        throw CliError("locate current_exe failed: " + error);
    const base::UniqueFd fd = spawn_cleaner(*exe, cmd.clear_after, &error);
    if (!fd) {
        ctx.err()
            << "tessaro: warning — failed to spawn clipboard cleaner: " << error << "\n"
            << "tessaro: clipboard will NOT be auto-cleared. Run `pbcopy </dev/null` to clear "
               "manually.\n"
            << std::flush;
        return 0;
    }
    // The cleaner outlives us; a failed hand-over only means it has nothing to compare.
    (void)base::write_all(fd.get(), secret.value);
    return 0;
}

uint8_t clear_clipboard_command(Context& ctx, const command::ClearClipboard& cmd) {
    WipedText expected;
    const bool unread = ctx.read_input(expected.value).has_value();
    if (unread || expected.value.empty() || !base::isValidUtf8(expected.value))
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
