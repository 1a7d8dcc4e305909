# Turns one resource file into a C++ source that returns its exact bytes, so
# texts that must go out byte for byte are never retyped in code.
#   cmake -DINPUT=<file> -DOUTPUT=<cpp> -DFUNCTION=<name> -P embed_resource.cmake
# The source defines `std::string_view mcp::resources::<name>()`.

file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
# Break the array into lines of 16 bytes for compilers and readers alike.
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){16})" "\\1\n    " bytes "${bytes}")
get_filename_component(source_name "${INPUT}" NAME)

set(content "// Generated from ${source_name}; do not edit.
#include \"cli/mcp/resources.h\"

namespace mcp::resources {
namespace {

constexpr unsigned char kBytes[] = {
    ${bytes}};

}  // namespace

std::string_view ${FUNCTION}() { return {reinterpret_cast<const char*>(kBytes), ${size}}; }

}  // namespace mcp::resources
")
if(EXISTS "${OUTPUT}")
    file(READ "${OUTPUT}" old)
    if(old STREQUAL content)
        return()
    endif()
endif()
file(WRITE "${OUTPUT}" "${content}")
