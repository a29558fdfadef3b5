// What this program asks of the operating system about its own process: the
// command line, the environment, the working directory, the home folder's
// variable, the desktop-shell check, Ctrl+C and the command stack.
// Everything that differs between operating systems stays in this folder:
// each header here is portable, and its NAME_posix.cpp and NAME_win32.cpp
// hold the two implementations (the build picks one).
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vk::os {

// The process environment; an unset variable reads as "". On Windows the
// value comes through the wide API, as UTF-8.
std::string processEnv(const std::string& name);

// The variable that names the user's home folder, and how a message shows
// it when it is unset: HOME ("$HOME") on POSIX, USERPROFILE
// ("%userprofile%", as Go words it) on Windows.
struct HomeVariable {
    std::string_view name;
    std::string_view shown;
};
HomeVariable homeVariable();

// The words of the command line after the program's name, as UTF-8. On
// POSIX they are argv's; on Windows they come from the wide command line,
// which keeps characters the narrow argv loses.
std::vector<std::string> commandLineWords(int argc, char** argv);

// The working directory, read once when the program starts. path is empty
// when it could not be read, and failure then holds the system's own
// description ("No such file or directory").
struct WorkingDirectory {
    std::string path;
    std::string failure;
};
WorkingDirectory workingDirectory();

// Readies the process before anything is written or read. On Windows: the
// standard streams carry bytes unchanged (no line feed ever becomes CR LF),
// and Ctrl+C (or Ctrl+Break) ends the program at once, whatever it waits on
// (a request, `runs wait`, the shell's read), as SIGINT does on Linux.
// Elsewhere: nothing.
void prepareProcess();

// Ctrl+C ends the program at once (see prepareProcess), except while a
// CaughtInterrupts lives: then it only marks an interrupt, which
// interruptPending() tells until clearInterrupt(). A request in flight
// looks at the mark and gives up; on POSIX the signal also cuts short a
// system call that waits (a read of the terminal, the request's poll).
// Scopes do not nest: one at a time.
class CaughtInterrupts {
public:
    CaughtInterrupts();
    ~CaughtInterrupts();
    CaughtInterrupts(const CaughtInterrupts&) = delete;
    CaughtInterrupts& operator=(const CaughtInterrupts&) = delete;
};
bool interruptPending();
void clearInterrupt();

// On Windows, a program started by double-click from explorer.exe (the name
// in any case, as Windows compares file names) explains itself on standard
// error, waits five seconds and exits with status 1. Elsewhere: nothing.
void exitIfStartedFromDesktopShell();

// Runs body on a stack that holds stackBytes and returns its result, so
// that walks over values nested as deep as the decoders allow (printing,
// copying, re-encoding) never run out of stack. On POSIX the stack is
// switched to on the calling thread (a thread of its own under the
// sanitizers, or where the switch is not possible); on Windows the body
// runs on a thread whose stack reserves stackBytes.
int runWithStack(size_t stackBytes, const std::function<int()>& body);

}  // namespace vk::os
