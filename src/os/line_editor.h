// Typed lines with editing and history, for the Daravor shell when its
// input is a terminal: arrow keys, Home/End, Ctrl+A/E/K/U/W, Ctrl+R search
// and Up/Down through earlier lines (libedit). Piped input never comes here.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace vk::os {

class TerminalLineEditor {
public:
    // An editor on standard input and output, or nullptr when standard
    // input is not a terminal (or, on Windows, where the console edits
    // lines itself).
    static std::unique_ptr<TerminalLineEditor> open();
    virtual ~TerminalLineEditor() = default;

    enum class Read { Line, End, Interrupted };
    // Shows the prompt and reads one line without its line end. End: the
    // input ended (Ctrl+D on an empty line) or reading failed. Interrupted:
    // Ctrl+C came while interrupts are caught (process.h); what was typed
    // is dropped, "^C" shows where it was and the cursor is on a new line.
    virtual Read read(std::string_view prompt, std::string& line) = 0;
    // A line that Up recalls from now on.
    virtual void remember(const std::string& line) = 0;
};

}  // namespace vk::os
