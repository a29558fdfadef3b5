// The identity-providers group's options and the pieces tests reach directly.
#pragma once

#include <string>

#include "commands/commands.h"
#include "commands/governance/identity_provider_records.h"
#include "commands/shared/command_binding.h"

namespace vk::commands {

struct IdentityProviderApplyOptions {
    std::string file;
    std::string name;
};

CommandPtr newIdentityProvidersApplyCmd(RunFunc<IdentityProviderApplyOptions> runF = {});

}  // namespace vk::commands
