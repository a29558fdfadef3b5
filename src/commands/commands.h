// Constructors of the command tree, one per command family.
#pragma once

#include <memory>

#include "cli/command.h"
#include "core/context.h"

namespace vk::commands {

using CommandPtr = std::unique_ptr<cli::Command>;

// The whole tree, with the four global flags bound to globals.
CommandPtr newRootCmd(GlobalOptions& globals);

// Runs one invocation: builds the tree, dispatches words, returns the exit status.
int Execute(Context& ctx, const cli::Args& words);

CommandPtr newVersionCmd();
CommandPtr newConfigCmd();
CommandPtr newAgentsCmd();
CommandPtr newToolsCmd();
CommandPtr newModelsCmd();
CommandPtr newStarterKitCmd();
CommandPtr newRunsCmd();
CommandPtr newCatalogCmd();
CommandPtr newPoliciesCmd();
CommandPtr newIdentityProvidersCmd();
CommandPtr newApprovalsCmd();
CommandPtr newApprovalConnectorsCmd();
CommandPtr newContextCmd();
CommandPtr newActionCmd();
CommandPtr newAnalyzeCmd();
CommandPtr newCopilotCmd();

}  // namespace vk::commands
