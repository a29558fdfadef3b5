#include "commands/copilot/project_state.h"

#include <chrono>

#include "files/data_folder.h"
#include "files/source_files.h"
#include "json/json_writer.h"
#include "json/record_reader.h"
#include "text/controls.h"
#include "text/text.h"

namespace vk::commands::copilot {
namespace {

constexpr mode_t kDirMode = 0700;
constexpr mode_t kFileMode = 0600;
constexpr const char* kStateFile = "state.json";
constexpr const char* kMemoryFile = "memory.md";

std::string inDataDir(std::string_view projectDir, std::string_view name) {
    return files::joinPath(projectDataDir(projectDir), name);
}

// The data folder of a project. A cloned repository may ship one with links
// in it: the folder and its files are never followed through a link.
files::DataFolder dataFolder(std::string_view projectDir) { return files::DataFolder(projectDataDir(projectDir)); }

}  // namespace

std::string projectDataDir(std::string_view projectDir) {
    std::string_view dir = text::trimSpace(projectDir);
    if (dir.empty()) dir = ".";
    return files::joinPath(dir, ".velkarion");
}

std::string projectStatePath(std::string_view projectDir) { return inDataDir(projectDir, kStateFile); }

std::string projectMemoryPath(std::string_view projectDir) { return inDataDir(projectDir, kMemoryFile); }

std::string defaultText(std::string_view value, std::string_view fallback) {
    std::string_view trimmed = text::trimSpace(value);
    return std::string(trimmed.empty() ? fallback : trimmed);
}

format::Timestamp nowUTC() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto seconds = std::chrono::floor<std::chrono::seconds>(since);
    format::Timestamp t;
    t.unixSeconds = seconds.count();
    t.nanos = static_cast<int32_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count());
    t.offsetSeconds = 0;
    t.utc = true;
    t.zero = false;
    return t;
}

std::string encodeProjectState(const ProjectState& state) {
    std::string out;
    json::JsonWriter w(out, 2);
    w.beginObject();
    auto optionalText = [&w](std::string_view key, const std::string& value) {
        if (value.empty()) return;
        w.key(key);
        w.string(value);
    };
    optionalText("session_id", state.SessionID);
    optionalText("last_prompt", state.LastPrompt);
    optionalText("last_response", state.LastResponse);
    if (!state.PendingActionIDs.empty()) {
        w.key("pending_action_ids");
        json::writeTextArray(w, state.PendingActionIDs);
    }
    w.key("updated_at");
    w.string(format::formatRFC3339Nano(state.UpdatedAt));
    w.endObject();
    return out;
}

Result<ProjectState> decodeProjectState(std::string_view body) {
    ProjectState state;
    VK_TRY(json::decodeRecordBody(body, "config.ProjectState", [&state](const json::FieldReader& r) -> Status {
        VK_TRY(r.text("session_id", state.SessionID));
        VK_TRY(r.text("last_prompt", state.LastPrompt));
        VK_TRY(r.text("last_response", state.LastResponse));
        VK_TRY(r.textList("pending_action_ids", state.PendingActionIDs));
        VK_TRY(r.timestamp("updated_at", state.UpdatedAt));
        return ok();
    }));
    return state;
}

Result<ProjectState> LoadProjectState(std::string_view projectDir) {
    const files::DataFolder folder = dataFolder(projectDir);
    bool notFound = false;
    auto body = folder.read(kStateFile, &notFound);
    // Every exchange that loads the state writes the files afterwards: a
    // link in place of either, or what no save would replace, stops it
    // before anything is sent.
    if (body || notFound) {
        if (auto unwritable = folder.refuseUnwritable(kMemoryFile); !unwritable)
            return wrap("failed to read project state", unwritable.error());
    }
    if (!body) {
        // No file (or no data folder) yet: a project without a session.
        if (notFound) return ProjectState{};
        return wrap("failed to read project state", body.error());
    }
    auto state = decodeProjectState(*body);
    if (!state) return wrap("failed to parse project state", state.error());
    return state;
}

Status SaveProjectState(std::string_view projectDir, ProjectState state) {
    if (state.UpdatedAt.isZero()) state.UpdatedAt = nowUTC();
    const files::DataFolder folder = dataFolder(projectDir);
    if (auto made = folder.make(kDirMode); !made) return wrap("failed to create project state dir", made.error());
    if (auto written = folder.replace(kStateFile, encodeProjectState(state), kFileMode); !written)
        return wrap("failed to write project state", written.error());
    return ok();
}

Status ResetProjectState(std::string_view projectDir) {
    const files::DataFolder folder = dataFolder(projectDir);
    // Both removals are tried; what could not be removed is reported.
    std::string failures;
    for (const char* name : {kStateFile, kMemoryFile}) {
        auto removed = folder.remove(name);
        if (removed || failures == removed.error().message) continue;  // a linked folder fails both alike
        if (!failures.empty()) failures += "; ";
        failures += removed.error().message;
    }
    if (!failures.empty()) return fail("failed to reset project state: " + failures);
    return ok();
}

std::string renderProjectMemory(const ProjectMemory& memory) {
    std::string out;
    auto line = [&out](std::string_view text) { out.append(text).push_back('\n'); };
    // The session, the ids and the command are one-line values: a line break
    // (or any other control character) in one is written in caret notation,
    // so that an id cannot start a section of its own. The goal and the
    // summary may span lines.
    auto oneLine = [](std::string_view text) { return text::showControls(text, text::KeptControls::None); };
    line("# Velkarion CLI Memory");
    line("");
    line("Updated: " + format::formatRFC3339(memory.UpdatedAt));
    line("");
    line("## Current Goal");
    line(defaultText(memory.Goal, "(not set)"));
    line("");
    line("## Session");
    line(oneLine(defaultText(memory.SessionID, "(none)")));
    line("");
    line("## Recent Summary");
    line(defaultText(memory.Summary, "(none)"));
    line("");
    line("## Pending Actions");
    if (memory.PendingActionIDs.empty()) line("- (none)");
    for (const auto& id : memory.PendingActionIDs) line("- " + oneLine(id));
    line("");
    line("## Next Command");
    line(oneLine(defaultText(memory.NextCommand, "(none)")));
    return out;
}

Status SaveProjectMemory(std::string_view projectDir, ProjectMemory memory) {
    if (memory.UpdatedAt.isZero()) memory.UpdatedAt = nowUTC();
    const files::DataFolder folder = dataFolder(projectDir);
    if (auto made = folder.make(kDirMode); !made) return wrap("failed to create project memory dir", made.error());
    if (auto written = folder.replace(kMemoryFile, renderProjectMemory(memory), kFileMode); !written)
        return wrap("failed to write project memory", written.error());
    return ok();
}

}  // namespace vk::commands::copilot
