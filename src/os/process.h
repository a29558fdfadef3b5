// What this program asks of the operating system beyond files: the process
// environment, whether it talks to a terminal, and the desktop-shell check.
// Everything that differs between operating systems stays in this folder.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace vk::os {

// The process environment, through getenv(3); an unset variable reads as "".
std::string processEnv(const std::string& name);

// True only when standard input and output are both character devices.
bool isInteractiveTerminal();
// True when standard output is a terminal (a console on Windows).
bool isOutputTerminal();

// On Windows, a program started by double-click from explorer.exe explains
// itself, waits five seconds and exits with status 1. Elsewhere: nothing.
#ifdef _WIN32
void exitIfStartedFromDesktopShell();
#else
inline void exitIfStartedFromDesktopShell() {}
#endif

// Runs body on a stack that holds stackBytes and returns its result, so
// that walks over values nested as deep as the decoders allow (printing,
// copying, re-encoding) never run out of stack. The stack is switched to on
// the calling thread (a thread of its own under the sanitizers, or where the
// switch is not possible).
int runWithStack(size_t stackBytes, const std::function<int()>& body);

}  // namespace vk::os
