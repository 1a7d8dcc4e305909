/*
 * Lets a device find hosting desktops with one UDP exchange. DiscoveryResponder runs a thread that
 * answers each exact probe with a prebuilt datagram; discoverPeers sends the probe to several
 * addresses and collects answers until its time is up. Both ends rely on the same tag strings and
 * the same field order, so a change to one must be made in the other. localNetworkAddress stands
 * apart and picks this machine's own private IPv4 address.
 */
#include "vault_core/lan/lan_discovery.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <set>

#include "vault_core/sync_stores/wait_readable.h"
#include "wire_codec/typed.h"

namespace core::lan {

namespace {

constexpr char kProbe[] = "TLAN-DISCOVER1";
constexpr char kAnswer[] = "TLAN-HERE1";
constexpr size_t kMaxDatagram = 1024;

bool isPrivate(uint32_t hostOrder) {
    return (hostOrder >> 24) == 10 || (hostOrder >> 20) == ((172u << 4) | 1u) ||
           (hostOrder >> 16) == ((192u << 8) | 168u);
}

}  // namespace

std::string localNetworkAddress() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return {};
    std::string out;
    // The first match ends the loop through out.empty(), not a return, so the list is still freed
    // below.
    for (ifaddrs* i = list; i != nullptr && out.empty(); i = i->ifa_next) {
        if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET)
            continue;
        if (!(i->ifa_flags & IFF_UP) || (i->ifa_flags & IFF_LOOPBACK) ||
            (i->ifa_flags & IFF_POINTOPOINT)) {
            continue;
        }
        const auto* a = reinterpret_cast<const sockaddr_in*>(i->ifa_addr);
        if (!isPrivate(ntohl(a->sin_addr.s_addr)))
            continue;
        char text[INET_ADDRSTRLEN] = {0};
        ::inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
        out = text;
    }
    ::freeifaddrs(list);
    return out;
}

// Each early return leaves _fd empty, which is how listening() reports failure and how the
// destructor knows that no thread was started.
DiscoveryResponder::DiscoveryResponder(const std::string& bindAddress, uint16_t port, LanPeer self)
    : _self(std::move(self)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    if (::inet_pton(AF_INET, bindAddress.c_str(), &addr.sin_addr) != 1)
        return;
    base::UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd)
        return;
    const int one = 1;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        return;
    _fd = std::move(fd);
    _stopFd.reset(::eventfd(0, EFD_CLOEXEC));
    // Started last, since run reads _self, _fd and _stopFd without a lock.
    _thread = std::thread([this] { run(); });
}

DiscoveryResponder::~DiscoveryResponder() {
    if (!_fd)
        return;
    // Wakes run from its wait; without this the join would block until the thread ended by itself.
    const uint64_t one = 1;
    (void)!::write(_stopFd.get(), &one, sizeof one);
    _thread.join();
}

void DiscoveryResponder::run() {
    // The answer is the same for every probe, so it is built once. The host is left out: the
    // receiver takes it from the datagram's source address.
    wire::Writer w;
    w.bytes(std::span(reinterpret_cast<const uint8_t*>(kAnswer), sizeof kAnswer - 1));
    wire::put(w, _self.name);
    wire::put(w, _self.port);
    wire::put(w, _self.fingerprint);
    const auto answer = w.toVector();
    for (;;) {
        if (!sync::readableBeforeStop(_fd.get(), _stopFd.get()))
            return;
        char buffer[kMaxDatagram];
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t n = ::recvfrom(_fd.get(), buffer, sizeof buffer, 0,
                                     reinterpret_cast<sockaddr*>(&from), &len);
        // The length must match exactly, 14 bytes without the terminating zero, so a longer
        // datagram that merely starts with the probe gets no answer.
        if (n == static_cast<ssize_t>(sizeof kProbe - 1) &&
            std::memcmp(buffer, kProbe, sizeof kProbe - 1) == 0) {
            ::sendto(_fd.get(), answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from),
                     len);
        }
    }
}

std::vector<LanPeer> discoverPeers(uint16_t port, uint32_t milliseconds) {
    std::vector<LanPeer> out;
    const base::UniqueFd owned(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!owned)
        return out;
    const int fd = owned.get();
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    // A set, because several interfaces may share a broadcast address and each target should be
    // probed once. Addresses are kept in network order, as sin_addr needs them.
    std::set<uint32_t> targets{htonl(INADDR_LOOPBACK), htonl(INADDR_BROADCAST)};
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) == 0) {
        for (ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
            if (i->ifa_broadaddr != nullptr && i->ifa_addr != nullptr &&
                i->ifa_addr->sa_family == AF_INET && (i->ifa_flags & IFF_BROADCAST) &&
                (i->ifa_flags & IFF_UP)) {
                targets.insert(
                    reinterpret_cast<const sockaddr_in*>(i->ifa_broadaddr)->sin_addr.s_addr);
            }
        }
        ::freeifaddrs(list);
    }
    for (uint32_t target : targets) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = target;
        // A network that is not there refuses the probe; the others still get it.
        ::sendto(fd, kProbe, sizeof kProbe - 1, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    std::set<std::string> seen;
    // A fixed end on the steady clock: answers that arrive, or changes to the system time, do not
    // lengthen the search.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd p{fd, POLLIN, 0};
        // A timeout or an interrupted wait goes back to the top, where the time left decides
        // whether to stop.
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            continue;
        uint8_t buffer[kMaxDatagram];
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t n =
            ::recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n <= 0)
            continue;
        try {
            wire::Reader r(buffer, static_cast<size_t>(n));
            const auto tag = r.bytes();
            // The reader fails with DecodeError on bytes it cannot decode, and a decodable
            // datagram with another tag is skipped here; either way the search goes on.
            if (std::string(tag.begin(), tag.end()) != kAnswer)
                continue;
            LanPeer peer;
            peer.name = wire::get<std::string>(r);
            peer.port = wire::get<uint16_t>(r);
            peer.fingerprint = wire::get<std::string>(r);
            char host[INET_ADDRSTRLEN] = {0};
            ::inet_ntop(AF_INET, &from.sin_addr, host, sizeof host);
            peer.host = host;
            // One desktop may answer both the loopback and a broadcast probe; its fingerprint
            // keeps it to one entry, with the host of the first answer. The size checks come
            // before the insert, so a refused answer does not use up the fingerprint.
            if (peer.fingerprint.empty() || peer.fingerprint.size() > 64 ||
                peer.name.size() > 128 || !seen.insert(peer.fingerprint).second) {
                continue;
            }
            out.push_back(std::move(peer));
        } catch (const wire::DecodeError&) {
            // Not an answer of ours.
        }
    }
    return out;
}

}  // namespace core::lan
