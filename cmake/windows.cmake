# The libraries of the Windows build (cross-compiled with cmake/mingw-w64.cmake):
# all static, from the prefix scripts/windows-deps.sh fills (VK_WINDOWS_DEPS).
# The targets carry the names the Linux build gets from pkg-config and
# find_package, so the layers link them the same way on both.
if(NOT VK_WINDOWS_DEPS OR NOT EXISTS ${VK_WINDOWS_DEPS}/include/nlohmann/json.hpp)
  message(FATAL_ERROR "VK_WINDOWS_DEPS must name the prefix scripts/windows-deps.sh built "
    "(scripts/build-windows.sh passes it)")
endif()
set(VK_WINDOWS_INCLUDE ${VK_WINDOWS_DEPS}/include)

find_package(Threads REQUIRED)
# GoogleTest of this prefix, also when the tree was configured with another.
set(GTest_DIR ${VK_WINDOWS_DEPS}/lib/cmake/GTest CACHE PATH "GoogleTest built for Windows" FORCE)
find_package(GTest REQUIRED CONFIG)

function(vk_windows_library name archive)
  find_library(${name}_ARCHIVE NAMES ${archive} PATHS ${VK_WINDOWS_DEPS}/lib REQUIRED NO_DEFAULT_PATH NO_CACHE)
  add_library(${name} INTERFACE)
  target_link_libraries(${name} INTERFACE ${${name}_ARCHIVE} ${ARGN})
  target_include_directories(${name} SYSTEM INTERFACE ${VK_WINDOWS_INCLUDE})
endfunction()
vk_windows_library(vk_re2 libre2.a Threads::Threads)
vk_windows_library(vk_yaml_cpp libyaml-cpp.a)
vk_windows_library(vk_libyaml libyaml.a)
# libcurl with Schannel: TLS through the system's own library and certificate
# store. It is linked in (there is no libcurl.dll to open on Windows), with
# the system libraries it calls.
vk_windows_library(vk_curl libcurl.a ws2_32 crypt32 secur32 bcrypt iphlpapi advapi32)
target_compile_definitions(vk_curl INTERFACE CURL_STATICLIB)
set(CURL_INCLUDE_DIRS ${VK_WINDOWS_INCLUDE})

add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${VK_WINDOWS_INCLUDE})
# cpp-httplib (tests only) needs Windows sockets.
add_library(PkgConfig::HTTPLIB INTERFACE IMPORTED)
target_include_directories(PkgConfig::HTTPLIB SYSTEM INTERFACE ${VK_WINDOWS_INCLUDE})
target_link_libraries(PkgConfig::HTTPLIB INTERFACE ws2_32 crypt32)

# Every Windows program is linked statically: libstdc++, libgcc and
# winpthreads are in the .exe, which then imports system DLLs only.
add_link_options(-static)

# The build tools that write sources run on the build machine: they come
# from a native build tree (scripts/build-windows.sh builds them there).
set(VK_HOST_TOOLS "" CACHE PATH "Native build tree holding velkarion-unicodegen (and, for the tests, velkarion-sim and e2e_tests)")
if(NOT VK_HOST_TOOLS OR NOT EXISTS ${VK_HOST_TOOLS}/velkarion-unicodegen)
  message(FATAL_ERROR "VK_HOST_TOOLS: build velkarion-unicodegen in a native build tree first "
    "(scripts/build-windows.sh does)")
endif()
add_executable(velkarion-unicodegen IMPORTED)
set_target_properties(velkarion-unicodegen PROPERTIES IMPORTED_LOCATION ${VK_HOST_TOOLS}/velkarion-unicodegen)
