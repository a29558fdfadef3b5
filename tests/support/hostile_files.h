// Files that misbehave when read (a named pipe nobody writes to, a device
// without end): guards for the tests of readers that must refuse them, so
// that a reader that does block or read on fails its test instead of
// hanging the whole run.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace vk::testing {

// While alive, watches a named pipe: a reader still blocked opening it after
// `patience` is released by opening the pipe for writing and closing it
// again (the reader then sees an empty file). released() tells whether that
// was needed.
class PipeRelease {
public:
    explicit PipeRelease(std::string path, std::chrono::milliseconds patience = std::chrono::seconds(5));
    ~PipeRelease();
    PipeRelease(const PipeRelease&) = delete;
    PipeRelease& operator=(const PipeRelease&) = delete;
    bool released() const { return released_; }

private:
    std::string path_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    std::atomic<bool> released_{false};
    std::thread watcher_;
};

// Runs body in a child process that is killed after `seconds` (a read of
// /dev/zero cannot be released like a pipe). finished is false when the
// child did not end by itself; text is what body returned.
struct ChildResult {
    bool finished = false;
    std::string text;
};
ChildResult runInChild(const std::function<std::string()>& body, unsigned seconds = 3);

// A named pipe made at path (0600) and held open by the test at both ends
// without waiting, for the tests of writers that must refuse it: a writer
// that opens it is never blocked, and what it wrote can be taken back.
class HeldPipe {
public:
    explicit HeldPipe(std::string path);
    ~HeldPipe();
    HeldPipe(const HeldPipe&) = delete;
    HeldPipe& operator=(const HeldPipe&) = delete;
    // Whether the pipe was made and opened.
    bool held() const { return fd_ >= 0; }
    // What writers have put into the pipe and nobody has taken yet.
    std::string take();

private:
    std::string path_;
    int fd_ = -1;
};

// What lstat tells of the entry at path that a refused write must leave as
// it is: its kind and mode, its inode and device, and for a device the one
// it stands for ("missing" when there is none). Two equal texts are the same
// entry, unchanged.
std::string entryIdentity(const std::string& path);

// Makes a named pipe at path (0600); false when the system refuses.
bool makePipe(const std::string& path);
// Makes a listening-free Unix socket at path; false when the system refuses.
bool makeSocket(const std::string& path);

}  // namespace vk::testing
