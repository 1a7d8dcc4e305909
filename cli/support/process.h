#pragma once

#include <optional>
#include <string>
#include <vector>

// Running helper programs: search along PATH, feed standard input, collect
// standard output.
namespace cli::sys {

// The full path of `program` found along PATH, or nothing.
std::optional<std::string> find_program(const std::string& program);

struct ProgramResult {
    bool started = false;
    std::string start_error;  // why it could not start
    int exit_status = -1;     // -1 when it did not exit normally
    std::string output;       // standard output, when captured
};

// Runs `argv` with `input` on its standard input and waits for it. Standard
// error goes to /dev/null; standard output is captured when `capture` is set,
// else it goes to /dev/null too (programs that fork a background server, like
// xclip, would otherwise keep a captured pipe open).
ProgramResult run_program(const std::vector<std::string>& argv, const std::string& input,
                          bool capture);

}  // namespace cli::sys
