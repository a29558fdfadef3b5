#include "commands/copilot/project_state.h"

#include <unistd.h>

#include <chrono>

#include "files/atomic_file.h"
#include "files/source_files.h"
#include "json/json_writer.h"
#include "json/record_reader.h"
#include "text/controls.h"
#include "text/text.h"

namespace vk::commands::copilot {
namespace {

constexpr mode_t kDirMode = 0700;
constexpr mode_t kFileMode = 0600;

std::string inDataDir(std::string_view projectDir, std::string_view name) {
    return files::cleanPath(projectDataDir(projectDir) + "/" + std::string(name));
}

void writeList(json::JsonWriter& w, const std::vector<std::string>& items) {
    w.beginArray();
    for (const auto& item : items) w.string(item);
    w.endArray();
}

}  // namespace

std::string projectDataDir(std::string_view projectDir) {
    std::string_view dir = text::trimSpace(projectDir);
    if (dir.empty()) dir = ".";
    return files::cleanPath(std::string(dir) + "/.velkarion");
}

std::string projectStatePath(std::string_view projectDir) { return inDataDir(projectDir, "state.json"); }

std::string projectMemoryPath(std::string_view projectDir) { return inDataDir(projectDir, "memory.md"); }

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
        writeList(w, state.PendingActionIDs);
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
    const std::string path = projectStatePath(projectDir);
    bool notFound = false;
    auto body = files::readFile(path, &notFound);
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
    if (auto made = files::makeDirs(projectDataDir(projectDir), kDirMode); !made)
        return wrap("failed to create project state dir", made.error());
    if (auto written = files::writeFileAtomic(projectStatePath(projectDir), encodeProjectState(state), kFileMode);
        !written)
        return wrap("failed to write project state", written.error());
    return ok();
}

void ResetProjectState(std::string_view projectDir) {
    unlink(projectStatePath(projectDir).c_str());
    unlink(projectMemoryPath(projectDir).c_str());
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
    if (auto made = files::makeDirs(projectDataDir(projectDir), kDirMode); !made)
        return wrap("failed to create project memory dir", made.error());
    if (auto written = files::writeFileAtomic(projectMemoryPath(projectDir), renderProjectMemory(memory), kFileMode);
        !written)
        return wrap("failed to write project memory", written.error());
    return ok();
}

}  // namespace vk::commands::copilot
