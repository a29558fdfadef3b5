// velkarion tools: list, get, create and delete registered tools.
#include "commands/commands.h"
#include "commands/shared/api_client.h"
#include "commands/shared/resource_commands.h"
#include "text/text.h"

namespace vk::commands {

namespace {

// Declares the tools commands through the shared resource builders, which receive the paths,
// labels and JSON keys. Create posts to the same collection path that list reads; get and delete
// add the tool's name through toolPath, which reads one argument and so needs the count of 1 given
// to both builders.
Result<std::string> toolPath(const cli::Args& args) { return namedPath("/api/tools/", {args[0]}); }

}  // namespace

void addToolsCommands(cli::Command& group) {
    group.add(newResourceListCmd("List all tools", "/api/tools",
                                 {{"NAME", "name"},
                                  {"TOPOLOGY", "topology"},
                                  {"BASE_URL", "base_url"},
                                  {"ACCESS", "access_mode"},
                                  {"STATUS", "status"}}));
    // Get repeats the fields of the list under its own labels and adds Auth, the one row here that
    // names valueField and sets the flag after it.
    group.add(newResourceGetCmd("get <name>", "Get details of a tool", 1, toolPath,
                                {{"Name", "name"},
                                 {"Topology", "topology"},
                                 {"Base URL", "base_url"},
                                 {"Access", "access_mode"},
                                 {"Status", "status"},
                                 {"Auth", "auth", valueField, true}}));
    group.add(newResourceCreateCmd("Create a tool from a JSON file", "Path to JSON file with tool definition",
                                   "/api/tools", "Tool created successfully."));
    // The name is quoted from the command line.
    group.add(newResourceDeleteCmd("delete <name>", "Delete a tool", 1, toolPath,
                                   [](const cli::Args& args) { return "Tool " + text::quote(args[0]) + " deleted."; }));
}

}  // namespace vk::commands
