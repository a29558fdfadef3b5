# cmake -DPROGRAM=path/to/velkarion -DOUTPUT_DIR=dir -P completions.cmake
# Writes the program's own completion scripts: velkarion.bash, _velkarion
# (zsh) and velkarion.fish.
file(MAKE_DIRECTORY ${OUTPUT_DIR})
foreach(shell bash zsh fish)
  if(shell STREQUAL "zsh")
    set(name _velkarion)
  else()
    set(name velkarion.${shell})
  endif()
  execute_process(COMMAND ${PROGRAM} completion ${shell}
    OUTPUT_FILE ${OUTPUT_DIR}/${name}.tmp RESULT_VARIABLE status ERROR_VARIABLE problem)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "velkarion completion ${shell} failed (${status}): ${problem}")
  endif()
  file(RENAME ${OUTPUT_DIR}/${name}.tmp ${OUTPUT_DIR}/${name})
endforeach()
