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

}  // namespace vk::commands
