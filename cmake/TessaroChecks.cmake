# The tree's own checks, run with every test: the include rules of docs/include_rules.toml and
# the format of .clang-format. Neither needs the build; both read the sources.
if(NOT TESSARO_BUILD_TESTS)
    return()
endif()
find_package(Python3 3.11 REQUIRED COMPONENTS Interpreter)
add_test(NAME include_rules
         COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tools/check_includes.py
                 --root ${PROJECT_SOURCE_DIR})
add_test(NAME tools_check_includes_test
         COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tools/tests/check_includes_test.py)
# scripts/setup installs clang-format; the check needs the version the tree was formatted with.
find_program(CLANG_FORMAT clang-format REQUIRED)
add_test(NAME format COMMAND ${PROJECT_SOURCE_DIR}/tools/check_format.sh)
add_test(NAME tools_check_format_test
         COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tools/tests/check_format_test.py)
# Which sources the test hooks change (tools/hook_sources.py), on a tree of its own.
add_test(NAME tools_hook_sources_test
         COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tools/tests/hook_sources_test.py)
# The batches of the unity builds (tools/unity_groups.py) on sources of its own.
add_test(NAME tools_unity_groups_test
         COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tools/tests/unity_groups_test.py)
# The clang-tidy result cache (tools/tidy_cached.py) on a small tree of its own; the pass over
# the whole tree runs after the tests (`make test` → `make tidy-run`, docs/clang-tidy.md).
add_test(NAME tools_tidy_cached_test
         COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tools/tests/tidy_cached_test.py)
# The check for temporaries alive across a co_await (tools/awaited_temporaries.py) on a small
# tree of its own; the pass over the whole tree runs after the tests (`make awaited`).
find_program(CLANG_QUERY clang-query REQUIRED)
add_test(NAME tools_awaited_temporaries_test
         COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tools/tests/awaited_temporaries_test.py)
