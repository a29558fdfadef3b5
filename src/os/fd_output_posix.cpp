#include "os/fd_output.h"

#include <cerrno>

#include <unistd.h>

namespace vk::os {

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

}  // namespace vk::os
