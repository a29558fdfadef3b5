// For the os layer's Windows halves only: wide strings for the API, and
// Windows errors as the errno values the rest of the program compares.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string>
#include <string_view>

#include "os/wide_text.h"

namespace vk::os::win32 {

// wchar_t is UTF-16 on Windows.
inline std::wstring wide(std::string_view utf8) {
    const std::u16string w = toUTF16(utf8);
    return std::wstring(w.begin(), w.end());
}

inline std::string narrow(std::wstring_view w) {
    return toUTF8(std::u16string_view(reinterpret_cast<const char16_t*>(w.data()), w.size()));
}

// The errno value for a Windows error (ERROR_FILE_NOT_FOUND is ENOENT, ...);
// an error without one is kept as its negated number.
int errnoFrom(DWORD error);

// Whether a handle is a console (only a console has a console mode).
inline bool isConsole(HANDLE h) {
    DWORD mode = 0;
    return h != INVALID_HANDLE_VALUE && h != nullptr && GetConsoleMode(h, &mode) != 0;
}

// errnoFrom(GetLastError()).
inline int lastErrno() { return errnoFrom(GetLastError()); }

// Closes a handle when it goes away.
class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE h) : h_(h) {}
    ~Handle() { reset(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    Handle(Handle&& other) noexcept : h_(other.release()) {}
    Handle& operator=(Handle&& other) noexcept {
        if (this != &other) {
            reset();
            h_ = other.release();
        }
        return *this;
    }
    bool valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
    HANDLE get() const { return h_; }
    HANDLE release() {
        HANDLE h = h_;
        h_ = INVALID_HANDLE_VALUE;
        return h;
    }
    void reset() {
        if (valid()) CloseHandle(h_);
        h_ = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE h_ = INVALID_HANDLE_VALUE;
};

}  // namespace vk::os::win32
