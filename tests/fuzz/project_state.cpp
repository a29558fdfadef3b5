// The project state loader. Input: the bytes of .velkarion/state.json.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "commands/copilot/project_state.h"
#include "fuzz_support.h"

using namespace vk;
namespace fs = std::filesystem;

namespace {

void writeWhole(const fs::path& path, std::string_view bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

mode_t modeOf(const fs::path& path) {
    struct stat st {};
    fuzz::require(stat(path.c_str(), &st) == 0, "a saved file exists", path.string());
    return st.st_mode & 07777;
}

// The project state: what the loader accepts saves and loads back
// unchanged; the state file's text is a fixed point.
void projectState(std::string_view bytes) {
    using namespace vk::commands::copilot;
    const fs::path project = fs::path(fuzz::scratchDir()) / "project";
    fs::remove_all(project);
    writeWhole(project / ".velkarion" / "state.json", bytes);
    auto loaded = LoadProjectState(project.string());
    const auto decoded = decodeProjectState(bytes);
    fuzz::require(loaded.has_value() == decoded.has_value(), "the loader reads the file as the decoder reads its text");
    if (!loaded) {
        fuzz::require(loaded.error().message == "failed to parse project state: " + decoded.error().message,
                      "a bad state file is named as such", loaded.error().message);
        return;
    }
    const std::string text = encodeProjectState(*loaded);
    fs::remove_all(project);
    auto saved = SaveProjectState(project.string(), *loaded);
    fuzz::require(saved.has_value(), "a loaded state saves", saved ? "" : saved.error().message);
    fuzz::require(modeOf(project / ".velkarion") == 0700 && modeOf(project / ".velkarion" / "state.json") == 0600,
                  "the state is private to its owner");
    auto again = LoadProjectState(project.string());
    fuzz::require(again.has_value(), "a saved state loads", again ? "" : again.error().message);
    if (!loaded->UpdatedAt.isZero()) {
        fuzz::require(encodeProjectState(*again) == text, "a state loads back as saved",
                      text + "\n" + encodeProjectState(*again));
    }
    const auto reread = decodeProjectState(text);
    fuzz::require(reread.has_value() && encodeProjectState(*reread) == text, "the state file's text is a fixed point",
                  text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    projectState(fuzz::bytesOf(data, size));
    return 0;
}
