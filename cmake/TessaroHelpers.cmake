# One way to declare every module of the tree.
#
#   tessaro_library(name SOURCES ... [SHARED] [PUBLIC_DEPS ...] [PRIVATE_DEPS ...])
#   tessaro_program(name SOURCES ... [DEPS ...])
#   tessaro_test(name SOURCES ... [DEPS ...] [QT] [LABELS ...] [TIMEOUT seconds]
#                [FIXTURES fixture ...])
#   tessaro_benchmark(name SOURCES ... [DEPS ...])  (all built by the target tessaro_benchmarks)
#
# Every target sees the repository root as its include root, so headers are
# included as "module/file.h". Our own code is compiled with -Wall -Wextra -Werror.

set(TESSARO_WARNINGS -Wall -Wextra -Werror -Wno-missing-field-initializers)
# GCC 12 at -O2/-O3 reports -Wrestrict inside std::string's operator+ (GCC bug
# 105329); the warning is wrong there and would stop every optimised build.
# It also reports -Wmaybe-uninitialized on the destructor of a disengaged
# std::optional inside an aggregate array (GCC bug 80635), equally wrong.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    list(APPEND TESSARO_WARNINGS -Wno-restrict -Wno-maybe-uninitialized)
endif()

# Unity builds (TESSARO_UNITY_BUILD: the ci, run and sanitizer presets). A Qt-heavy source spends
# most of its compile on what every source repeats (parsing Qt and the standard library,
# instantiating their templates, emitting their inline code); compiled in batches, a target pays
# that once per batch. tools/unity_groups.py forms the batches at configure time so that no two
# sources of a batch declare the same name (an anonymous namespace's helper, a static function, a
# namespace-scope constant, a type of the source's own), and leaves out those that define macros:
# a new source or a new helper never breaks the build, it only lands in another batch. To keep a
# source out of every batch:
#   set_source_files_properties(file.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
# A unity build folder batches the sources as they were at its configure; the Makefile checks the
# batches before each build and configures again when an edit broke one.
option(TESSARO_UNITY_BUILD "Compile each target's sources in batches (unity build)" OFF)
# Sixteen: a cold build of the ci preset took 3 % less CPU than with eight (each batch of a
# Qt-heavy target parses Qt once), 32 saved little more, and a larger batch costs an edit of one
# of its sources that much more to compile again.
set(TESSARO_UNITY_BATCH 16 CACHE STRING "Sources per unity batch")

function(_tessaro_unity target)
    if(TESSARO_UNITY_BUILD)
        set_property(GLOBAL APPEND PROPERTY TESSARO_UNITY_TARGETS ${target})
    endif()
endfunction()

# The test hooks (TESSARO_TEST_HOOKS) are defined only for the sources they change: those that
# name them or include a header that does (tools/hook_sources.py). Every other source compiles to
# the same object with the hooks and without, so ccache serves the build `make run` starts from
# the test build's objects (CI builds both). In a target that runs moc over its headers, moc and
# the source that compiles its output see the hooks too; a test or benchmark program sees them
# in all its sources.
function(_tessaro_targets_in folder out)
    get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
    get_property(folders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
    foreach(sub IN LISTS folders)
        _tessaro_targets_in(${sub} more)
        list(APPEND targets ${more})
    endforeach()
    set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Each target's C++ sources of the tree, as "target|folder|path" entries.
function(_tessaro_sources_of targets out)
    set(entries "")
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
            continue()
        endif()
        get_target_property(folder ${target} SOURCE_DIR)
        get_target_property(sources ${target} SOURCES)
        foreach(source IN LISTS sources)
            if(NOT source MATCHES "\\.(cpp|cc|cxx)$" OR source MATCHES "^\\$<")
                continue()
            endif()
            cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${folder} NORMALIZE OUTPUT_VARIABLE path)
            cmake_path(IS_PREFIX PROJECT_BINARY_DIR "${path}" generated)
            if(NOT generated)
                list(APPEND entries "${target}|${folder}|${path}")
            endif()
        endforeach()
    endforeach()
    set(${out} ${entries} PARENT_SCOPE)
endfunction()

# Called once, at the end of the top-level CMakeLists.txt: the hooks' definitions, then the unity
# batches of the targets declared through the functions here.
function(tessaro_finish_targets)
    find_package(Python3 3.11 REQUIRED COMPONENTS Interpreter)
    _tessaro_targets_in(${PROJECT_SOURCE_DIR} all_targets)
    _tessaro_sources_of("${all_targets}" entries)
    set(paths "")
    foreach(entry IN LISTS entries)
        string(REPLACE "|" ";" fields "${entry}")
        list(GET fields 2 path)
        string(APPEND paths "${path}\n")
    endforeach()
    file(WRITE ${PROJECT_BINARY_DIR}/sources.txt "${paths}")
    execute_process(
        COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/hook_sources.py
                ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/sources.txt
                ${PROJECT_BINARY_DIR}/hook_sources.txt
        RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "tools/hook_sources.py failed (${rc})")
    endif()
    file(STRINGS ${PROJECT_BINARY_DIR}/hook_sources.txt hooked)

    get_property(unity_targets GLOBAL PROPERTY TESSARO_UNITY_TARGETS)
    get_property(test_targets GLOBAL PROPERTY TESSARO_TEST_TARGETS)
    set(manifest "")
    set(moc_hooked "")
    foreach(entry IN LISTS entries)
        string(REPLACE "|" ";" fields "${entry}")
        list(GET fields 0 target)
        list(GET fields 1 folder)
        list(GET fields 2 path)
        if(path IN_LIST hooked)
            if(target IN_LIST test_targets)
                # Whole targets: the tests' and benchmarks' (no build without the hooks shares
                # their objects).
                if(TESSARO_TEST_HOOKS)
                    target_compile_definitions(${target} PRIVATE TESSARO_TEST_HOOKS=1)
                endif()
            else()
                if(TESSARO_TEST_HOOKS)
                    set_property(SOURCE "${path}" TARGET_DIRECTORY ${target} APPEND PROPERTY
                                 COMPILE_DEFINITIONS TESSARO_TEST_HOOKS=1)
                    get_target_property(automoc ${target} AUTOMOC)
                    if(automoc AND NOT target IN_LIST moc_hooked)
                        # moc reads a header with the hooks (one may hide a class behind them),
                        # and the one source that compiles moc's output sees them too, so it
                        # agrees with the hooked sources on what those headers declare.
                        list(APPEND moc_hooked ${target})
                        set_property(TARGET ${target} APPEND PROPERTY AUTOMOC_MOC_OPTIONS
                                     -DTESSARO_TEST_HOOKS=1)
                        get_target_property(binary_dir ${target} BINARY_DIR)
                        set_property(SOURCE "${binary_dir}/${target}_autogen/mocs_compilation.cpp"
                                     TARGET_DIRECTORY ${target} APPEND PROPERTY
                                     COMPILE_DEFINITIONS TESSARO_TEST_HOOKS=1)
                    endif()
                endif()
                # Out of the batches with the hooks and without, so the batches stay alike.
                continue()
            endif()
        endif()
        if(NOT TESSARO_UNITY_BUILD OR NOT target IN_LIST unity_targets)
            continue()
        endif()
        get_source_file_property(skip "${path}" TARGET_DIRECTORY ${target} SKIP_UNITY_BUILD_INCLUSION)
        if(NOT skip)
            string(APPEND manifest "${target}\t${folder}\t${path}\n")
        endif()
    endforeach()
    if(NOT TESSARO_UNITY_BUILD)
        return()
    endif()

    set(listed ${PROJECT_BINARY_DIR}/unity_sources.txt)
    set(batches ${PROJECT_BINARY_DIR}/unity_batches.txt)
    file(WRITE ${listed} "${manifest}")
    execute_process(
        COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/unity_groups.py
                --size ${TESSARO_UNITY_BATCH} ${listed} ${batches}
        RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "tools/unity_groups.py failed (${rc})")
    endif()
    file(STRINGS ${batches} rows)
    set(batched "")
    foreach(row IN LISTS rows)
        string(REPLACE "\t" ";" fields "${row}")
        list(GET fields 0 target)
        list(GET fields 1 source)
        list(GET fields 2 batch)
        set_source_files_properties("${source}" TARGET_DIRECTORY ${target} PROPERTIES UNITY_GROUP ${batch})
        list(APPEND batched ${target})
    endforeach()
    list(REMOVE_DUPLICATES batched)
    foreach(target IN LISTS batched)
        set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
        # g++ takes each source of a batch for a header, and a header's class with a member of
        # a type from an anonymous namespace is worth a warning there; in a source it is not.
        target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
    endforeach()
endfunction()

# The test and benchmark programs (a hundred links, each of the core or of App with Qt) link with
# mold where it is installed (scripts/setup installs it): it links them several times faster than
# the default linker. The programs a user runs keep the toolchain's linker (the tool's link
# orders its code by a linker script, which mold does not read).
find_program(TESSARO_MOLD mold)
set(TESSARO_TEST_LINK_OPTIONS "")
if(TESSARO_MOLD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU"
   AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12.1)
    set(TESSARO_TEST_LINK_OPTIONS -fuse-ld=mold)
endif()

function(_tessaro_common target)
    _tessaro_unity(${target})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
    target_compile_options(${target} PRIVATE ${TESSARO_WARNINGS})
endfunction()

function(tessaro_library name)
    cmake_parse_arguments(ARG "SHARED" "" "SOURCES;PUBLIC_DEPS;PRIVATE_DEPS" ${ARGN})
    if(ARG_SHARED)
        add_library(${name} SHARED ${ARG_SOURCES})
    else()
        add_library(${name} STATIC ${ARG_SOURCES})
    endif()
    _tessaro_common(${name})
    target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

function(tessaro_program name)
    cmake_parse_arguments(ARG "" "OUTPUT_NAME" "SOURCES;DEPS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    _tessaro_common(${name})
    target_link_libraries(${name} PRIVATE ${ARG_DEPS})
    if(ARG_OUTPUT_NAME)
        set_target_properties(${name} PROPERTIES OUTPUT_NAME ${ARG_OUTPUT_NAME})
    endif()
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
endfunction()

function(tessaro_test name)
    if(NOT TESSARO_BUILD_TESTS)
        return()
    endif()
    cmake_parse_arguments(ARG "QT" "TIMEOUT" "SOURCES;DEPS;LABELS;FIXTURES" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    set_property(GLOBAL APPEND PROPERTY TESSARO_TEST_TARGETS ${name})
    _tessaro_common(${name})
    if(ARG_QT)
        target_link_libraries(${name} PRIVATE tessaro_qt_test_main)
    else()
        target_link_libraries(${name} PRIVATE tessaro_test_main)
    endif()
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock)
    target_link_options(${name} PRIVATE ${TESSARO_TEST_LINK_OPTIONS})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests)
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 120)
    endif()
    set(props TIMEOUT ${ARG_TIMEOUT} ENVIRONMENT "TESSARO_BIN_DIR=${PROJECT_BINARY_DIR}/bin")
    if(ARG_FIXTURES)
        list(APPEND props FIXTURES_REQUIRED "${ARG_FIXTURES}")
    endif()
    if(TESSARO_SANITIZE)
        list(APPEND props ENVIRONMENT_MODIFICATION
             "LSAN_OPTIONS=set:suppressions=${PROJECT_SOURCE_DIR}/cmake/lsan.supp")
    endif()
    if(ARG_LABELS)
        list(APPEND props LABELS "${ARG_LABELS}")
    endif()
    # A folder whose tests each start several busy processes (a desktop session of its own)
    # counts each test as that many of CTest's jobs, so a busy machine runs fewer side by side.
    if(TESSARO_TEST_PROCESSORS)
        list(APPEND props PROCESSORS ${TESSARO_TEST_PROCESSORS})
    endif()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES ${props})
endfunction()

function(tessaro_benchmark name)
    if(NOT TESSARO_BUILD_BENCHMARKS)
        return()
    endif()
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    set_property(GLOBAL APPEND PROPERTY TESSARO_TEST_TARGETS ${name})
    _tessaro_common(${name})
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main)
    target_link_options(${name} PRIVATE ${TESSARO_TEST_LINK_OPTIONS})
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bench)
    if(NOT TESSARO_BENCHMARKS_IN_ALL)
        set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
    endif()
    add_dependencies(tessaro_benchmarks ${name})
endfunction()

# A program linked statically, as a position-independent executable (so it is
# still loaded at a random address), with packed relocations: no loader runs,
# no shared library is opened, and the loader's variables (LD_PRELOAD,
# LD_AUDIT, ...) have nothing to act on. The program must use nothing that
# needs the C library's dynamically loaded modules (getpwuid, getaddrinfo,
# dlopen): the link warns of such a function and the warning fails the build.
# PARTS are the program's own libraries: each function and datum of theirs
# sits in a section of its own and the link keeps only what something uses.
# LINKER_SCRIPT, if given, places the program's code. The sanitizer builds
# keep a shared C library (their runtimes need it).
function(tessaro_static_link target)
    cmake_parse_arguments(ARG "" "LINKER_SCRIPT" "PARTS" ${ARGN})
    if(TESSARO_SANITIZE OR TESSARO_TSAN)
        target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
        return()
    endif()
    foreach(part IN LISTS ARG_PARTS)
        target_compile_options(${part} PRIVATE -ffunction-sections -fdata-sections)
    endforeach()
    target_link_options(${target} PRIVATE -static-pie -Wl,-z,pack-relative-relocs
        -Wl,--gc-sections -Wl,--fatal-warnings)
    if(ARG_LINKER_SCRIPT)
        target_link_options(${target} PRIVATE "-Wl,-T,${ARG_LINKER_SCRIPT}")
        set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${ARG_LINKER_SCRIPT})
    endif()
endfunction()
