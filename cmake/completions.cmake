# cmake -DPROGRAM=path/to/velkarion -DOUTPUT_DIR=dir [-DSHELLS=...] [-DRUNNER=...] -P completions.cmake
# Writes the program's own completion scripts: velkarion.bash, _velkarion
# (zsh) and velkarion.fish by default; SHELLS may name others (powershell:
# velkarion.ps1). RUNNER is a program the program is run through (the
# Windows build's wine-run).
file(MAKE_DIRECTORY ${OUTPUT_DIR})
if(NOT SHELLS)
  set(SHELLS bash zsh fish)
endif()
foreach(shell ${SHELLS})
  if(shell STREQUAL "zsh")
    set(name _velkarion)
  elseif(shell STREQUAL "powershell")
    set(name velkarion.ps1)
  else()
    set(name velkarion.${shell})
  endif()
  execute_process(COMMAND ${RUNNER} ${PROGRAM} completion ${shell}
    OUTPUT_FILE ${OUTPUT_DIR}/${name}.tmp RESULT_VARIABLE status ERROR_VARIABLE problem)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "velkarion completion ${shell} failed (${status}): ${problem}")
  endif()
  file(RENAME ${OUTPUT_DIR}/${name}.tmp ${OUTPUT_DIR}/${name})
endforeach()
