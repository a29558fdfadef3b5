// The copilot group's options and the constructors tests reach directly.
#pragma once

#include "commands/commands.h"
#include "commands/shared/command_binding.h"

namespace vk::commands {

struct CopilotChatOptions {
    bool yes = false;
};

struct CopilotStatusOptions {
    bool refresh = false;
};

CommandPtr newCopilotChatCmd(RunFunc<CopilotChatOptions> runF = {});
CommandPtr newCopilotStatusCmd(RunFunc<CopilotStatusOptions> runF = {});

}  // namespace vk::commands
