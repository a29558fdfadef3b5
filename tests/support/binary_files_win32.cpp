// Files the tests write and read with the standard C and C++ streams hold
// the same bytes on Windows as on Linux: the C runtime's default mode is
// made binary before any test runs, so no line feed becomes CR LF on the
// way. (The program's own files and streams are binary through the os
// layer; the Windows program tests check that on velkarion.exe.)
#ifdef _WIN32
#include <fcntl.h>
#include <stdlib.h>

namespace {
const bool vkTestsWriteBinaryFiles = [] {
    _fmode = _O_BINARY;
    return true;
}();
}  // namespace
#endif
