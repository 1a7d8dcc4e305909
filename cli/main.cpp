#include <string>
#include <vector>

#include "base/io.h"
#include "cli/dispatch.h"
#include "cli/socket_ipc_services.h"
#include "cli/support/secret_arguments.h"

int main(int argc, char** argv) {
    // A write to a closed pipe fails with EPIPE instead of ending the tool.
    base::ignore_sigpipe();
    std::vector<std::string> args(argv, argv + argc);
    cli::support::scrub_secret_arguments(argc, argv);
    cli::SocketIpcServices ipc;
    cli::Context ctx(ipc);
    return cli::main(ctx, args);
}
