// The interactive Daravor shell and its line reader.
#pragma once

#include <cstddef>
#include <istream>
#include <string>

#include "core/context.h"
#include "core/error.h"

namespace vk::commands::copilot {

// The interactive shell: reads ctx.in line by line until /exit or the end of
// input and succeeds; Ctrl+C (when ctx.catchInterrupts is set) drops the line
// being typed, or fails the command in hand with "error: interrupted", and
// the shell goes on; a line too long for kMaxShellLine fails it with
// "bufio.Scanner: token too long", as the confirmation reader does, and the
// lines after it are not read.
Status runCopilotShell(Context& ctx);

// How reading one shell line ended.
enum class LineRead {
    Line,     // a line (its line end and a carriage return before it dropped)
    End,      // the input ended (or failed) before any byte of a line
    TooLong,  // the line with its line end does not fit in kMaxShellLine
    Interrupted,  // Ctrl+C: the line typed so far is dropped
};
inline constexpr size_t kMaxShellLine = 64 * 1024;
// Reads one line of at most kMaxShellLine bytes, line end included. A last
// line without a line end counts as a line.
LineRead readShellLine(std::istream& in, std::string& line);

}  // namespace vk::commands::copilot
