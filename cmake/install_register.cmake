# At install time, last: an install straight into its prefix brings the desktop's caches up to
# date, which registers the tessaro:// handler (mimeinfo.cache) and shows the icon at once. A
# staged install (DESTDIR) leaves that to the package manager's triggers.
if(NOT "$ENV{DESTDIR}" STREQUAL "")
    return()
endif()
set(applications "${CMAKE_INSTALL_PREFIX}/${TESSARO_DATADIR}/applications")
find_program(update_desktop update-desktop-database)
if(update_desktop)
    execute_process(COMMAND ${update_desktop} -q "${applications}" RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
        message(WARNING "update-desktop-database ${applications} failed (${rc})")
    endif()
else()
    message(WARNING "update-desktop-database was not found (Debian: desktop-file-utils): "
                    "tessaro:// links reach the program once the desktop's caches are rebuilt")
endif()
set(icons "${CMAKE_INSTALL_PREFIX}/${TESSARO_DATADIR}/icons/hicolor")
find_program(update_icons gtk-update-icon-cache)
if(update_icons AND EXISTS "${icons}/index.theme")
    execute_process(COMMAND ${update_icons} -q -t -f "${icons}")
endif()
