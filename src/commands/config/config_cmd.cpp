// The config group: config set and config get.
#include "commands/commands.h"
#include "config/config.h"
#include "format/go_format.h"
#include "text/text.h"

namespace vk::commands {

namespace {

Status setConfigValue(Context& ctx, const std::string& key, const std::string& value) {
    auto config = config::Load(ctx.getenv);
    if (!config) return std::unexpected(config.error());

    if (key == "endpoint") {
        config->Endpoint = value;
    } else if (key == "api-key") {
        config->APIKey = value;
    } else if (key == "namespace") {
        config->Namespace = value;
    } else if (key == "assistant-mode") {
        auto mode = config::NormalizeAssistantMode(value);
        if (!mode) return std::unexpected(mode.error());
        config->AssistantMode = std::move(*mode);
    } else {
        return fail("unknown config key " + text::quote(key) +
                    "; valid keys: endpoint, api-key, namespace, assistant-mode");
    }

    if (auto saved = config::Save(ctx.getenv, &*config); !saved) return saved;
    ctx.out << "Config " << text::quote(key) << " set successfully.\n";
    return ok();
}

Status showConfig(Context& ctx) {
    auto config = config::Load(ctx.getenv);
    if (!config) return std::unexpected(config.error());
    ctx.out << "Endpoint: " << config->Endpoint << "\n"
            << "Namespace: " << config->Namespace << "\n"
            << "Assistant Mode: " << config->AssistantMode << "\n";
    if (config->APIKey.empty()) {
        ctx.out << "API Key:  (not set)\n";
    } else {
        ctx.out << "API Key:  " << config::maskAPIKey(config->APIKey) << "\n";
    }
    return ok();
}

}  // namespace

CommandPtr newConfigCmd() {
    auto group = std::make_unique<cli::Command>("config", "Manage CLI configuration");

    auto set = std::make_unique<cli::Command>("set <key> <value>", "Set a configuration value");
    set->longHelp = "Set a configuration value. Valid keys: endpoint, api-key, namespace, assistant-mode.";
    set->args = cli::ArgRule::exactly(2);
    set->run = [](Context& ctx, cli::Command&, const cli::Args& args) -> Status {
        return setConfigValue(ctx, args[0], args[1]);
    };
    group->add(std::move(set));

    auto get = std::make_unique<cli::Command>("get", "Show current configuration");
    get->args = cli::ArgRule::none();
    get->run = [](Context& ctx, cli::Command&, const cli::Args&) -> Status { return showConfig(ctx); };
    group->add(std::move(get));

    return group;
}

}  // namespace vk::commands
