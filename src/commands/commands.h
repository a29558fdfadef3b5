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
CommandPtr newStarterKitCmd();
CommandPtr newAnalyzeCmd();

// Each group's commands, added to the group when a command line first
// reaches it; the groups themselves are listed in root.cpp. (The context
// and action groups' are in workspace/context_export.h and
// workspace/actions.h.)
void addConfigCommands(cli::Command& group);
void addAgentsCommands(cli::Command& group);
void addToolsCommands(cli::Command& group);
void addModelsCommands(cli::Command& group);
void addRunsCommands(cli::Command& group);
void addCatalogCommands(cli::Command& group);
void addPoliciesCommands(cli::Command& group);
void addIdentityProvidersCommands(cli::Command& group);
void addApprovalsCommands(cli::Command& group);
void addApprovalConnectorsCommands(cli::Command& group);
void addCopilotCommands(cli::Command& group);

}  // namespace vk::commands
