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

bool isConsole(HANDLE h) {
    DWORD mode = 0;
    return h != INVALID_HANDLE_VALUE && h != nullptr && GetConsoleMode(h, &mode) != 0;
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
        if (HANDLE h = handleOf(fd_); isConsole(h)) writeConsole(h, carry_);
        carry_.clear();
    }
}

bool FdOutputBuffer::writeAll(const char* data, std::streamsize size) {
    const HANDLE h = handleOf(fd_);
    if (h == INVALID_HANDLE_VALUE || h == nullptr) return false;
    if (!isConsole(h)) return writeBytes(h, data, static_cast<size_t>(size));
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

bool FdOutputBuffer::flushBuffer() {
    const std::streamsize pending = pptr() - pbase();
    if (pending == 0) return true;
    const bool written = writeAll(pbase(), pending);
    setp(buffer_.get(), buffer_.get() + kBufferBytes);
    return written;
}

FdOutputBuffer::int_type FdOutputBuffer::overflow(int_type ch) {
    if (!buffer_) {
        buffer_ = std::make_unique_for_overwrite<char[]>(static_cast<size_t>(kBufferBytes));
        setp(buffer_.get(), buffer_.get() + kBufferBytes);
    } else if (!flushBuffer()) {
        return traits_type::eof();
    }
    if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
    *pptr() = traits_type::to_char_type(ch);
    pbump(1);
    return ch;
}

std::streamsize FdOutputBuffer::xsputn(const char* data, std::streamsize size) {
    if (size < kBufferBytes) {
        if (!buffer_ || epptr() - pptr() < size) {
            if (traits_type::eq_int_type(overflow(traits_type::eof()), traits_type::eof())) return 0;
        }
        std::memcpy(pptr(), data, static_cast<size_t>(size));
        pbump(static_cast<int>(size));
        return size;
    }
    if (buffer_ && !flushBuffer()) return 0;
    return writeAll(data, size) ? size : 0;
}

int FdOutputBuffer::sync() { return flushBuffer() ? 0 : -1; }

}  // namespace vk::os
