# Turns the vendored EFF word list ("11111<TAB>abacus" per line) into a C++
# source holding the words, and refuses a list that is not exactly the
# 7,776 lower-case words the passphrase entropy figures assume.
#   cmake -DINPUT=<list> -DOUTPUT=<cpp> -P embed_word_list.cmake

file(STRINGS "${INPUT}" lines)
set(body "")
set(count 0)
foreach(line IN LISTS lines)
    if(NOT line MATCHES "^[1-6][1-6][1-6][1-6][1-6]\t([a-z][a-z-]*)$")
        message(FATAL_ERROR "${INPUT}: unexpected line '${line}'")
    endif()
    string(APPEND body "    \"${CMAKE_MATCH_1}\",\n")
    math(EXPR count "${count} + 1")
endforeach()
if(NOT count EQUAL 7776)
    message(FATAL_ERROR "${INPUT}: expected 7776 words, found ${count}")
endif()

set(content "// Generated from third_party/wordlists/eff_large_wordlist.txt; do not edit.
#include \"vault_core/generator/word_list.h\"

#include <array>

namespace core::generator {
namespace {

constexpr std::array<std::string_view, ${count}> kWords = {
${body}};

}  // namespace

std::span<const std::string_view> passphraseWords() { return kWords; }

}  // namespace core::generator
")
# Rewrite only on change so that dependants are not rebuilt for nothing.
if(EXISTS "${OUTPUT}")
    file(READ "${OUTPUT}" old)
    if(old STREQUAL content)
        return()
    endif()
endif()
file(WRITE "${OUTPUT}" "${content}")
