// Everything a command needs from the outside world, in one object so that
// tests can drive commands with their own streams, environment and transport.
#pragma once

#include <chrono>
#include <functional>
#include <istream>
#include <memory>
#include <ostream>
#include <string>

namespace vk {

namespace http { class Transport; }
class LineEditor;
class CaughtInterrupts;

// The four global flag values, written once by the flag parser.
struct GlobalOptions {
    std::string endpoint;
    std::string apiKey;
    std::string ns;  // --namespace
    std::string output = "table";
};

// Environment variables; an unset variable reads as the empty text.
using GetEnv = std::function<std::string(const std::string& name)>;

// The working directory, read once when the program starts. path is empty
// when it could not be read; failure then holds the system's description
// of why, as the system words it ("No such file or directory").
struct WorkingDirectory {
    std::string path;
    std::string failure;
};

struct Context {
    std::ostream& out;
    std::ostream& err;
    std::istream& in;
    GetEnv getenv;
    GlobalOptions globals;
    // Makes the transport the API client sends its requests through.
    std::function<std::unique_ptr<http::Transport>()> makeTransport;
    // Whether standard input and output are both terminals.
    std::function<bool()> isInteractiveTerminal;
    // Whether standard output is a terminal: text from answers and files is
    // then shown with its control characters made visible.
    std::function<bool()> isOutputTerminal{};
    // Whether standard error is a terminal: error lines, notices and traces
    // then show their control characters made visible.
    std::function<bool()> isErrorTerminal{};
    // Readies a terminal on standard output (or standard error) for escape
    // sequences, colours and the erasing of a line, and tells whether it
    // takes them: always on POSIX; on Windows when the console's
    // virtual-terminal processing could be turned on. Asked only for a
    // terminal that colour is wanted on; unset, a terminal takes them.
    std::function<bool()> readyOutputForEscapes{};
    std::function<bool()> readyErrorForEscapes{};
    // The width of the terminal on standard error in columns; unset or 0
    // when not known.
    std::function<unsigned()> errorColumns{};
    // Whether standard error shows colours, as decided once by the entry
    // (`Execute`) from the environment and the terminal test: the framework
    // then colours the label of its error line.
    bool errorColours = false;
    // Opens an editor for lines typed at a terminal (core/line_editor.h);
    // unset, or giving nullptr, when input is not a terminal: the shell then
    // reads `in` as it is.
    std::function<std::unique_ptr<LineEditor>()> openLineEditor{};
    // Makes Ctrl+C cancel the work in hand instead of ending the program
    // while the returned object lives (core/line_editor.h); unset where
    // nothing can be interrupted (tests in the process).
    std::function<std::unique_ptr<CaughtInterrupts>()> catchInterrupts{};
    // The time of day on the user's clock now, as "15:04:05", for lines
    // that say when something happened; unset or "" leaves the time out.
    std::function<std::string()> timeOfDay{};
    // The limit of the doctor's reachability probe; tests lower it.
    std::chrono::milliseconds probeTimeout{5000};
    // The limit of each API request; tests lower it.
    std::chrono::milliseconds requestTimeout{30000};
    // Where the user stands: the project of the assistant's files, the base
    // of deploy's and analyze's file keys (and of their relative paths), and
    // where catalog init puts a relative folder. Commands never ask the
    // process for it.
    WorkingDirectory workingDir{};
};

}  // namespace vk
