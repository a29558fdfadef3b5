// The deploy request: flag values, the body sent to /api/deploy (also by
// `catalog deploy`), and the confirmation lines printed from its answer.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"
#include "commands/shared/command_binding.h"
#include "core/context.h"
#include "core/error.h"
#include "files/source_files.h"

namespace vk::commands {

// The flag values of one `deploy`; repeatable flags keep every value, in order.
// Every member has a default so that options can be written by field name.
struct DeployOptions {
    std::string name{};
    std::vector<std::string> files{};
    std::vector<std::string> tools{};
    std::string model{};
    std::vector<std::string> policies{};
    std::string identityProvider{};
    std::string requirementsFile{};
    std::string entryPoint{};
    std::string framework{};
    std::string draftID{};
    std::string artifactID{};
};

// `deploy`, with an optional run function that replaces the real one (see
// commands/shared/command_binding.h).
std::unique_ptr<cli::Command> newDeployCmd(RunFunc<DeployOptions> runF = {});

// One entry of llm_configs; role is written only when set (catalog deploys).
struct deployLLMConfig {
    std::string model;
    std::string provider;
    std::string role;
    friend bool operator==(const deployLLMConfig&, const deployLLMConfig&) = default;
};

// The deploy request body; absent members are left out, keys are written in
// ascending order.
struct deployPayload {
    std::string agentName;
    std::optional<std::string> artifactID;
    std::optional<std::string> draftID;
    std::optional<std::string> entryPoint;
    std::optional<std::string> framework;
    std::optional<std::string> identityProvider;
    std::optional<std::vector<deployLLMConfig>> llmConfigs;
    std::optional<std::vector<std::string>> policies;
    std::optional<std::vector<std::string>> requiredTools;
    std::optional<std::string> requirements;
    // Present: the source files map; sourceFilesNull writes the key as null.
    std::optional<files::SourceFileMap> sourceFiles;
    bool sourceFilesNull = false;
    std::optional<std::string> systemPrompt;
};

// The body as JSON: compact (indent 0) or indented by two blanks.
std::string encodeDeployPayload(const deployPayload& payload, int indent = 0);

Result<deployPayload> buildDeployPayload(const std::string& workingDir, const DeployOptions& opts);
Result<std::string> resolveDeploySourceMode(const DeployOptions& opts);
Result<std::vector<deployLLMConfig>> parseDeployModelFlag(std::string_view text);
std::vector<std::string> normalizedNonEmptyStrings(const std::vector<std::string>& values);

// Prints the human confirmation of a deploy answer: fallback when the body is
// not a JSON object, otherwise headline and the Agent, Build ID and Tools
// created lines that the answer carries.
void printDeployAnswer(Context& ctx, std::string_view body, const std::string& headline,
                       const std::string& fallback);

}  // namespace vk::commands
