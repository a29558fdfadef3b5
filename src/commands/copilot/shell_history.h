// The Daravor shell's history of typed lines, kept across sessions in
// ~/.velkarion/shell_history (one line each, oldest first, the newest
// kShellHistoryLines kept; 0600 in the 0700 folder).
#pragma once

#include <string>
#include <vector>

#include "core/context.h"
#include "core/error.h"

namespace vk::commands::copilot {

inline constexpr size_t kShellHistoryLines = 1000;

class ShellHistory {
public:
    // Reads the earlier sessions' lines; a missing or unreadable file is an
    // empty history.
    static ShellHistory load(const GetEnv& env);

    const std::vector<std::string>& lines() const { return lines_; }
    // Adds a line (not one equal to the last) and writes the file.
    Status add(const std::string& line);

private:
    std::string folder_;  // the program's folder in the user's home
    std::string path_;
    std::vector<std::string> lines_;
};

}  // namespace vk::commands::copilot
