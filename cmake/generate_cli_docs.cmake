# Writes the command-line tool's manual page and shell completions, as the tool itself prints
# them (its command table is their one source):
#   cmake -DTOOL=<tessaro> -DOUT=<folder> -P generate_cli_docs.cmake
# <folder>/man/man1/tessaro.1, <folder>/bash-completion/completions/tessaro,
# <folder>/zsh/site-functions/_tessaro, <folder>/fish/vendor_completions.d/tessaro.fish
function(_tessaro_print output)
    get_filename_component(dir ${output} DIRECTORY)
    file(MAKE_DIRECTORY ${dir})
    execute_process(COMMAND ${TOOL} ${ARGN} OUTPUT_FILE ${output}.new RESULT_VARIABLE rc
                    ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
        message(FATAL_ERROR "`tessaro ${ARGN}` failed (${rc}): ${err}")
    endif()
    file(RENAME ${output}.new ${output})
endfunction()

_tessaro_print(${OUT}/man/man1/tessaro.1 man)
_tessaro_print(${OUT}/bash-completion/completions/tessaro completions bash)
_tessaro_print(${OUT}/zsh/site-functions/_tessaro completions zsh)
_tessaro_print(${OUT}/fish/vendor_completions.d/tessaro.fish completions fish)
