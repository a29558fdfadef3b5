// velkarion agents: list, get and delete deployed agents.
#include "commands/commands.h"
#include "commands/shared/api_client.h"
#include "commands/shared/resource_commands.h"

namespace vk::commands {

namespace {

// Describes the agents commands as data for the shared resource builders: API paths, labels and
// JSON keys. Get and delete both reach an agent through agentPath, which reads namespace and then
// name, so the argument count of 2 given to each builder must match the two indexes used here.
Result<std::string> agentPath(const cli::Args& args) { return namedPath("/api/agents/", {args[0], args[1]}); }

}  // namespace

void addAgentsCommands(cli::Command& group) {
    group.add(newResourceListCmd("List all agents", "/api/agents",
                                 {{"NAME", "name"}, {"STATUS", "status"}, {"IMAGE", "image"}}));
    group.add(newResourceGetCmd("get <namespace> <name>", "Get details of an agent", 2, agentPath,
                                {{"Name", "name"},
                                 {"Namespace", "namespace"},
                                 {"Status", "status"},
                                 {"Image", "image"},
                                 {"Tools", "required_tools", valueField, true},
                                 {"LLM", "llm_config", valueField, true}}));
    // The message is built from the arguments, not from the answer: "prod bot" gives "Agent
    // prod/bot deleted."
    group.add(
        newResourceDeleteCmd("delete <namespace> <name>", "Delete an agent", 2, agentPath,
                             [](const cli::Args& args) { return "Agent " + args[0] + "/" + args[1] + " deleted."; }));
}

}  // namespace vk::commands
