// What differs between operating systems: the process context, the terminal
// test, and the desktop-shell check that only Windows has.
#pragma once

#include "core/context.h"

namespace vk::commands {

// The context of this process: real streams, environment and transport.
Context processContext();

// True only when standard input and output are both character devices.
bool isInteractiveTerminal();

// On Windows, a program started by double-click from explorer.exe explains
// itself, waits five seconds and exits with status 1. Elsewhere: nothing.
void exitIfStartedFromDesktopShell();

}  // namespace vk::commands
