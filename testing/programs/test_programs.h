#pragma once

// Where the tests find the programs built beside them: ctest sets
// TESSARO_BIN_DIR; a test started by hand from the bin folder finds them in ".".

#include <cstdlib>
#include <string>

namespace tessaro_test {

inline std::string builtProgram(const std::string& name) {
    const char* dir = std::getenv("TESSARO_BIN_DIR");
    return std::string(dir ? dir : ".") + "/" + name;
}

}  // namespace tessaro_test
