#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tessaro_test {

struct ProcessOutput {
    int exit_code = -1;  // -1 when ended by a signal
    std::string out, err;
};

struct ProcessOptions {
    std::string input;
    std::map<std::string, std::optional<std::string>> env;  // nullopt: unset
    std::string cwd;
    std::string argv0;  // shown name, when not the program path
};

// Runs `program args...` to its end and collects both streams.
ProcessOutput run_process(const std::string& program, const std::vector<std::string>& args,
                          const ProcessOptions& options = {});

// The built tool.
std::string tessaro_path();

// A fresh directory under the test's temporary area, removed by the caller's fixture.
std::string make_temp_dir();
void remove_tree(const std::string& dir);
void write_text(const std::string& path, const std::string& content);
std::string read_text(const std::string& path);

}  // namespace tessaro_test
