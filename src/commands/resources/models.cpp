// velkarion models: list, get, create and delete model providers.
#include "commands/commands.h"
#include "commands/shared/api_client.h"
#include "commands/shared/resource_commands.h"
#include "text/text.h"

namespace vk::commands {

namespace {

// Sets up the model provider commands by handing paths, labels and JSON keys to the shared
// resource builders. List and create use the bare collection path, while get and delete append one
// name through providerPath, whose single index matches the count of 1 passed with it.
Result<std::string> providerPath(const cli::Args& args) { return namedPath("/api/model-providers/", {args[0]}); }

}  // namespace

void addModelsCommands(cli::Command& group) {
    // The models value goes through modelsField here and in get, so a change to that formatter
    // shows in both.
    group.add(newResourceListCmd(
        "List all model providers", "/api/model-providers",
        {{"NAME", "name"}, {"PROVIDER", "provider"}, {"MODELS", "models", modelsField}, {"STATUS", "status"}}));
    group.add(newResourceGetCmd("get <name>", "Get details of a model provider", 1, providerPath,
                                {{"Name", "name"},
                                 {"Provider", "provider"},
                                 {"Models", "models", modelsField},
                                 {"Status", "status"},
                                 {"Endpoint", "endpoint"}}));
    group.add(newResourceCreateCmd("Create a model provider from a JSON file",
                                   "Path to JSON file with model provider definition", "/api/model-providers",
                                   "Model provider created successfully."));
    // The confirmation quotes the name as typed, without looking at the answer.
    group.add(newResourceDeleteCmd(
        "delete <name>", "Delete a model provider", 1, providerPath,
        [](const cli::Args& args) { return "Model provider " + text::quote(args[0]) + " deleted."; }));
}

}  // namespace vk::commands
