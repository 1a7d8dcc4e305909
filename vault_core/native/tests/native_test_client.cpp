// A raw client of the application socket for tests that need a request from
// another process (another session, another parent, another user):
//
//   native_test_client SOCKET TOKEN_FILE|- BODY
//
// BODY is the request's JSON; with a token file, its token is put in. It
// connects without checking who owns the socket (unlike the tool), sends one
// frame and prints the reply body, "closed" when the server closed the
// connection without a reply, or "error: ..." when it could not connect.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <iostream>
#include <nlohmann/json.hpp>

#include "ipc_client/round_trip.h"
#include "socket_protocol/frame.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: native_test_client SOCKET TOKEN_FILE|- BODY\n";
        return 2;
    }
    auto body = nlohmann::json::parse(argv[3]);
    if (std::string(argv[2]) != "-") {
        if (const auto token = ipc::read_token(argv[2]))
            body["token"] = *token;
    }
    const std::string text = body.dump();

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, argv[1], sizeof addr.sun_path - 1);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        std::cout << "error: " << std::strerror(errno) << std::endl;
        return 1;
    }
    const auto prefix = ipc::frame::length_prefix(static_cast<uint32_t>(text.size()));
    if (ipc::frame::write_all(fd, std::string_view(prefix.data(), 4)) ||
        ipc::frame::write_all(fd, text)) {
        std::cout << "closed" << std::endl;
        return 0;
    }
    char length[4];
    if (ipc::frame::read_exact(fd, length, 4)) {
        std::cout << "closed" << std::endl;
        return 0;
    }
    std::string reply(ipc::frame::decode_length(length), '\0');
    if (ipc::frame::read_exact(fd, reply.data(), reply.size())) {
        std::cout << "closed" << std::endl;
        return 0;
    }
    std::cout << reply << std::endl;
    return 0;
}
