/*
 * Answers terminal questions from the standard descriptors; escape sequences need no setup here,
 * and the streams are the standard ones.
 */
#include "os/terminal.h"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iostream>

namespace vk::os {
namespace {

// Also true for /dev/null, which isatty rejects.
bool isCharDevice(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 && S_ISCHR(st.st_mode);
}

}  // namespace

bool isInteractiveTerminal() { return isCharDevice(STDIN_FILENO) && isCharDevice(STDOUT_FILENO); }

bool isOutputTerminal() { return isatty(STDOUT_FILENO) == 1; }

bool isErrorTerminal() { return isatty(STDERR_FILENO) == 1; }

bool readyOutputForEscapes() { return true; }

bool readyErrorForEscapes() { return true; }

unsigned errorTerminalColumns() {
    winsize size{};
    // Fails when standard error is no terminal; a terminal of unknown size reports 0 columns
    // itself.
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0) return 0;
    return size.ws_col;
}

std::optional<unsigned> consoleOutputCodePage() { return std::nullopt; }

std::ostream& standardError() { return std::cerr; }

std::istream& standardInput() { return std::cin; }

}  // namespace vk::os
