# Installation layout and the Debian package.
#
#   cmake --install build --prefix PREFIX
#     PREFIX/bin/velkarion, PREFIX/bin/velkarion-sim
#     PREFIX/share/man/man1/velkarion.1.gz and one page per command group
#     PREFIX/share/bash-completion/completions/velkarion
#     PREFIX/share/zsh/site-functions/_velkarion (vendor-completions for /usr)
#     PREFIX/share/fish/vendor_completions.d/velkarion.fish
#     PREFIX/share/doc/velkarion/examples/
#   cd build && cpack -G DEB   ->  two packages installing into /usr:
#     velkarion_VERSION_ARCH.deb      the program, its pages, completions and examples
#     velkarion-sim_VERSION_ARCH.deb  the simulator (it alone needs cpp-httplib)
#   each with /usr/share/doc/PACKAGE/copyright and changelog.gz.
include(GNUInstallDirs)

# Everything belongs to the program's package unless it says otherwise.
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME velkarion)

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

install(TARGETS velkarion RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT velkarion)
install(TARGETS velkarion-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT sim)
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

# Each package's copyright file and its changelog, compressed as Debian
# wants it.
set(VK_DEBIAN_DIR ${CMAKE_SOURCE_DIR}/packaging/debian)
foreach(package velkarion velkarion-sim)
  if(package STREQUAL "velkarion")
    set(component velkarion)
  else()
    set(component sim)
  endif()
  install(FILES ${VK_DEBIAN_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
  install(FILES ${VK_DEBIAN_DIR}/${package}.lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
    RENAME ${package} COMPONENT ${component} OPTIONAL)
  install(CODE "
    set(docdir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/doc/${package}\")
    file(MAKE_DIRECTORY \"\${docdir}\")
    execute_process(COMMAND \"${VK_GZIP}\" -9nc \"${VK_DEBIAN_DIR}/changelog\"
      OUTPUT_FILE \"\${docdir}/changelog.gz\" RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR \"compressing the changelog into \${docdir} failed\")
    endif()
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${docdir}/changelog.gz\")
  " COMPONENT ${component})
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velkarion)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Velkarion")
set(CPACK_PACKAGE_CONTACT "Velkarion maintainers <maintainers@velkarion.invalid>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL velkarion sim)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://velkarion.invalid/")
# dpkg-shlibdeps computes each package's dependencies on the shared
# libraries its program links.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(CPACK_DEBIAN_VELKARION_PACKAGE_NAME velkarion)
set(CPACK_DEBIAN_VELKARION_DESCRIPTION "command-line client for the Velkarion agent platform
velkarion deploys AI agents, registers tools and model providers, manages
policies and inspects agent runs on the Velkarion agent platform. The
package also holds the manual pages, shell completions for bash, zsh and
fish, and example files.")
# libcurl is opened at run time (src/client/curl_library.h), so no tool can
# see it: it is named here, at the version that brought CURLOPT_PROTOCOLS_STR.
set(CPACK_DEBIAN_VELKARION_PACKAGE_DEPENDS "libcurl4 (>= 7.85.0)")
set(CPACK_DEBIAN_VELKARION_PACKAGE_SUGGESTS "bash-completion, velkarion-sim")

set(CPACK_DEBIAN_SIM_PACKAGE_NAME velkarion-sim)
set(CPACK_DEBIAN_SIM_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_SIM_DESCRIPTION "local simulator of the Velkarion agent platform
velkarion-sim answers the platform's HTTP API on a local port from memory,
with sample agents, tools, runs and an assistant, so that the velkarion
client can be tried out and tested without an account.")
include(CPack)
