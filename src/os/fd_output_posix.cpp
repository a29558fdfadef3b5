/*
 * Collects output in one 64 KiB buffer and passes it to the descriptor with write. Until overflow
 * allocates the buffer, the stream pointers are null, so flushing finds nothing pending and
 * succeeds. The descriptor is never closed here.
 */
#include "os/fd_output.h"

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace vk::os {

// A failure here goes unreported; flush the stream earlier to learn of one.
FdOutputBuffer::~FdOutputBuffer() { flushBuffer(); }

bool FdOutputBuffer::writeAll(const char* data, std::streamsize size) {
    while (size > 0) {
        const ssize_t written = ::write(fd_, data, static_cast<size_t>(size));
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

bool FdOutputBuffer::flushBuffer() {
    const std::streamsize pending = pptr() - pbase();
    if (pending == 0) return true;
    const bool written = writeAll(pbase(), pending);
    // The buffer is emptied even after a failed write, so those bytes are not sent again.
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
    // xsputn passes eof just to get an empty buffer; no character is stored then.
    if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
    *pptr() = traits_type::to_char_type(ch);
    pbump(1);
    return ch;
}

std::streamsize FdOutputBuffer::xsputn(const char* data, std::streamsize size) {
    // What fits joins the buffer; anything as large as the buffer goes out
    // directly after what is already waiting.
    if (size < kBufferBytes) {
        // With 100 bytes free, a 200-byte write flushes first, then lands at the start of the
        // buffer.
        if (!buffer_ || epptr() - pptr() < size) {
            if (traits_type::eq_int_type(overflow(traits_type::eof()), traits_type::eof())) return 0;
        }
        std::memcpy(pptr(), data, static_cast<size_t>(size));
        pbump(static_cast<int>(size));
        return size;
    }
    // Waiting bytes must leave first to keep the output in order.
    if (buffer_ && !flushBuffer()) return 0;
    return writeAll(data, size) ? size : 0;
}

int FdOutputBuffer::sync() { return flushBuffer() ? 0 : -1; }

}  // namespace vk::os
