// The project state loader. Input: the bytes of .velkarion/state.json.
#include <filesystem>
#include <map>
#include <string>

#include "commands/copilot/project_state.h"
#include "fuzz_support.h"

using namespace vk;
namespace fs = std::filesystem;

namespace {

// The project state: what the loader accepts saves and loads back
// unchanged; the state file's text is a fixed point.
void projectState(std::string_view bytes) {
    using namespace vk::commands::copilot;
    const fs::path project = fs::path(fuzz::scratchDir()) / "project";
    fs::remove_all(project);
    fuzz::writeWhole((project / ".velkarion" / "state.json").string(), bytes);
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
    fuzz::require(fuzz::modeOf((project / ".velkarion").string()) == 0700 &&
                      fuzz::modeOf((project / ".velkarion" / "state.json").string()) == 0600,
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
