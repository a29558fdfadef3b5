# Installation layout and the Debian package.
#
#   cmake --install build --prefix PREFIX
#     PREFIX/bin/velkarion, PREFIX/bin/velkarion-sim
#     PREFIX/share/man/man1/velkarion.1.gz and one page per command group
#     PREFIX/share/bash-completion/completions/velkarion
#     PREFIX/share/zsh/site-functions/_velkarion (vendor-completions for /usr)
#     PREFIX/share/fish/vendor_completions.d/velkarion.fish
#     PREFIX/share/doc/velkarion/examples/
#   cd build && cpack -G DEB   ->  velkarion_VERSION_ARCH.deb, installing into /usr
include(GNUInstallDirs)

# The manual pages and completion scripts are build products of their own
# (velkarion-docs); a tree where only the programs were built gets them here,
# before anything is copied, so an install never stops half-way for want of them.
install(CODE "
  execute_process(COMMAND \"${CMAKE_COMMAND}\" --build \"${CMAKE_BINARY_DIR}\" --target velkarion-docs
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR \"building the manual pages and completion scripts (velkarion-docs) failed\")
  endif()
")

install(TARGETS velkarion velkarion-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${VK_COMPLETION_DIR}/velkarion.bash
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME velkarion)
install(FILES ${VK_COMPLETION_DIR}/velkarion.fish DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

# Decided when installing, where the prefix is known (cpack installs into
# /usr): the manual pages name the installed examples folder, and zsh looks
# for vendor completions in vendor-completions under /usr (Debian) and in
# site-functions elsewhere. The pages are compressed as Debian wants them.
find_program(VK_GZIP gzip REQUIRED)
install(CODE "
  set(prefix \"\${CMAKE_INSTALL_PREFIX}\")
  set(stage \"\$ENV{DESTDIR}\${prefix}\")
  set(mandir \"\${stage}/${CMAKE_INSTALL_MANDIR}/man1\")
  file(MAKE_DIRECTORY \"\${mandir}\")
  file(GLOB stale \"\${mandir}/velkarion.1.gz\" \"\${mandir}/velkarion-*.1.gz\")
  if(stale)
    file(REMOVE \${stale})
  endif()
  execute_process(COMMAND \"$<TARGET_FILE:velkarion-mangen>\" --output \"\${mandir}\"
      --examples \"\${prefix}/${CMAKE_INSTALL_DOCDIR}/examples\"
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR \"writing the manual pages into \${mandir} failed\")
  endif()
  file(GLOB pages \"\${mandir}/velkarion.1\" \"\${mandir}/velkarion-*.1\")
  foreach(page \${pages})
    message(STATUS \"Installing: \${page}.gz\")
    execute_process(COMMAND \"${VK_GZIP}\" -9nf \"\${page}\" RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR \"compressing \${page} failed\")
    endif()
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${page}.gz\")
  endforeach()
  # file(INSTALL) adds DESTDIR itself.
  if(prefix STREQUAL \"/usr\")
    set(zshdir \"\${prefix}/${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions\")
  else()
    set(zshdir \"\${prefix}/${CMAKE_INSTALL_DATADIR}/zsh/site-functions\")
  endif()
  file(INSTALL DESTINATION \"\${zshdir}\" TYPE FILE FILES \"${VK_COMPLETION_DIR}/_velkarion\")
")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velkarion)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Velkarion")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "command-line client for the Velkarion agent platform")
set(CPACK_PACKAGE_DESCRIPTION "velkarion deploys AI agents, registers tools and model providers, \
manages policies and inspects agent runs on the Velkarion agent platform. The package also holds \
velkarion-sim, a local simulator of the platform for trying the client out, the manual pages, \
shell completions for bash, zsh and fish, and example files.")
set(CPACK_PACKAGE_CONTACT "Velkarion maintainers <maintainers@velkarion.invalid>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://velkarion.invalid/")
# dpkg-shlibdeps computes the dependencies on the shared libraries the
# programs link. libcurl is opened at run time (src/client/curl_library.h),
# so no tool can see it: it is named here, at the version that brought
# CURLOPT_PROTOCOLS_STR.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcurl4 (>= 7.85.0)")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "bash-completion")
include(CPack)
