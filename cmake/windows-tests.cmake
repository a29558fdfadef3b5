# The Windows tests, run under Wine (Debian's wine64) by ctest in the Windows
# build tree:
#   windows_imports      velkarion.exe imports system DLLs only
#   unit_tests_shard_N   the unit and in-process command tests, built for
#                        Windows, run under Wine
#   e2e_tests_shard_N    the native end-to-end tests (VK_HOST_TOOLS) driving
#                        velkarion.exe under Wine against the native simulator
#   windows_program_tests_shard_0   what only the Windows program does
#                        (tests/windows/*_test.cpp), the same way
#   windows_msi          the installer: its tables, then install, upgrade and
#                        uninstall under Wine, in a prefix of its own
#                        (tests/windows/msi_test.sh)
#   windows_signing      the packages signed with a throwaway certificate, or
#                        not at all without one (tests/windows/signing_test.sh)
# One wineserver stays up for the whole run (the fixture wine_start and
# wine_stop), so each program starts in a fraction of a second; the prefix
# is build-windows/wine-prefix. tests/windows/wine-run.in says how programs
# are started.
find_program(VK_WINE_LOADER NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(VK_WINE_LOADER NAMES wine64)
find_program(VK_WINESERVER NAMES wineserver64 wineserver PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(VK_WINESERVER NAMES wineserver)
find_program(VK_MINGW_OBJDUMP NAMES x86_64-w64-mingw32-objdump)
if(NOT VK_WINE_LOADER OR NOT VK_WINESERVER)
  message(WARNING "wine64 not found: the Windows tests cannot run here (scripts/install-deps.sh --windows)")
endif()

# The launcher (tests/windows/launcher.cpp): a Windows parent for the program
# under test, which sets its USERPROFILE or, copied as explorer.exe, plays the
# desktop shell.
add_executable(launcher ${CMAKE_SOURCE_DIR}/tests/windows/launcher.cpp)

set(VK_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
set(VK_LAUNCHER ${CMAKE_BINARY_DIR}/launcher.exe)
foreach(runner wine-run wine-run-home)
  configure_file(${CMAKE_SOURCE_DIR}/tests/windows/wine-run.in ${CMAKE_BINARY_DIR}/${runner} @ONLY
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endforeach()
set(VK_WINE_RUN ${CMAKE_BINARY_DIR}/wine-run)

add_test(NAME wine_start COMMAND ${VK_WINE_RUN} --start)
set_tests_properties(wine_start PROPERTIES FIXTURES_SETUP wine TIMEOUT 120)
add_test(NAME wine_stop COMMAND ${VK_WINE_RUN} --stop)
set_tests_properties(wine_stop PROPERTIES FIXTURES_CLEANUP wine TIMEOUT 60)

# The import table: system DLLs only, nothing of the toolchain or the libraries.
add_test(NAME windows_imports COMMAND ${CMAKE_SOURCE_DIR}/tests/windows/imports_test.sh
  ${VK_MINGW_OBJDUMP} $<TARGET_FILE:velkarion> ${PROJECT_VERSION})
set_tests_properties(windows_imports PROPERTIES TIMEOUT 60)

# Paths reach the system only through the os layer's wide calls: no narrow
# path interface in the sources, no ANSI file function in the import table.
add_test(NAME windows_narrow_paths COMMAND ${CMAKE_SOURCE_DIR}/tests/windows/narrow_paths_test.sh
  ${CMAKE_SOURCE_DIR} ${VK_MINGW_OBJDUMP} $<TARGET_FILE:velkarion>)
set_tests_properties(windows_narrow_paths PROPERTIES TIMEOUT 60)

# Test files that cannot be built for Windows, each with its reason. Their
# behaviour is covered on Linux; the Windows behaviours have tests of their own.
set(VK_WINDOWS_LINUX_ONLY_TESTS
  # compares the generated Unicode tables with ICU, which the Windows build does not have
  tests/unit/text/unicode_data_test.cpp
  # hostile files: named pipes, Unix sockets, devices, reads in a forked child
  tests/support/hostile_files.cpp
  tests/commands/root/input_files_test.cpp
  tests/commands/root/output_files_test.cpp
  # flock, fork, file size limits, POSIX modes, symbolic links, hostile files
  tests/unit/config/config_test.cpp
  # a never-answering server on a POSIX socket
  tests/unit/client/client_test.cpp
  # POSIX sockets, symbolic links, hostile files
  tests/commands/copilot/copilot_commands_test.cpp
  # fork, groups, named pipes, symbolic links and POSIX modes in the walk
  tests/commands/copilot/deploy_assist_walk_test.cpp
  # symbolic links, POSIX modes, hostile files in the project folder
  tests/commands/copilot/project_state_test.cpp
  # POSIX pipes and descriptors
  tests/unit/os/fd_output_test.cpp
)
file(GLOB_RECURSE VK_UNIT_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/unit/*.cpp
  ${CMAKE_SOURCE_DIR}/tests/commands/*.cpp ${CMAKE_SOURCE_DIR}/tests/support/*.cpp)
foreach(file ${VK_WINDOWS_LINUX_ONLY_TESTS})
  list(REMOVE_ITEM VK_UNIT_SOURCES ${CMAKE_SOURCE_DIR}/${file})
endforeach()
add_executable(unit_tests ${VK_UNIT_SOURCES})
target_include_directories(unit_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(unit_tests PRIVATE vk_commands vk_config vk_client vk_format vk_text vk_cli vk_os
  PkgConfig::HTTPLIB GTest::gtest Threads::Threads)
target_precompile_headers(unit_tests PRIVATE <nlohmann/json.hpp> <gtest/gtest.h>)
# Test files unoptimised and with line tables only, as in the Linux tree;
# the sections of a big test object exceed COFF's limit without -mbig-obj.
target_compile_options(unit_tests PRIVATE -O0 -g1 -Wa,-mbig-obj -Wno-missing-field-initializers)
# Unoptimised C++23 code keeps its own copy of the inline
# std::type_info::operator==, and mingw's static libstdc++ defines it once
# more (GCC bug 110572, fixed in GCC 13.3): the linker is told to take the
# first. The same sources link without it on Linux, so a real duplicate
# still fails there.
target_link_options(unit_tests PRIVATE -Wl,--allow-multiple-definition)
set_target_properties(unit_tests PROPERTIES UNITY_BUILD ${VK_UNITY_BUILD} UNITY_BUILD_BATCH_SIZE 8
  CROSSCOMPILING_EMULATOR ${VK_WINE_RUN})
# Unit tests that skip themselves on Windows, each saying why.
set(VK_UNIT_WINDOWS_SKIPPED
  # symbolic links made by the test
  CatalogTemplate.NeverFollowsSymbolicLinksOut
)
vk_sharded_tests(unit_tests 2 600 OPTIONAL ${VK_UNIT_WINDOWS_SKIPPED})

# The end-to-end tests of the native tree, on velkarion.exe. Besides the
# tests that may skip anywhere, those that cannot apply on Windows skip
# themselves there (each says why) and run as entries of their own.
set(VK_E2E_WINDOWS_SKIPPED
  # POSIX modes, owners and the umask
  Trust.PrivateFilesWhateverTheUmask
  # (FailedSaves.AReadOnlyFolderKeepsTheOldFile and CopilotPermissions.* are
  # in VK_E2E_OPTIONAL already)
  # (the POSIX address-space limit standing in for a full memory,
  # Reliability.AnAllocationFailureIsOneErrorLine, is in VK_E2E_OPTIONAL already)
  # the POSIX file size limit standing in for a full disk
  ConfigCli.FailedSaveLeavesOldFileIntact
  FailedSaves.AFullDiskKeepsTheOldProjectState
  # signals
  Runs.InterruptEndsAWaitPromptly
  ConfigSaves.AWriterKilledMidSaveLeavesTheOldOrTheNewFile
  # pseudo-terminals
  CopilotCli.TheBareProgramInATerminalOpensTheShell
  CopilotCli.TheShellOnATerminalEditsLinesAndKeepsTheirHistory
  CopilotCli.CtrlCInTheShellDropsTheLineOrCancelsTheRequest
  RunsOnATerminal.WaitShowsTheRunsStatusesAsTheyChange
  # symbolic links made by the test
  HostileFiles.LinksInTheProjectDataFolderAreNeverFollowed
  # the bash completion script (zsh's and fish's are in VK_E2E_OPTIONAL, as
  # are the completion tests in real shells on a pseudo-terminal)
  CompletionCli.BashScriptCompletesCommandsFlagsAndFiles
  # a working folder removed under the program; a megabyte command line
  CopilotCli.AVanishedWorkingDirectoryIsReported
  CopilotCli.AMegabytePromptGoesOutWhole
  # a connection reset, which Wine's sockets read as an orderly close
  Faults.AConnectionResetFailsTheCommand
)
if(EXISTS ${VK_HOST_TOOLS}/e2e_tests AND EXISTS ${VK_HOST_TOOLS}/velkarion-sim)
  vk_sharded_tests(e2e_tests 4 1800 COMMAND ${VK_HOST_TOOLS}/e2e_tests
    ENVIRONMENT VK_E2E_PROGRAM=$<TARGET_FILE:velkarion> VK_E2E_RUNNER=${CMAKE_BINARY_DIR}/wine-run-home
    OPTIONAL ${VK_E2E_OPTIONAL} ${VK_E2E_WINDOWS_SKIPPED})
else()
  message(STATUS "No e2e_tests and velkarion-sim in ${VK_HOST_TOOLS}: the end-to-end tests on velkarion.exe are left out")
endif()
# What only the Windows program does (tests/windows/*_test.cpp, a native
# program of the same harness).
if(EXISTS ${VK_HOST_TOOLS}/windows_program_tests AND EXISTS ${VK_HOST_TOOLS}/velkarion-sim)
  vk_sharded_tests(windows_program_tests 1 600 COMMAND ${VK_HOST_TOOLS}/windows_program_tests
    ENVIRONMENT VK_E2E_PROGRAM=$<TARGET_FILE:velkarion> VK_E2E_RUNNER=${CMAKE_BINARY_DIR}/wine-run-home
      VK_WINE_RUN=${VK_WINE_RUN} VK_WINDOWS_LAUNCHER=${VK_LAUNCHER})
else()
  message(STATUS "No windows_program_tests in ${VK_HOST_TOOLS}: the Windows-only tests are left out")
endif()

# The installer and the signed packages, made by the windows-package target
# (scripts/build-windows.sh makes it). Installing changes the user's PATH and
# installed apps: the installer test runs in a prefix of its own, with a
# wineserver of its own, started and stopped by the test. Its launcher is a
# copy the test makes in that folder: Windows looks for a program named
# without a path in the starting program's folder first, and build-windows/
# holds a velkarion.exe.
set(VK_WINE_PREFIX ${CMAKE_BINARY_DIR}/msi-test/wine-prefix)
set(VK_LAUNCHER ${CMAKE_BINARY_DIR}/msi-test/launcher.exe)
configure_file(${CMAKE_SOURCE_DIR}/tests/windows/wine-run.in ${CMAKE_BINARY_DIR}/msi-test/wine-run @ONLY
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(VK_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
set(VK_LAUNCHER ${CMAKE_BINARY_DIR}/launcher.exe)
add_test(NAME windows_msi COMMAND ${CMAKE_SOURCE_DIR}/tests/windows/msi_test.sh ${CMAKE_BINARY_DIR} ${PROJECT_VERSION})
set_tests_properties(windows_msi PROPERTIES TIMEOUT 300)
add_test(NAME windows_signing COMMAND ${CMAKE_SOURCE_DIR}/tests/windows/signing_test.sh ${CMAKE_BINARY_DIR}
  ${PROJECT_VERSION} ${VK_MINGW_STRIP})
set_tests_properties(windows_signing PROPERTIES TIMEOUT 120)

# Every other test that starts a Windows program shares the one wineserver.
get_property(vk_windows_tests DIRECTORY PROPERTY TESTS)
foreach(test ${vk_windows_tests})
  if(NOT test MATCHES "^(wine_start|wine_stop|windows_imports|windows_msi|windows_signing)$")
    set_tests_properties(${test} PROPERTIES FIXTURES_REQUIRED wine)
  endif()
endforeach()
