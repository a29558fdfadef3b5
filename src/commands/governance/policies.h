// The policies group's options and the pieces tests reach directly.
#pragma once

#include <string>

#include "commands/commands.h"
#include "commands/governance/policy_records.h"
#include "commands/shared/command_binding.h"

namespace vk::commands {

struct PolicyApplyOptions {
    std::string file;
    std::string name;
};

struct PolicyTranslateOptions {
    std::string from;
};

CommandPtr newPoliciesApplyCmd(RunFunc<PolicyApplyOptions> runF = {});
CommandPtr newPoliciesTranslateCmd(RunFunc<PolicyTranslateOptions> runF = {});

// The detail layout of one policy; with showControls, the policy's texts
// with their control characters made visible (for a terminal).
std::string formatPolicy(const cliPolicyResponse& policy, bool showControls = false);

}  // namespace vk::commands
