#include "os/shared_library.h"

#include "os/file_system.h"
#include "os/win32_support.h"

namespace vk::os {

SharedLibrary SharedLibrary::open(const std::string& name, std::string& error) {
    // Only the system's folder is searched, never the working directory.
    HMODULE module = LoadLibraryExW(win32::wide(name).c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module == nullptr) error = errorText(win32::lastErrno());
    return SharedLibrary(reinterpret_cast<void*>(module));
}

void* SharedLibrary::symbol(const char* name) const {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

}  // namespace vk::os
