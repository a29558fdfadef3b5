#include "os/fd_output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <ostream>
#include <string>

namespace vk::os {
namespace {

std::string readAll(int fd) {
    std::string out;
    char chunk[4096];
    lseek(fd, 0, SEEK_SET);
    for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) > 0;) out.append(chunk, static_cast<size_t>(n));
    return out;
}

// Small writes, single characters and writes of every size around the
// buffer's come out whole and in order.
TEST(FdOutputBuffer, KeepsEveryByteInOrder) {
    FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    const int fd = fileno(file);
    const auto n = static_cast<size_t>(FdOutputBuffer::kBufferBytes);
    std::string expected;
    {
        FdOutputBuffer buffer(fd);
        std::ostream out(&buffer);
        auto put = [&](const std::string& piece) {
            out << piece;
            expected += piece;
        };
        put("header line\n");
        for (int i = 0; i < 5000; ++i) {
            out.put(static_cast<char>('a' + i % 26));
            expected += static_cast<char>('a' + i % 26);
        }
        put(std::string(n - 1, 'x'));
        put(std::string(n, 'y'));
        put(std::string(n + 1, 'z'));
        put(std::string(3 * n + 7, 'w'));
        put("tail");
        out.flush();
        EXPECT_TRUE(out.good());
        EXPECT_EQ(readAll(fd), expected);
        put(" after the flush");
    }  // the buffer's end writes what is left
    EXPECT_EQ(readAll(fd), expected);
    std::fclose(file);
}

// A descriptor the system will not write to leaves the stream failed.
TEST(FdOutputBuffer, RefusedWriteFailsTheStream) {
    const int fd = open("/dev/null", O_RDONLY);
    ASSERT_GE(fd, 0);
    {
        FdOutputBuffer buffer(fd);
        std::ostream out(&buffer);
        out << "lost";
        out.flush();
        EXPECT_TRUE(out.bad());
        std::ostream big(&buffer);
        big << std::string(static_cast<size_t>(FdOutputBuffer::kBufferBytes) * 2, 'q');
        EXPECT_TRUE(big.bad());
    }
    close(fd);
}

}  // namespace
}  // namespace vk::os
