// What a command sees of a terminal's line editor: the Daravor shell reads
// typed lines through one when the program gives it one (standard input is
// a terminal), and reads its input stream as it is otherwise.
#pragma once

#include <string>
#include <string_view>

namespace vk {

class LineEditor {
public:
    enum class Read {
        Line,         // a line, without its line end
        End,          // the input ended (Ctrl+D on an empty line) or failed
        Interrupted,  // Ctrl+C: what was typed is dropped
    };
    virtual ~LineEditor() = default;
    // Shows the prompt and reads one line.
    virtual Read read(std::string_view prompt, std::string& line) = 0;
    // A line that Up recalls from now on (earlier sessions' lines are
    // handed in this way too, oldest first).
    virtual void remember(const std::string& line) = 0;
};

// Ctrl+C caught instead of ending the program, for as long as the object
// lives (Context::catchInterrupts). A request in flight then fails, and
// pending() tells the one that waited for it why.
class CaughtInterrupts {
public:
    virtual ~CaughtInterrupts() = default;
    // Whether Ctrl+C came since the scope began or since clear().
    virtual bool pending() = 0;
    virtual void clear() = 0;
};

}  // namespace vk
