/*
 * Runs a program on a pseudo-terminal and gathers what it writes in screen_. The waiting methods
 * all pull output through readFor() in short slices, so they can check their deadline in between.
 * Nothing is read outside those calls, so a program that prints a lot may block until the next
 * one. Once waitForExit() has reaped the child it sets pid_ to -1, which keeps the destructor from
 * signalling a process id that may have been reused.
 */
#include "terminal.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <thread>

namespace e2e {

Terminal::Terminal(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                   const std::string& dir) {
    std::vector<std::string> envWords;
    for (const auto& [k, v] : env) envWords.push_back(k + "=" + v);
    std::vector<char*> envp;
    // Pointers are taken only after envWords is complete, since growing the vector could move the
    // strings and leave them dangling.
    for (auto& w : envWords) envp.push_back(w.data());
    envp.push_back(nullptr);
    std::vector<std::string> words = argv;
    std::vector<char*> args;
    for (auto& w : words) args.push_back(w.data());
    args.push_back(nullptr);
    winsize size{};
    size.ws_row = 40;
    size.ws_col = 200;
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        // execve does not search PATH, so argv[0] must be a path; a relative one is resolved
        // against dir, after the chdir.
        execve(args[0], args.data(), envp.data());
        _exit(127);
    }
}

Terminal::~Terminal() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
}

void Terminal::type(const std::string& keys) {
    if (master_ >= 0 && write(master_, keys.data(), keys.size()) < 0) return;
}

// True also covers a timeout, so it does not mean that bytes arrived. False means the read hit the
// end or an error, which on Linux is what follows when the program's side is closed.
bool Terminal::readFor(int ms) {
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return true;
    char buf[4096];
    const ssize_t n = read(master_, buf, sizeof buf);
    if (n <= 0) return false;
    screen_.append(buf, static_cast<size_t>(n));
    return true;
}

// Searches all output gathered so far, so a text split over two reads is found, and an old match
// counts at once unless from skips it.
bool Terminal::waitFor(const std::string& text, std::chrono::milliseconds limit, size_t from) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (screen_.find(text, std::min(from, screen_.size())) == std::string::npos) {
        if (std::chrono::steady_clock::now() >= deadline || !readFor(50)) return false;
    }
    return true;
}

bool Terminal::waitForEditor(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        termios modes{};
        if (tcgetattr(master_, &modes) == 0 && (modes.c_lflag & ICANON) == 0) return true;
        if (std::chrono::steady_clock::now() >= deadline || !readFor(10)) return false;
    }
}

int Terminal::waitForExit(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    for (;;) {
        const bool open = readFor(20);
        if (pid_ > 0 && waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            // Output can still be buffered after the exit, so it is drained until nothing is
            // pending; the 1 MiB cap stops a surviving background process from prolonging this
            // forever.
            while (readFor(20) && screen_.size() < (1u << 20)) {
                pollfd p{master_, POLLIN, 0};
                if (poll(&p, 1, 0) <= 0) break;
            }
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (std::chrono::steady_clock::now() >= deadline) return -1;
        // On a closed terminal readFor() returns at once, so without this sleep the loop would
        // spin until the child ends.
        if (!open) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// The time given is the total, not a silence to wait for: arriving output does not extend the
// deadline.
void Terminal::settle(std::chrono::milliseconds quiet) {
    const auto deadline = std::chrono::steady_clock::now() + quiet;
    while (std::chrono::steady_clock::now() < deadline && readFor(20)) {
    }
}

}  // namespace e2e
