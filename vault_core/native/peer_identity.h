#pragma once

// What the socket itself proves about the process at the other end: its uid
// and pid from SO_PEERCRED, and from /proc its session and its parent (with
// the parent's start time, so a recycled pid is not the same parent). A
// request's own `term` text is only a label and is never used for access.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace core::native {

struct PeerIdentity {
    uid_t uid = 0;
    pid_t pid = 0;
    // Read from /proc while the peer is connected; absent when that failed.
    std::optional<pid_t> sessionId;
    std::optional<pid_t> parentPid;
    std::optional<uint64_t> parentStartTime;  // clock ticks after boot

    // The key of a terminal read grant: same user, same session, same parent
    // process (the shell the commands run from). Absent when /proc could not
    // tell, so no grant is ever given or used for such a peer.
    std::optional<std::string> terminalKey() const;
};

// The uid and pid of the connected peer of a Unix socket; absent when the
// kernel does not report them.
std::optional<PeerIdentity> peerCredentialsOf(int fd);
// Adds the session and parent facts from /proc (none when they cannot be read).
void readProcessFacts(PeerIdentity& peer);

// Session, parent pid and parent start time of a process, from /proc.
struct ProcessFacts {
    pid_t sessionId = 0;
    pid_t parentPid = 0;
    uint64_t startTime = 0;
};
std::optional<ProcessFacts> processFacts(pid_t pid);
// The same from the text of /proc/PID/stat; none when it is cut short or malformed.
std::optional<ProcessFacts> parseProcessStat(std::string_view text);

}  // namespace core::native
