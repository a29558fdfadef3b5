// The configuration file loader. Input: the bytes of ~/.velkarion/config.json.
#include <filesystem>
#include <map>
#include <string>

#include "config/config.h"
#include "fuzz_support.h"

using namespace vk;
namespace fs = std::filesystem;

namespace {

// The configuration loader: what it accepts saves and loads back unchanged,
// into a 0600 file in a 0700 folder; a bad file is named as such.
void configFile(std::string_view bytes) {
    // The home lies under the process's one scratch folder, so it outlives this call and the next
    // input finds it again.
    const fs::path home = fs::path(fuzz::scratchDir()) / "home";
    // Without this, a file saved for an earlier input would still be there when this one is
    // loaded.
    fs::remove_all(home);
    fuzz::writeWhole((home / ".velkarion" / "config.json").string(), bytes);
    // Only HOME has a value here. Every other name reads as empty, so the outcome depends on the
    // input's bytes alone.
    const GetEnv env = [&](const std::string& name) { return name == "HOME" ? home.string() : std::string(); };
    auto loaded = config::Load(env);
    if (!loaded) {
        const std::string& m = loaded.error().message;
        fuzz::require(m.starts_with("failed to parse config file: ") || m.starts_with("invalid assistant-mode "),
                      "a bad configuration file is named as such", m);
        return;
    }
    // Removing the loaded file and its folder makes Save create both. The modes checked below are
    // then the ones Save gives, not those left by writeWhole, which asks for no particular mode.
    fs::remove_all(home);
    // Save gets a pointer it may write through, so it works on a copy and loaded stays the
    // reference for the comparison below.
    config::Config copy = *loaded;
    auto saved = config::Save(env, &copy);
    fuzz::require(saved.has_value(), "a loaded configuration saves", saved ? "" : saved.error().message);
    fuzz::require(fuzz::modeOf((home / ".velkarion").string()) == 0700 &&
                      fuzz::modeOf((home / ".velkarion" / "config.json").string()) == 0600,
                  "the configuration is private to its owner");
    auto again = config::Load(env);
    fuzz::require(again.has_value(), "a saved configuration loads", again ? "" : again.error().message);
    fuzz::require(again->Endpoint == loaded->Endpoint && again->APIKey == loaded->APIKey &&
                      again->Namespace == loaded->Namespace && again->AssistantMode == loaded->AssistantMode,
                  "a configuration loads back as saved");
    const std::string masked = config::maskAPIKey(loaded->APIKey);
    fuzz::require(masked.size() == loaded->APIKey.size(), "the masked key keeps the key's length");
    // Keys of up to eight bytes are exempt, and so are keys that already hold an asterisk: a key
    // made up of asterisks could equal its own masked form.
    if (loaded->APIKey.size() > 8 && loaded->APIKey.find('*') == std::string::npos) {
        fuzz::require(masked != loaded->APIKey, "a masked key hides the key");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    configFile(fuzz::bytesOf(data, size));
    return 0;
}
