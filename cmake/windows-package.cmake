# The Windows packages, made by scripts/windows-package.sh:
#   velkarion-VERSION-windows-x86_64.zip   and   velkarion-VERSION-x64.msi
# (the per-user installer), both holding
#   velkarion.exe
#   velkarion.ps1       PowerShell completion, written by the program itself
#                       (`velkarion completion powershell`, run under Wine)
#   README-windows.md   packaging/windows/README-windows.md
#   examples/
# velkarion.exe and the MSI are signed when VK_SIGN_PKCS12 names a
# certificate (scripts/sign-windows.sh). The packages are made again on every
# build of the target (a few seconds): whether they are signed follows the
# environment of that build, which the build system cannot see.
#
#   cmake --build build-windows --target windows-package
set(VK_POWERSHELL_COMPLETION ${CMAKE_BINARY_DIR}/completions/velkarion.ps1)
find_program(VK_MINGW_STRIP NAMES x86_64-w64-mingw32-strip REQUIRED)
add_custom_command(OUTPUT ${VK_POWERSHELL_COMPLETION}
  COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:velkarion> -DOUTPUT_DIR=${CMAKE_BINARY_DIR}/completions
    -DSHELLS=powershell -DRUNNER=${CMAKE_BINARY_DIR}/wine-run -P ${CMAKE_SOURCE_DIR}/cmake/completions.cmake
  DEPENDS velkarion ${CMAKE_SOURCE_DIR}/cmake/completions.cmake
  COMMENT "Writing the PowerShell completion script" VERBATIM)
add_custom_target(windows-package
  COMMAND ${CMAKE_SOURCE_DIR}/scripts/windows-package.sh ${CMAKE_BINARY_DIR} ${PROJECT_VERSION}
    $<TARGET_FILE:velkarion> ${VK_POWERSHELL_COMPLETION} ${VK_MINGW_STRIP}
  DEPENDS velkarion ${VK_POWERSHELL_COMPLETION}
  BYPRODUCTS ${CMAKE_BINARY_DIR}/velkarion-${PROJECT_VERSION}-windows-x86_64.zip
    ${CMAKE_BINARY_DIR}/velkarion-${PROJECT_VERSION}-x64.msi
  COMMENT "Packing velkarion-${PROJECT_VERSION}-windows-x86_64.zip and velkarion-${PROJECT_VERSION}-x64.msi"
  VERBATIM)
