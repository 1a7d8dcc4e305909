#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cli/mcp/server.h"
#include "testing/temp_dir/temp_dir.h"

namespace mcp_test {

using Json = nlohmann::json;

// What one run of the loop gave: its written lines (line feeds removed) and
// the message it ended with, if any.
struct LoopRun {
    std::vector<std::string> lines;
    std::optional<std::string> error;
};

// Runs the server loop over `input` (a file, so any size fits) and collects
// what it wrote to a file.
inline LoopRun run_loop(const std::string& input, const std::filesystem::path& socket,
                        const std::string& output_path = {}) {
    testkit::TempDir dir{testkit::short_path};
    const auto in_path = dir / "in";
    std::ofstream(in_path, std::ios::binary) << input;
    const std::string out_path = output_path.empty() ? (dir / "out").string() : output_path;
    const int in_fd = ::open(in_path.c_str(), O_RDONLY | O_CLOEXEC);
    const int out_fd = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    LoopRun run;
    run.error = mcp::serve_streams(in_fd, out_fd, socket);
    ::close(in_fd);
    ::close(out_fd);
    if (output_path.empty()) {
        std::ifstream out(out_path, std::ios::binary);
        for (std::string line; std::getline(out, line);)
            run.lines.push_back(line);
    }
    return run;
}

// One request line.
inline std::string request(const Json& id, const std::string& method,
                           const std::optional<Json>& params = std::nullopt) {
    Json r = {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}};
    if (params)
        r["params"] = *params;
    return r.dump();
}

// params._meta of the newest generation.
inline Json newest_meta(const std::string& version = "2026-07-28", bool capabilities = true) {
    Json meta = {{"io.modelcontextprotocol/protocolVersion", version}};
    if (capabilities)
        meta["io.modelcontextprotocol/clientCapabilities"] = Json::object();
    return {{"_meta", meta}};
}

}  // namespace mcp_test
