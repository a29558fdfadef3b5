/*
 * Holds the shell's typed lines in memory and mirrors them to one file in the config folder. load
 * fills the list from that file, and each accepted add trims the list and rewrites the whole file.
 * Without a config folder path_ stays empty and the lines live in memory only.
 */
#include "commands/copilot/shell_history.h"

#include "config/config.h"
#include "files/atomic_file.h"
#include "files/source_files.h"

namespace vk::commands::copilot {
namespace {

constexpr const char* kFileName = "shell_history";

void keepNewest(std::vector<std::string>& lines) {
    // With 1003 lines the first 3 go, so the oldest are lost first.
    if (lines.size() > kShellHistoryLines)
        lines.erase(lines.begin(), lines.end() - static_cast<long>(kShellHistoryLines));
}

}  // namespace

ShellHistory ShellHistory::load(const GetEnv& env) {
    ShellHistory history;
    auto dir = config::configDir(env);
    if (!dir) return history;
    history.folder_ = *dir;
    history.path_ = files::joinPath(*dir, kFileName);
    bool missing = false;
    auto text = files::readFile(history.path_, &missing);
    if (!text) return history;
    size_t start = 0;
    while (start < text->size()) {
        size_t end = text->find('\n', start);
        if (end == std::string::npos) end = text->size();
        if (end > start) history.lines_.emplace_back(*text, start, end - start);
        start = end + 1;
    }
    keepNewest(history.lines_);
    return history;
}

Status ShellHistory::add(const std::string& line) {
    // A line break would split the entry in two at the next load, and load skips empty lines.
    if (line.empty() || line.find('\n') != std::string::npos) return ok();
    if (!lines_.empty() && lines_.back() == line) return ok();
    lines_.push_back(line);
    keepNewest(lines_);
    if (path_.empty()) return ok();
    std::string text;
    for (const auto& l : lines_) text += l + "\n";
    VK_TRY(files::makeDirs(folder_, 0700));
    return files::writeFileAtomic(path_, text, 0600);
}

}  // namespace vk::commands::copilot
