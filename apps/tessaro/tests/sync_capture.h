#pragma once

// What crosses the loopback to or from some ports while a capture lives, as a packet capture
// on "lo" with a filter on those ports records it: every TCP and UDP payload of IPv4 packets
// whose source or destination port is one of them, read by a thread from a raw packet socket
// (which needs the right to capture, as tcpdump does).
//
//     LoopbackCapture capture({serverPort});
//     ... the exchange ...
//     const std::string seen = capture.stop();

#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace tessaro::e2e {

class LoopbackCapture {
public:
    explicit LoopbackCapture(std::vector<uint16_t> ports) : _ports(ports.begin(), ports.end()) {
        _fd = ::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ETH_P_ALL));
        if (_fd < 0) {
            _why = std::string("no raw packet socket: ") + std::strerror(errno);
            return;
        }
        const int buffer = 8 << 20;
        ::setsockopt(_fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
        sockaddr_ll at{};
        at.sll_family = AF_PACKET;
        at.sll_protocol = htons(ETH_P_ALL);
        at.sll_ifindex = static_cast<int>(::if_nametoindex("lo"));
        if (at.sll_ifindex == 0 || ::bind(_fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
            _why = std::string("cannot capture on lo: ") + std::strerror(errno);
            ::close(_fd);
            _fd = -1;
            return;
        }
        _thread = std::thread([this] { run(); });
    }
    ~LoopbackCapture() { stop(); }
    LoopbackCapture(const LoopbackCapture&) = delete;
    LoopbackCapture& operator=(const LoopbackCapture&) = delete;

    bool capturing() const { return _fd >= 0; }
    const std::string& why() const { return _why; }

    // Ends the capture; answers every payload seen, in the order the packets came.
    std::string stop() {
        _stop = true;
        if (_thread.joinable())
            _thread.join();
        if (_fd >= 0) {
            ::close(_fd);
            _fd = -1;
        }
        std::lock_guard lock(_mutex);
        return _bytes;
    }
    size_t packets() {
        std::lock_guard lock(_mutex);
        return _packets;
    }

private:
    void run() {
        std::vector<uint8_t> frame(1 << 17);
        while (!_stop) {
            pollfd p{_fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            sockaddr_ll from{};
            socklen_t len = sizeof from;
            const ssize_t n = ::recvfrom(_fd, frame.data(), frame.size(), 0,
                                         reinterpret_cast<sockaddr*>(&from), &len);
            // Each packet on the loopback is seen going out and coming in: once is enough.
            if (n <= 0 || from.sll_pkttype == PACKET_OUTGOING)
                continue;
            take(frame.data(), static_cast<size_t>(n));
        }
    }
    void take(const uint8_t* f, size_t n) {
        constexpr size_t kEthernet = 14;
        if (n < kEthernet + 20 || f[12] != 0x08 || f[13] != 0x00)
            return;
        const uint8_t* ip = f + kEthernet;
        const size_t ipLength = size_t(ip[0] & 0x0f) * 4;
        const size_t total = std::min<size_t>(n - kEthernet, (size_t(ip[2]) << 8) | ip[3]);
        if ((ip[0] >> 4) != 4 || ipLength < 20 || total < ipLength + 8)
            return;
        const uint8_t* l4 = ip + ipLength;
        const uint16_t source = uint16_t((l4[0] << 8) | l4[1]);
        const uint16_t destination = uint16_t((l4[2] << 8) | l4[3]);
        if (!_ports.contains(source) && !_ports.contains(destination))
            return;
        size_t header = 0;
        if (ip[9] == IPPROTO_TCP && total >= ipLength + 20)
            header = size_t(l4[12] >> 4) * 4;
        else if (ip[9] == IPPROTO_UDP)
            header = 8;
        else
            return;
        if (total < ipLength + header)
            return;
        std::lock_guard lock(_mutex);
        ++_packets;
        _bytes.append(reinterpret_cast<const char*>(l4 + header), total - ipLength - header);
    }

    std::set<uint16_t> _ports;
    int _fd = -1;
    std::string _why;
    std::atomic<bool> _stop{false};
    std::thread _thread;
    std::mutex _mutex;
    std::string _bytes;
    size_t _packets = 0;
};

}  // namespace tessaro::e2e
