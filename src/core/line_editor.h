// What a command sees of a terminal's line editor: the Daravor shell reads
// typed lines through one when the program gives it one (standard input is
// a terminal), and reads its input stream as it is otherwise.
#pragma once

#include <string>
#include <string_view>

namespace vk {

class LineEditor {
public:
    virtual ~LineEditor() = default;
    // Shows the prompt and reads one line without its line end; false at
    // the end of input.
    virtual bool read(std::string_view prompt, std::string& line) = 0;
    // A line that Up recalls from now on (earlier sessions' lines are
    // handed in this way too, oldest first).
    virtual void remember(const std::string& line) = 0;
};

}  // namespace vk
