#include "os/fd_output.h"

#include <algorithm>
#include <cstring>

#include "os/win32_support.h"

namespace vk::os {
namespace {

HANDLE handleOf(int fd) {
    switch (fd) {
    case 0: return GetStdHandle(STD_INPUT_HANDLE);
    case 1: return GetStdHandle(STD_OUTPUT_HANDLE);
    case 2: return GetStdHandle(STD_ERROR_HANDLE);
    default: return INVALID_HANDLE_VALUE;
    }
}

bool writeBytes(HANDLE h, const char* data, size_t size) {
    while (size > 0) {
        DWORD written = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
        if (!WriteFile(h, data, chunk, &written, nullptr)) return false;
        data += written;
        size -= written;
    }
    return true;
}

bool writeConsole(HANDLE h, std::string_view text) {
    const std::wstring wide = win32::wide(text);
    const wchar_t* data = wide.data();
    size_t size = wide.size();
    while (size > 0) {
        DWORD written = 0;
        // Small pieces: old consoles refuse very long writes.
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(size, 8192));
        if (!WriteConsoleW(h, data, chunk, &written, nullptr) || written == 0) return false;
        data += written;
        size -= written;
    }
    return true;
}

}  // namespace

FdOutputBuffer::~FdOutputBuffer() {
    flushBuffer();
    // A cut character that never got its end is shown as what it is.
    if (!carry_.empty()) {
        if (HANDLE h = handleOf(fd_); win32::isConsole(h)) writeConsole(h, carry_);
        carry_.clear();
    }
}

bool FdOutputBuffer::writeAll(const char* data, std::streamsize size) {
    const HANDLE h = handleOf(fd_);
    if (h == INVALID_HANDLE_VALUE || h == nullptr) return false;
    if (!win32::isConsole(h)) return writeBytes(h, data, static_cast<size_t>(size));
    // UTF-8 to the console as UTF-16, whole characters only: the end of a
    // character cut by this write waits for the next.
    std::string text = std::move(carry_);
    carry_.clear();
    text.append(data, static_cast<size_t>(size));
    const size_t complete = completeUTF8Prefix(text);
    carry_ = text.substr(complete);
    text.resize(complete);
    return writeConsole(h, text);
}

}  // namespace vk::os
