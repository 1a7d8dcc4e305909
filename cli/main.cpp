#include <iostream>
#include <string>
#include <vector>

#include "base/io.h"
#include "cli/dispatch.h"
#include "cli/socket_ipc_services.h"

int main(int argc, char** argv) {
    // A write to a closed pipe fails with EPIPE instead of ending the tool.
    base::ignore_sigpipe();
    std::ios::sync_with_stdio(false);
    std::vector<std::string> args(argv, argv + argc);
    cli::SocketIpcServices ipc;
    cli::Context ctx{ipc, std::cout, std::cerr, std::cin};
    return cli::main(ctx, args);
}
