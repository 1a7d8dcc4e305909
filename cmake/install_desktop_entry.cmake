# At install time: the desktop entry with Exec naming the installed program. A path with a space
# or a character the Exec key reserves is quoted, with the characters quoting reserves escaped
# (then the backslashes once more, for the string's own escapes).
set(program "${CMAKE_INSTALL_PREFIX}/${TESSARO_BINDIR}/tessaro-desktop")
if(program MATCHES "[ \t\"'\\\\><~|&;$*?#()`]")
    string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" program "${program}")
    string(REPLACE "\\" "\\\\" program "${program}")
    set(program "\"${program}\"")
endif()
file(READ "${TESSARO_ENTRY_SOURCE}" text)
string(REPLACE "\nExec=tessaro-desktop " "\nExec=${program} " text "${text}")
if(NOT text MATCHES "\nExec=")
    message(FATAL_ERROR "${TESSARO_ENTRY_SOURCE} has no Exec line")
endif()
file(WRITE "${TESSARO_ENTRY}" "${text}")
