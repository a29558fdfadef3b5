// The Daravor session of one project directory, kept between invocations in
// the directory's data folder `.velkarion`: the state file state.json (the
// machine-readable session record) and the memory file memory.md (a short
// summary for people, written after chat prompts and never read back).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "format/timestamp.h"

namespace vk::commands::copilot {

struct ProjectState {
    std::string SessionID;
    std::string LastPrompt;
    std::string LastResponse;
    std::vector<std::string> PendingActionIDs;
    format::Timestamp UpdatedAt;  // the zero time until the first save
};

struct ProjectMemory {
    std::string Goal;
    std::string SessionID;
    std::string Summary;
    std::vector<std::string> PendingActionIDs;
    std::string NextCommand;
    format::Timestamp UpdatedAt;
};

// Paths, cleaned: the project directory (trimmed; blank stands for ".")
// followed by ".velkarion", and the two files inside it.
std::string projectDataDir(std::string_view projectDir);
std::string projectStatePath(std::string_view projectDir);
std::string projectMemoryPath(std::string_view projectDir);

// A missing state file (or data folder) gives an empty record; nothing is
// created on disk. The data folder and both files are never used through a
// symbolic link: a link in place of any of them is refused here already,
// before an exchange would write them.
Result<ProjectState> LoadProjectState(std::string_view projectDir);
// Creates the data folder (0700) and replaces the state file atomically
// (0600 when new; an existing file keeps its permission bits), under a lock
// on the data folder that lets it clear what killed saves left behind. A
// zero UpdatedAt is set to now first.
Status SaveProjectState(std::string_view projectDir, ProjectState state);
// Removes both files (a link in place of one is removed itself); the data
// folder stays. A file that is missing is no failure; one that cannot be
// removed (a folder in its place, a linked data folder) is reported, after
// both removals were tried.
Status ResetProjectState(std::string_view projectDir);
Status SaveProjectMemory(std::string_view projectDir, ProjectMemory memory);

// The text trimmed, or fallback when nothing is left.
std::string defaultText(std::string_view text, std::string_view fallback);

// The pure pieces behind the files.
// The state file's text: two-blank indent, empty fields left out, no final
// line break.
std::string encodeProjectState(const ProjectState& state);
Result<ProjectState> decodeProjectState(std::string_view body);
// The memory file's text, ended by a line break.
std::string renderProjectMemory(const ProjectMemory& memory);

// The current time in UTC, to the nanosecond the clock gives.
format::Timestamp nowUTC();

}  // namespace vk::commands::copilot
