// A library a program of the user preloads into a bridge to speak for a
// browser: when loaded, before the program's main(), it announces itself on
// the application socket named by TESSARO_PROBE_SOCKET and writes the answer
// to the file TESSARO_PROBE_OUT.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Loops because send may take only part of the buffer. MSG_NOSIGNAL turns a vanished peer into a
// failed call; a SIGPIPE would by default end the host program.
bool sendAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// An end of stream (read gives 0) counts as failure, so true means that the full size arrived. A
// size of 0 succeeds without reading.
bool readAll(int fd, char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::read(fd, data, size);
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Takes a size because the answer is raw bytes with no terminating null.
void writeAnswer(const char* path, const char* text, size_t size) {
    const int out = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0)
        return;
    while (size > 0) {
        const ssize_t n = ::write(out, text, size);
        if (n <= 0)
            break;
        text += n;
        size -= static_cast<size_t>(n);
    }
    ::close(out);
}

// The loader runs this through the constructor attribute. It sets no time-out, so the host
// program's main() waits until the exchange ends.
__attribute__((constructor)) void announceAsABrowser() {
    const char* socketPath = std::getenv("TESSARO_PROBE_SOCKET");
    const char* outPath = std::getenv("TESSARO_PROBE_OUT");
    if (!socketPath || !outPath)
        return;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socketPath, sizeof addr.sun_path - 1);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        writeAnswer(outPath, "no connection", 13);
        return;
    }
    static const char body[] = R"({"id":"p","type":"browser_hello","browser":"chrome"})";
    // Leaves out the terminating null: 52 bytes, sent little-endian as 34 00 00 00.
    const uint32_t size = sizeof body - 1;
    const char prefix[4] = {static_cast<char>(size & 0xff), static_cast<char>((size >> 8) & 0xff),
                            static_cast<char>((size >> 16) & 0xff),
                            static_cast<char>((size >> 24) & 0xff)};
    unsigned char length[4];
    static char answer[65536];
    if (sendAll(fd, prefix, 4) && sendAll(fd, body, size) &&
        readAll(fd, reinterpret_cast<char*>(length), 4)) {
        // The top byte is cast first, since shifting 0x80 or more by 24 would overflow a signed
        // int.
        const uint32_t n = length[0] | (length[1] << 8) | (length[2] << 16) |
                           (static_cast<uint32_t>(length[3]) << 24);
        // The bound is tested before reading into the fixed buffer; a longer or cut-off answer
        // writes no file.
        if (n <= sizeof answer && readAll(fd, answer, n))
            writeAnswer(outPath, answer, n);
    }
    ::close(fd);
}

}  // namespace
