# The Windows package: velkarion-VERSION-windows-x86_64.zip, one folder of
#   velkarion.exe
#   velkarion.ps1    PowerShell completion, written by the program itself
#                    (`velkarion completion powershell`, run under Wine)
#   README.md
#   examples/
#
#   cmake --build build-windows --target windows-package
set(VK_WINDOWS_PACKAGE_NAME velkarion-${PROJECT_VERSION}-windows-x86_64)
set(VK_WINDOWS_PACKAGE ${CMAKE_BINARY_DIR}/${VK_WINDOWS_PACKAGE_NAME}.zip)
set(VK_POWERSHELL_COMPLETION ${CMAKE_BINARY_DIR}/completions/velkarion.ps1)
find_program(VK_MINGW_STRIP NAMES x86_64-w64-mingw32-strip REQUIRED)
add_custom_command(OUTPUT ${VK_POWERSHELL_COMPLETION}
  COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:velkarion> -DOUTPUT_DIR=${CMAKE_BINARY_DIR}/completions
    -DSHELLS=powershell -DRUNNER=${CMAKE_BINARY_DIR}/wine-run -P ${CMAKE_SOURCE_DIR}/cmake/completions.cmake
  DEPENDS velkarion ${CMAKE_SOURCE_DIR}/cmake/completions.cmake
  COMMENT "Writing the PowerShell completion script" VERBATIM)
file(GLOB_RECURSE VK_EXAMPLE_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/examples/*)
set(stage ${CMAKE_BINARY_DIR}/package/${VK_WINDOWS_PACKAGE_NAME})
add_custom_command(OUTPUT ${VK_WINDOWS_PACKAGE}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${CMAKE_BINARY_DIR}/package
  COMMAND ${CMAKE_COMMAND} -E make_directory ${stage}
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:velkarion> ${VK_POWERSHELL_COMPLETION}
    ${CMAKE_SOURCE_DIR}/README.md ${stage}
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/examples ${stage}/examples
  COMMAND ${VK_MINGW_STRIP} ${stage}/velkarion.exe
  COMMAND ${CMAKE_COMMAND} -E chdir ${CMAKE_BINARY_DIR}/package
    ${CMAKE_COMMAND} -E tar cf ${VK_WINDOWS_PACKAGE} --format=zip ${VK_WINDOWS_PACKAGE_NAME}
  DEPENDS velkarion ${VK_POWERSHELL_COMPLETION} ${CMAKE_SOURCE_DIR}/README.md ${VK_EXAMPLE_FILES}
  COMMENT "Packing ${VK_WINDOWS_PACKAGE_NAME}.zip" VERBATIM)
add_custom_target(windows-package DEPENDS ${VK_WINDOWS_PACKAGE})
