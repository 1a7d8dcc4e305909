# What `cmake --install` (and `make install`) puts where a Linux user expects it (FHS, XDG):
#
#   bin/                                  tessaro-desktop, tessaro, tessaro-native-host
#   lib/tessaro/libtessaro_app.so         App, a private library: tessaro-desktop loads it from
#                                         ../lib/tessaro beside itself (host/app_library.cpp)
#   share/applications/tessaro-desktop.desktop   the desktop entry, handler of tessaro:// links
#   share/metainfo/app.tessaro.Tessaro.metainfo.xml   the AppStream description
#   share/icons/hicolor/<N>x<N>/apps/tessaro.png, share/icons/hicolor/scalable/apps/tessaro.svg
#   share/man/man1/tessaro.1
#   share/bash-completion/completions/tessaro, share/zsh/site-functions/_tessaro,
#   share/fish/vendor_completions.d/tessaro.fish
#
# The desktop entry names the program by its installed path, so a prefix outside PATH (/opt)
# still opens links. An install straight into its prefix then updates the desktop's caches
# (update-desktop-database, which registers the tessaro:// handler, and the icon cache); a
# staged one (DESTDIR, as packages build) leaves that to the package's own triggers.
include(GNUInstallDirs)

set(_docs ${PROJECT_BINARY_DIR}/share)
if(TARGET tessaro)
    set(_doc_files ${_docs}/man/man1/tessaro.1 ${_docs}/bash-completion/completions/tessaro
                   ${_docs}/zsh/site-functions/_tessaro
                   ${_docs}/fish/vendor_completions.d/tessaro.fish)
    add_custom_command(
        OUTPUT ${_doc_files}
        COMMAND ${CMAKE_COMMAND} -DTOOL=$<TARGET_FILE:tessaro> -DOUT=${_docs}
                -P ${PROJECT_SOURCE_DIR}/cmake/generate_cli_docs.cmake
        DEPENDS tessaro ${PROJECT_SOURCE_DIR}/cmake/generate_cli_docs.cmake
        COMMENT "Writing the manual page and shell completions of tessaro"
        VERBATIM)
    add_custom_target(tessaro_cli_docs ALL DEPENDS ${_doc_files})
endif()

install(TARGETS tessaro_desktop tessaro tessaro_native_host RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS tessaro_app LIBRARY DESTINATION lib/tessaro)

# The entry with Exec naming the installed program, written when the prefix is known.
install(CODE "set(TESSARO_ENTRY_SOURCE \"${PROJECT_SOURCE_DIR}/host/linux/tessaro-desktop.desktop\")
set(TESSARO_ENTRY \"${PROJECT_BINARY_DIR}/install/tessaro-desktop.desktop\")
set(TESSARO_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
set(TESSARO_DATADIR \"${CMAKE_INSTALL_DATADIR}\")")
install(SCRIPT ${PROJECT_SOURCE_DIR}/cmake/install_desktop_entry.cmake)
install(FILES ${PROJECT_BINARY_DIR}/install/tessaro-desktop.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/host/linux/app.tessaro.Tessaro.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(DIRECTORY ${TESSARO_ICON_DIR}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
if(TARGET tessaro)
    install(FILES ${_docs}/man/man1/tessaro.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    install(FILES ${_docs}/bash-completion/completions/tessaro
            DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
    install(FILES ${_docs}/zsh/site-functions/_tessaro
            DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/site-functions)
    install(FILES ${_docs}/fish/vendor_completions.d/tessaro.fish
            DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)
endif()
install(SCRIPT ${PROJECT_SOURCE_DIR}/cmake/install_register.cmake)

# Everything the install copies, for `make install` and the install test to build first.
add_custom_target(tessaro_installables
    DEPENDS tessaro_desktop tessaro tessaro_native_host tessaro_app tessaro_app_icons tessaro_cli_docs)

# The install test: a ctest fixture installs this build into a prefix inside the build folder
# (removed again after the tests that use it), host/tests/install_test.cpp looks at it.
if(TESSARO_BUILD_TESTS AND TARGET tessaro_host_test_support)
    find_package(Qt6 REQUIRED COMPONENTS Network)
    set(_prefix ${PROJECT_BINARY_DIR}/install-test)
    add_test(NAME install_into_test_prefix
             COMMAND ${CMAKE_COMMAND} -DBUILD=${PROJECT_BINARY_DIR} -DPREFIX=${_prefix}
                     -P ${PROJECT_SOURCE_DIR}/cmake/install_test_prefix.cmake)
    add_test(NAME install_test_prefix_removed COMMAND ${CMAKE_COMMAND} -E rm -rf ${_prefix})
    set_tests_properties(install_into_test_prefix PROPERTIES FIXTURES_SETUP tessaro_installed
                         TIMEOUT 300)
    set_tests_properties(install_test_prefix_removed PROPERTIES FIXTURES_CLEANUP tessaro_installed)
    tessaro_test(install_test QT SOURCES ${PROJECT_SOURCE_DIR}/host/tests/install_test.cpp
        DEPS tessaro_host_test_support tessaro_ipc_path Qt6::Network
        FIXTURES tessaro_installed
        TIMEOUT 300)
    target_compile_definitions(install_test PRIVATE TESSARO_INSTALL_PREFIX="${_prefix}"
                               TESSARO_BUILD_DIR="${PROJECT_BINARY_DIR}")
    add_dependencies(install_test tessaro_installables)
endif()
