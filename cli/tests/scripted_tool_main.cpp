// `tessaro` with scripted socket services: the script comes from the file
// named by TESSARO_TEST_SCRIPT, requests are appended to TESSARO_TEST_LOG.
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>

#include "cli/dispatch.h"
#include "cli/tests/scripted_ipc_services.h"

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    nlohmann::json script = nlohmann::json::object();
    if (const char* path = getenv("TESSARO_TEST_SCRIPT")) {
        std::ifstream in(path);
        script = nlohmann::json::parse(in);
    }
    const char* log = getenv("TESSARO_TEST_LOG");
    cli::testing::ScriptedIpcServices ipc(script, log ? log : "");
    cli::Context ctx{ipc, std::cout, std::cerr, std::cin};
    return cli::main(ctx, std::vector<std::string>(argv, argv + argc));
}
