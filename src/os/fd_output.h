// Standard output as a stream of this program's own: one buffer, filled by
// every write and handed to the system whole. The bytes go out unchanged,
// except to a Windows console, which is written through its wide API. The C++ library's own
// unsynchronised streams would do the same, but they set up six buffers
// (narrow and wide, for all three standard streams) at every start.
#pragma once

#include <memory>
#include <streambuf>
#include <string>

namespace vk::os {

class FdOutputBuffer final : public std::streambuf {
public:
    static constexpr std::streamsize kBufferBytes = 64 * 1024;

    explicit FdOutputBuffer(int fd) : fd_(fd) {}
    ~FdOutputBuffer() override;
    FdOutputBuffer(const FdOutputBuffer&) = delete;
    FdOutputBuffer& operator=(const FdOutputBuffer&) = delete;

protected:
    int_type overflow(int_type ch) override;
    std::streamsize xsputn(const char* data, std::streamsize size) override;
    int sync() override;

private:
    // Writes everything, retrying short and interrupted writes; false when
    // the system refuses.
    bool writeAll(const char* data, std::streamsize size);
    bool flushBuffer();

    int fd_;
    std::unique_ptr<char[]> buffer_;  // taken on the first write
    // Windows consoles only: the start of a character that a flush cut, kept
    // for the next write (the console is written in UTF-16, whole
    // characters at a time).
    std::string carry_;
};

}  // namespace vk::os
