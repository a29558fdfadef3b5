// The per-user configuration: ~/.velkarion/config.json, environment
// overrides, and the assistant mode.
#pragma once

#include <string>
#include <string_view>

#include "core/context.h"
#include "core/error.h"
#include "files/atomic_file.h"

namespace vk::config {

struct Config {
    std::string Endpoint;
    std::string APIKey;
    std::string Namespace;
    std::string AssistantMode;
};

inline constexpr std::string_view kDefaultEndpoint = "http://127.0.0.1:8092";
inline constexpr std::string_view kDefaultNamespace = "default";
inline constexpr std::string_view kDefaultAssistantMode = "external";

// Locations in the home folder, which comes from the HOME variable (from
// USERPROFILE on Windows).
Result<std::string> configDir(const GetEnv& env);
Result<std::string> configPath(const GetEnv& env);

Result<Config> Load(const GetEnv& env);
Status Save(const GetEnv& env, Config* config);
// Taken around a load, change and save of the file, so that concurrent
// writers lose no update; clears what killed writers left behind.
Result<files::FileLock> LockForUpdate(const GetEnv& env);
void applyEnvOverrides(const GetEnv& env, Config* config);
Result<std::string> NormalizeAssistantMode(std::string_view value);
Result<std::string> resolvedAssistantMode(const GetEnv& env);
std::string maskAPIKey(std::string_view key);

}  // namespace vk::config
