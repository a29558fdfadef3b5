// The config group: config set and config get.
#include "client/url.h"
#include "commands/commands.h"
#include "commands/shared/command_binding.h"
#include "config/config.h"
#include "text/text.h"

namespace vk::commands {

namespace {

// Shows and changes the stored configuration. runSet loads the whole record, replaces the one
// field its key names and saves the whole record back; an unknown key or a mode that fails to
// normalize returns before the save, so nothing is written. runConfigGet only loads and prints,
// with the endpoint's password redacted and the API key masked. addConfigCommands hangs both on
// the group.
Status runSet(Context& ctx, const NoOptions&, const cli::Args& args) {
    const std::string& key = args[0];
    const std::string& value = args[1];
    // Held until the new file is in place.
    VK_TRY_ASSIGN(lock, config::LockForUpdate(ctx.getenv));
    // Loaded only once the lock is held: the save writes every field back, so a copy read earlier
    // could undo a change made in between.
    VK_TRY_ASSIGN(config, config::Load(ctx.getenv));

    if (key == "endpoint") {
        config.Endpoint = value;
    } else if (key == "api-key") {
        config.APIKey = value;
    } else if (key == "namespace") {
        config.Namespace = value;
    } else if (key == "assistant-mode") {
        // Normalized into a temporary first, so a refused value never reaches the record.
        VK_TRY_ASSIGN(mode, config::NormalizeAssistantMode(value));
        config.AssistantMode = std::move(mode);
    } else {
        return fail("unknown config key " + text::quote(key) +
                    "; valid keys: endpoint, api-key, namespace, assistant-mode");
    }

    VK_TRY(config::Save(ctx.getenv, &config));
    ctx.out << "Config " << text::quote(key) << " set successfully.\n";
    return ok();
}

Status runConfigGet(Context& ctx, const NoOptions&, const cli::Args&) {
    VK_TRY_ASSIGN(config, config::Load(ctx.getenv));
    ctx.out << "Endpoint: " << client::redactPassword(config.Endpoint) << "\n"
            << "Namespace: " << config.Namespace << "\n"
            << "Assistant Mode: " << config.AssistantMode << "\n";
    if (config.APIKey.empty()) {
        ctx.out << "API Key:  (not set)\n";
    } else {
        ctx.out << "API Key:  " << config::maskAPIKey(config.APIKey) << "\n";
    }
    return ok();
}

}  // namespace

void addConfigCommands(cli::Command& group) {
    auto set = std::make_unique<cli::Command>("set <key> <value>", "Set a configuration value");
    set->longHelp = "Set a configuration value. Valid keys: endpoint, api-key, namespace, assistant-mode.";
    // runSet reads args[0] and args[1] unchecked and relies on this count.
    set->args = cli::ArgRule::exactly(2);
    bindCommand(*set, runSet);
    group.add(std::move(set));

    group.add(newLeafCmd("get", "Show current configuration", cli::ArgRule::none(), runConfigGet));
}

}  // namespace vk::commands
