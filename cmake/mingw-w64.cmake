# Cross-compiling for Windows x86-64 with Debian's mingw-w64 toolchain (the
# -posix flavour: its winpthreads gives std::thread and friends).
#
#   cmake -S . -B build-windows -G Ninja \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DVK_WINDOWS_DEPS=PREFIX
#
# VK_WINDOWS_DEPS is the prefix that scripts/windows-deps.sh fills with the
# libraries built for Windows (yaml-cpp, libyaml, RE2, libcurl, GoogleTest,
# and the header-only ones copied in); libraries and headers are looked up
# there and in the toolchain's own sysroot only, never in the machine's.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VK_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VK_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VK_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VK_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${VK_MINGW_TRIPLE}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${VK_MINGW_TRIPLE}-gcc-ranlib-posix CACHE FILEPATH "")

# Try-compiles see the same prefix as the project.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VK_WINDOWS_DEPS)
set(CMAKE_FIND_ROOT_PATH /usr/${VK_MINGW_TRIPLE})
if(VK_WINDOWS_DEPS)
  list(APPEND CMAKE_FIND_ROOT_PATH ${VK_WINDOWS_DEPS})
  list(APPEND CMAKE_PREFIX_PATH ${VK_WINDOWS_DEPS})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
