// Whether the program talks to a terminal (a console on Windows), the
// console's output code page, and the standard error and input streams.
#pragma once

#include <istream>
#include <optional>
#include <ostream>

namespace vk::os {

// True only when standard input and output are both terminals: character
// devices on POSIX, consoles on Windows.
bool isInteractiveTerminal();
// True when standard output is a terminal (a console on Windows).
bool isOutputTerminal();
// True when standard error is a terminal (a console on Windows).
bool isErrorTerminal();

// Readies a terminal on standard output (or error) for escape sequences
// (colours, erasing a line) and tells whether it takes them. POSIX
// terminals do: true. On Windows a console acts on them only with its
// virtual-terminal processing on: it is turned on, and false means it could
// not be (an old console, which would show the codes as text). A stream
// that is no console passes the bytes on as they are: true.
bool readyOutputForEscapes();
bool readyErrorForEscapes();

// The width in columns of the terminal on standard error; 0 when it is no
// terminal or does not say.
unsigned errorTerminalColumns();

// The console's output code page on Windows (0 when the process has no
// console); nothing elsewhere, where the locale decides instead.
std::optional<unsigned> consoleOutputCodePage();

// Standard error and standard input as the program uses them: std::cerr and
// std::cin on POSIX. On Windows, streams of the program's own: text written
// to a console goes through the console's wide API (converted from UTF-8),
// a console is read through its wide API as well (its own line editing and
// history then work), and pipes and files get and give bytes unchanged.
std::ostream& standardError();
std::istream& standardInput();

}  // namespace vk::os
