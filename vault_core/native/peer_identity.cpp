/*
 * Identifies the process behind a socket from what the kernel reports, and turns that into a key
 * for its terminal. `peerCredentialsOf` gives the uid and pid, `readProcessFacts` then adds
 * session and parent from /proc, and `terminalKey` needs all of these. A fact that cannot be read
 * stays absent, and the key is then absent too.
 */
#include "vault_core/native/peer_identity.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <charconv>
#include <cstring>

#include "base/io.h"
#include "base/unique_fd.h"

namespace core::native {
namespace {

template <class T>
std::optional<T> number(std::string_view text) {
    T value{};
    const auto [end, err] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The number must fill the whole text: "12x", an empty text and a value too large for T all
    // give nothing.
    if (err != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

}  // namespace

std::optional<ProcessFacts> parseProcessStat(std::string_view line) {
    // The command name (field 2) is in parentheses and may hold anything,
    // spaces and parentheses included: the fields after it start at the last ')'.
    const auto close = line.rfind(')');
    if (close == std::string_view::npos)
        return std::nullopt;
    std::optional<pid_t> parent, session;
    size_t at = close + 1;
    // Field 3 is the first after the name. In "7 (a) b) S 1 7 7 0" the scan starts behind "b)", so
    // S is field 3, the parent is 1 (field 4) and the session is 7 (field 6).
    for (int field = 3; field <= 22; ++field) {
        while (at < line.size() && line[at] == ' ')
            ++at;
        size_t end = at;
        while (end < line.size() && line[end] != ' ' && line[end] != '\n')
            ++end;
        // A line that ends before field 22 stops here, so a partly read line never yields facts.
        if (end == at)
            return std::nullopt;
        const std::string_view text = line.substr(at, end - at);
        at = end;
        if (field == 4 && !(parent = number<pid_t>(text)))
            return std::nullopt;
        if (field == 6 && !(session = number<pid_t>(text)))
            return std::nullopt;
        if (field == 22) {
            const auto started = number<uint64_t>(text);
            if (!started)
                return std::nullopt;
            return ProcessFacts{*session, *parent, *started};
        }
    }
    return std::nullopt;
}

std::optional<ProcessFacts> processFacts(pid_t pid) {
    // Read with plain calls into a buffer of the stack: this runs for every
    // terminal read, while the reader waits.
    if (pid <= 0)
        return std::nullopt;
    // The pid follows the 6 characters of "/proc/", and 6 bytes at the end stay free for "/stat"
    // with its closing zero: pid 42 gives "/proc/42/stat".
    char path[32] = "/proc/";
    const auto written = std::to_chars(path + 6, path + sizeof path - 6, pid);
    std::memcpy(written.ptr, "/stat", 6);
    const base::UniqueFd fd(
        base::retry_on_eintr([&] { return ::open(path, O_RDONLY | O_CLOEXEC); }));
    if (!fd)
        return std::nullopt;
    char buffer[4096];
    size_t size = 0;
    while (size < sizeof buffer) {
        const ssize_t n = base::retry_on_eintr(
            [&] { return ::read(fd.get(), buffer + size, sizeof buffer - size); });
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        size += static_cast<size_t>(n);
        // The kernel gives the whole line in one read; no second call to see the end.
        if (buffer[size - 1] == '\n')
            break;
    }
    return parseProcessStat(std::string_view(buffer, size));
}

std::optional<PeerIdentity> peerCredentialsOf(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred)
        return std::nullopt;
    PeerIdentity peer;
    peer.uid = cred.uid;
    peer.pid = cred.pid;
    return peer;
}

void readProcessFacts(PeerIdentity& peer) {
    if (peer.pid <= 0)
        return;
    if (const auto self = processFacts(peer.pid)) {
        peer.sessionId = self->sessionId;
        peer.parentPid = self->parentPid;
        // If the parent has already gone, its start time stays absent, and `terminalKey` then
        // gives no key.
        if (const auto parent = processFacts(self->parentPid))
            peer.parentStartTime = parent->startTime;
    }
}

std::optional<std::string> PeerIdentity::terminalKey() const {
    // A parent pid of 0 names no process, so it cannot stand for a shell. Otherwise uid 1000,
    // session 50 and parent 50 started at tick 900 give "1000:50:50@900".
    if (!sessionId || !parentPid || !parentStartTime || *parentPid <= 0)
        return std::nullopt;
    return std::to_string(uid) + ":" + std::to_string(*sessionId) + ":" +
           std::to_string(*parentPid) + "@" + std::to_string(*parentStartTime);
}

}  // namespace core::native
