#pragma once

// Where the tests find the programs built beside them: in TESSARO_BIN_DIR
// (ctest sets it), else in the bin folder next to the test program's own
// folder (build/<preset>/tests and build/<preset>/bin), so that a test started
// by hand from any folder runs the same programs.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace tessaro_test {

inline std::string builtProgram(const std::string& name) {
    if (const char* dir = std::getenv("TESSARO_BIN_DIR"))
        return std::string(dir) + "/" + name;
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return "./" + name;
    return (self.parent_path().parent_path() / "bin" / name).string();
}

}  // namespace tessaro_test
