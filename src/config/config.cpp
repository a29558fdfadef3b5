/*
 * Finds, reads, writes and locks the user's settings, kept as config.json in a directory under the
 * home directory. Load layers its sources: the file, defaults for what is still empty, then
 * environment variables, and finally a check of the assistant mode. Save checks the mode too and
 * writes all the settings again. Neither takes the lock, so a caller that loads, changes and saves
 * should hold the one from LockForUpdate throughout. Environment values come through the GetEnv
 * passed in, and failures are returned with the step that failed.
 */
#include "config/config.h"

#include "files/atomic_file.h"
#include "files/source_files.h"
#include "format/go_format.h"
#include "json/json_writer.h"
#include "json/record_reader.h"
#include "os/path_style.h"
#include "os/process.h"
#include "text/text.h"

namespace vk::config {

namespace {

Status decodeConfig(std::string_view bytes, Config& config) {
    return json::decodeRecordBody(bytes, "config.Config", [&config](const json::FieldReader& r) -> Status {
        VK_TRY(r.text("endpoint", config.Endpoint));
        VK_TRY(r.text("api_key", config.APIKey));
        VK_TRY(r.text("namespace", config.Namespace));
        return r.text("assistant_mode", config.AssistantMode);
    });
}

// The keys must match those in decodeConfig. Empty settings are written too; Load later fills them
// from the defaults, except the API key, which has none.
std::string encodeConfig(const Config& config) {
    std::string out;
    json::JsonWriter writer(out, 2);
    writer.beginObject();
    writer.key("endpoint");
    writer.string(config.Endpoint);
    writer.key("api_key");
    writer.string(config.APIKey);
    writer.key("namespace");
    writer.string(config.Namespace);
    writer.key("assistant_mode");
    writer.string(config.AssistantMode);
    writer.endObject();
    return out;
}

void fillDefaults(Config& config) {
    if (config.Endpoint.empty()) config.Endpoint = kDefaultEndpoint;
    if (config.Namespace.empty()) config.Namespace = kDefaultNamespace;
    if (config.AssistantMode.empty()) config.AssistantMode = kDefaultAssistantMode;
}

}  // namespace

Result<std::string> configDir(const GetEnv& env) {
    // HOME, or USERPROFILE on Windows, as Go's os.UserHomeDir reads it.
    const os::HomeVariable variable = os::homeVariable();
    std::string home = env(std::string(variable.name));
    // A variable set to empty text is treated like one that is not set, so no path relative to the
    // current directory is formed.
    if (home.empty())
        return wrap("failed to get home directory", Error{std::string(variable.shown) + " is not defined"});
    return files::joinPath(home, ".velkarion");
}

Result<std::string> configPath(const GetEnv& env) {
    auto dir = configDir(env);
    if (!dir) return dir;
    return *dir + os::kPathSeparator + "config.json";
}

Result<Config> Load(const GetEnv& env) {
    auto path = configPath(env);
    if (!path) return std::unexpected(path.error());

    Config config;
    // Tells a missing file, which is normal before the first save and leaves the defaults to
    // apply, from one that exists but cannot be read, which is an error.
    bool notFound = false;
    auto bytes = files::readFile(*path, &notFound);
    if (bytes) {
        Config fromFile;
        if (auto decoded = decodeConfig(*bytes, fromFile); !decoded) {
            return wrap("failed to parse config file", decoded.error());
        }
        config = std::move(fromFile);
    } else if (!notFound) {
        return wrap("failed to read config file", bytes.error());
    }
    fillDefaults(config);

    applyEnvOverrides(env, &config);
    // Checked after the overrides because the mode may come from the environment: " OFF " there
    // becomes "off", and an unknown mode fails the load.
    auto mode = NormalizeAssistantMode(config.AssistantMode);
    if (!mode) return std::unexpected(mode.error());
    config.AssistantMode = std::move(*mode);
    return config;
}

Status Save(const GetEnv& env, Config* config) {
    if (config == nullptr) return fail("config is required");
    auto mode = NormalizeAssistantMode(config->AssistantMode);
    if (!mode) return std::unexpected(mode.error());
    // The caller's own object is changed, and stays so even if a later step fails.
    config->AssistantMode = std::move(*mode);

    auto dir = configDir(env);
    if (!dir) return std::unexpected(dir.error());
    // The directory is for its owner alone (0700), as is the file below (0600), since the file
    // holds the API key.
    if (auto made = files::makeDirs(*dir, 0700); !made) {
        return wrap("failed to create config directory", made.error());
    }
    if (auto written = files::writeFileAtomic(*dir + os::kPathSeparator + "config.json", encodeConfig(*config), 0600); !written) {
        return wrap("failed to write config file", written.error());
    }
    return ok();
}

Result<files::FileLock> LockForUpdate(const GetEnv& env) {
    VK_TRY_ASSIGN(dir, configDir(env));
    // The lock file lives in this directory, so on a first run the directory must be made before
    // the lock can be taken.
    if (auto made = files::makeDirs(dir, 0700); !made) return wrap("failed to create config directory", made.error());
    auto lock = files::FileLock::acquire(dir + os::kPathSeparator + "config.json.lock");
    if (!lock) return wrap("failed to lock config file", lock.error());
    // Done only once the lock is held, so that temporary files of another update holding it are
    // not removed midway.
    files::removeStaleTemps(dir + os::kPathSeparator + "config.json");
    return lock;
}

void applyEnvOverrides(const GetEnv& env, Config* config) {
    if (config == nullptr) return;
    for (auto [name, field] : {std::pair{"VELKARION_ENDPOINT", &config->Endpoint},
                               std::pair{"VELKARION_API_KEY", &config->APIKey},
                               std::pair{"VELKARION_NAMESPACE", &config->Namespace},
                               std::pair{"VELKARION_ASSISTANT_MODE", &config->AssistantMode}}) {
        // An empty variable counts as unset, so the environment can replace a setting but not
        // clear it.
        if (std::string value = env(name); !value.empty()) *field = std::move(value);
    }
}

Result<std::string> NormalizeAssistantMode(std::string_view value) {
    // Case and outer white space do not matter: " External " gives "external". The error below
    // quotes the value as it was given.
    std::string mode = text::toLower(text::trimSpace(value));
    if (mode.empty()) return std::string(kDefaultAssistantMode);
    if (mode == "off" || mode == "external" || mode == "velkarion") return mode;
    return fail("invalid assistant-mode " + text::quote(value) + "; valid values: external, velkarion, off");
}

Result<std::string> resolvedAssistantMode(const GetEnv& env) {
    auto config = Load(env);
    if (!config) return wrap("failed to load config", config.error());
    return config->AssistantMode;
}

std::string maskAPIKey(std::string_view key) {
    // Up to 8 bytes, the first four and last four would together reveal the whole key, so all of
    // it is starred. Longer keys keep both ends and their length: abcdefghijkl becomes
    // abcd****ijkl.
    if (key.size() <= 8) return std::string(key.size(), '*');
    std::string masked;
    masked.reserve(key.size());
    masked.append(key.substr(0, 4)).append(key.size() - 8, '*').append(key.substr(key.size() - 4));
    return masked;
}

}  // namespace vk::config
