/*
 * Loads libraries with dlopen and finds their symbols with dlsym.
 */
#include "os/shared_library.h"

#include <dlfcn.h>

namespace vk::os {

SharedLibrary SharedLibrary::open(const std::string& name, std::string& error) {
    // RTLD_NOW makes unresolved functions fail here, not mid-call.
    void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) error = dlerror();
    return SharedLibrary(handle);
}

void* SharedLibrary::symbol(const char* name) const { return dlsym(handle_, name); }

}  // namespace vk::os
