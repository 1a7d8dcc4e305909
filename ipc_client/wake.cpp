/*
 * Brings the desktop application forward by handing an unlock link to an opener program in a
 * detached child process. wake_app first applies the opt-out and the 30-second limit, then builds
 * the link, picks the opener and starts it. The opener override and the time of the last wake are
 * shared by the whole process.
 */
#include "ipc_client/wake.h"

#include <unistd.h>

#include <cstdlib>

#include "base/spawn.h"
#include "base/thread_annotations.h"
#include "ipc_client/caller.h"
#include "ipc_client/wait_clock.h"

namespace ipc {
namespace {

base::Mutex g_program_mutex;
std::optional<std::filesystem::path> g_program TESSARO_GUARDED_BY(g_program_mutex);

bool start_detached(const std::filesystem::path& program, const std::string& argument) {
    base::SpawnOptions options;
    // The opener must not write into our standard output: in the MCP and
    // native-host modes that stream carries the protocol.
    options.in = base::ChildStream::dev_null();
    options.out = base::ChildStream::from(STDERR_FILENO);
    const base::Spawned child = base::spawn({program.string(), argument}, options);
    // True means only that the opener was started; whether it could open the link is not known
    // here.
    if (!child.started())
        return false;
    // Not waited for; only reaped, so that a long-running mode leaves no zombies.
    base::reap_in_background(child.pid);
    return true;
}

}  // namespace

std::string url_encode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : text) {
        // Made unsigned so that bytes from 0x80 up give table indexes of 0 to 15: 0xE9 becomes
        // %E9, and a space becomes %20.
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '.' || c == '_' || c == '~') {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xf];
        }
    }
    return out;
}

// Encoding keeps a value from starting a parameter of its own: "a&b" is written as "a%26b". A
// value that is present but empty still adds its key.
std::string unlock_link(const std::optional<std::string>& client,
                        const std::optional<std::string>& request,
                        const std::optional<std::string>& remote_id) {
    std::string link = "tessaro://unlock?source=mcp";
    if (client)
        link += "&client=" + url_encode(*client);
    if (request)
        link += "&request=" + url_encode(*request);
    if (remote_id)
        link += "&remote=" + url_encode(*remote_id);
    return link;
}

std::atomic<std::uint64_t>& last_wake_secs() {
    static std::atomic<std::uint64_t> value{0};
    return value;
}

void set_open_program(std::optional<std::filesystem::path> program) {
    base::MutexLock lock(g_program_mutex);
    g_program = std::move(program);
}

std::filesystem::path open_program() {
    {
        base::MutexLock lock(g_program_mutex);
        if (g_program)
            return *g_program;
    }
#ifdef TESSARO_TEST_HOOKS
    if (const char* program = std::getenv("TESSARO_OPEN_PROGRAM"); program && *program) {
        return program;
    }
#endif
    return "/usr/bin/xdg-open";
}

bool wake_app(const std::optional<std::string>& remote_id) {
    if (std::getenv("TESSARO_MCP_NO_WAKE") != nullptr)
        return false;
    const std::uint64_t now = wait_clock().wall_secs();
    const std::uint64_t last = last_wake_secs().load();
    // The subtraction stops at 0 so that a clock set back does not wrap to a huge age. With the
    // last wake at 1000, a plain wake at 1029 is refused and one at 1030 passes. A remote id skips
    // this limit but still restarts it for later plain wakes.
    if (!remote_id && (now > last ? now - last : 0) < 30)
        return false;
    last_wake_secs().store(now);  // also when starting the opener fails
    return start_detached(open_program(),
                          unlock_link(mcp_client_name(), pending_request_label(), remote_id));
}

}  // namespace ipc
