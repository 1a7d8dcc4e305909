#include "vault_core/native/peer_identity.h"

#include <sys/socket.h>

#include <fstream>
#include <sstream>
#include <vector>

namespace core::native {

std::optional<ProcessFacts> processFacts(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!in || !std::getline(in, line))
        return std::nullopt;
    // The command name (field 2) is in parentheses and may hold anything,
    // spaces and parentheses included: the fields after it start at the last ')'.
    const auto close = line.rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    std::istringstream rest(line.substr(close + 1));
    std::vector<std::string> fields;  // fields[0] is field 3 (state)
    std::string f;
    while (rest >> f)
        fields.push_back(f);
    if (fields.size() < 20)
        return std::nullopt;
    try {
        ProcessFacts facts;
        facts.parentPid = static_cast<pid_t>(std::stol(fields[1]));  // field 4
        facts.sessionId = static_cast<pid_t>(std::stol(fields[3]));  // field 6
        facts.startTime = std::stoull(fields[19]);                   // field 22
        return facts;
    } catch (const std::exception&) {
        return std::nullopt;
    }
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
        if (const auto parent = processFacts(self->parentPid))
            peer.parentStartTime = parent->startTime;
    }
}

std::optional<std::string> PeerIdentity::terminalKey() const {
    if (!sessionId || !parentPid || !parentStartTime || *parentPid <= 0)
        return std::nullopt;
    return std::to_string(uid) + ":" + std::to_string(*sessionId) + ":" +
           std::to_string(*parentPid) + "@" + std::to_string(*parentStartTime);
}

}  // namespace core::native
