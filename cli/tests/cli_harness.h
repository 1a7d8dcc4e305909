/*
 * Runs the command-line tool inside the test process. The run function wires scripted socket
 * services and string streams into one context, calls the tool's main function, and returns the
 * exit code, both outputs and the logged requests by value. The small JSON builders shape the
 * script, so a call reads like run_tool({"list"}, replies({data(...)})).
 */
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/dispatch.h"
#include "cli/tests/scripted_ipc_services.h"

namespace cli::testing {

// Runs the tool in-process over scripted socket services.
struct ToolRun {
    int code = -1;
    std::string out, err;
    std::vector<nlohmann::ordered_json> requests;
};

inline ToolRun run_tool(const std::vector<std::string>& args,
                        nlohmann::json script = nlohmann::json::object(),
                        const std::string& input = {}, std::string argv0 = "tessaro") {
    ScriptedIpcServices ipc(std::move(script));
    std::ostringstream out, err;
    std::istringstream in(input);
    Context ctx{ipc, out, err, in};
    std::vector<std::string> argv{std::move(argv0)};
    // The program name already sits in front, as in a C argv, so args holds only what follows it.
    argv.insert(argv.end(), args.begin(), args.end());
    ToolRun r;
    r.code = cli::main(ctx, argv);
    r.out = out.str();
    r.err = err.str();
    r.requests = ipc.log();
    return r;
}

inline nlohmann::json replies(std::initializer_list<nlohmann::json> list) {
    return nlohmann::json{{"replies", nlohmann::json(list)}};
}
inline nlohmann::json data(nlohmann::json d) {
    return nlohmann::json{{"data", std::move(d)}};
}
inline nlohmann::json error(std::string e) {
    return nlohmann::json{{"error", std::move(e)}};
}

}  // namespace cli::testing
