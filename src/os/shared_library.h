// A shared library opened at run time and never closed.
#pragma once

#include <string>

namespace vk::os {

class SharedLibrary {
public:
    // Opens the library name ("libcurl.so.4"); on failure the library is not
    // open and error holds the system's description of why.
    static SharedLibrary open(const std::string& name, std::string& error);
    bool isOpen() const { return handle_ != nullptr; }
    // The address of the exported symbol name, or nullptr.
    void* symbol(const char* name) const;

private:
    explicit SharedLibrary(void* handle) : handle_(handle) {}
    void* handle_ = nullptr;
};

}  // namespace vk::os
