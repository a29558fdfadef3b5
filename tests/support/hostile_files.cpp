/*
 * Keeps tests of blocking or endless reads from hanging, and makes the special files they need.
 * PipeRelease frees a stuck reader from a second thread, while runInChild puts the work in a
 * process that an alarm can end. HeldPipe keeps one descriptor open for both ends, so writers find
 * a reader and their bytes can be collected with take().
 */
#include "support/hostile_files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

namespace vk::testing {

PipeRelease::PipeRelease(std::string path, std::chrono::milliseconds patience) : path_(std::move(path)) {
    watcher_ = std::thread([this, patience] {
        std::unique_lock lock(mutex_);
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (!done_) {
            // Once the deadline has passed this wait times out at once, so the pipe is tried again
            // about every 50 ms until done_ is set; a reader that comes late, or a second one, is
            // released too.
            if (wake_.wait_until(lock, deadline) == std::cv_status::timeout && !done_) {
                // Succeeds only while a reader has the pipe open or waits to.
                const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) {
                    released_ = true;
                    ::close(fd);
                }
                wake_.wait_for(lock, std::chrono::milliseconds(50));
            }
        }
    });
}

PipeRelease::~PipeRelease() {
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex, so the watcher cannot check done_, miss the notification and then
        // sleep on. The join that follows keeps the members alive until the thread has stopped
        // using them.
        done_ = true;
    }
    wake_.notify_all();
    watcher_.join();
}

// The body works on the child's copy of memory: only the text it returns reaches the caller,
// through the pipe.
ChildResult runInChild(const std::function<std::string()>& body, unsigned seconds) {
    int fds[2];
    if (pipe(fds) != 0) return {false, "pipe: " + std::string(std::strerror(errno))};
    const pid_t pid = fork();
    if (pid < 0) return {false, "fork: " + std::string(std::strerror(errno))};
    if (pid == 0) {
        close(fds[0]);
        alarm(seconds);
        const std::string text = body();
        size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = write(fds[1], text.data() + done, text.size() - done);
            if (n <= 0) _exit(2);
            done += static_cast<size_t>(n);
        }
        // _exit skips the exit handlers and stream buffers inherited from the parent, which would
        // otherwise run or be flushed twice.
        _exit(0);
    }
    // While the parent held this write end, its read loop would never see the end of the pipe.
    close(fds[1]);
    ChildResult result;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        result.text.append(buffer, static_cast<size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    // Waits only after reading to the end: a child with more text than the pipe holds would
    // otherwise block in write until its alarm.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Death by SIGALRM is not a normal exit, and a failed write exits with 2, so both give false;
    // text then keeps whatever arrived.
    result.finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return result;
}

bool makePipe(const std::string& path) { return mkfifo(path.c_str(), 0600) == 0; }

HeldPipe::HeldPipe(std::string path) : path_(std::move(path)) {
    // Open for reading and writing, a pipe is opened at once on Linux.
    if (makePipe(path_)) fd_ = ::open(path_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
}

HeldPipe::~HeldPipe() {
    if (fd_ >= 0) close(fd_);
}

std::string HeldPipe::take() {
    std::string taken;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // An empty pipe ends the loop with an error rather than a wait, because fd_ is
        // non-blocking.
        if (n <= 0) break;
        taken.append(buffer, static_cast<size_t>(n));
    }
    return taken;
}

std::string entryIdentity(const std::string& path) {
    struct stat st {};
    // lstat does not follow a symbolic link, so the link itself is described, not its target.
    if (lstat(path.c_str(), &st) != 0) return "missing";
    return "mode " + std::to_string(st.st_mode) + ", inode " + std::to_string(st.st_ino) + " on " +
           std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev)) + ", device " +
           std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev));
}

bool makeSocket(const std::string& path) {
    sockaddr_un address{};
    // Leaves room for the terminating null, which the copy below includes.
    if (path.size() >= sizeof address.sun_path) return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    // Closing the socket does not remove the entry that bind made at path.
    close(fd);
    return bound;
}

}  // namespace vk::testing
